// What the API log's masking costs a report call: the request's masked
// text written from its document (anchor: a masked copy of the document,
// dumped, as it was done before) and the answer's text masked by the scan.
#include <benchmark/benchmark.h>

#include <string>

#include "base/uJson.h"
#include "foundation/uSecrets.h"

namespace {

const char* const kRequest =
    R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1",)"
    R"("pagesize":"10","password":"pw","params":{"reg":"%","from":"01/01/2024","to":"31/12/2024"}}})";

// A report page's answer of `rows` rows, shaped as the report service writes it.
std::string Answer(int rows) {
  std::string text = R"({"headrow":{"rowno":{"hide":"false"},"qvrowtype":{"hide":"true","width":"80","dec":"0","type":"c"},)"
                     R"("id":{"id":"Id","width":"20","dec":"0","ordno":"1","runningtotal":"False","type":"n","hide":"false"},)"
                     R"("region":{"region":"Region","width":"80","dec":"0","ordno":"2","type":"c","hide":"false"}},"row":[)";
  for (int i = 0; i < rows; ++i)
    text += (i ? "," : "") + std::string(R"({"rowno":")") + std::to_string(i + 1) + R"(","qvrowtype":"d","id":")" +
            std::to_string(i + 1) + R"(","region":"North region","amount":"12.50","status":"Open","remarks":"delivered to the warehouse"})";
  return text + R"(],"pages":{"totalrows":"50","pageno":"1","pagesize":"10"}})";
}

void BM_MaskedRequestText_Anchor(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kRequest);
  for (auto _ : state) {
    qv::Json copy = request;
    qv::MaskJsonSecrets(copy);
    benchmark::DoNotOptimize(copy.dump(-1, ' ', false, qv::Json::error_handler_t::replace));
  }
}
BENCHMARK(BM_MaskedRequestText_Anchor);

void BM_MaskedRequestText(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kRequest);
  for (auto _ : state) benchmark::DoNotOptimize(qv::MaskedJsonText(request));
}
BENCHMARK(BM_MaskedRequestText);

void BM_MaskedAnswerText(benchmark::State& state) {
  const std::string answer = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::MaskSecrets(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_MaskedAnswerText)->Arg(10)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
