// A form answer's text put together behind its result: the timing fragment,
// its separator and the session key's fragment, for answers of 2 KB and
// 200 KB.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/uJsonEscape.h"
#include "services/form/uSoapAnswers.h"

namespace {

const std::string kKey =
    "MzpmczE1OmFkbWluMjI6aGxYVTJvZmVFdzBBeGZGVU9vdGlLdw.20270101035347.sSx8pqU0ZvGci4kY.3AIykhs1Ttdi_iNk8DIZdSZm1ue5qALZ_"
    "zcw-gd_8II";
const std::string kTiming = "{\"timetaken\":[{\"total\":\"12\"},{\"dbtime\":\"5\"}]}";

std::string Result(size_t size) {
  std::string json = "{\"data\":[";
  for (int i = 0; json.size() < size; ++i) json += "{\"n\":\"f" + std::to_string(i) + "\",\"v\":\"Alpha\",\"t\":\"s\"},";
  return json + "]}";
}

void BM_AnswerJoinedOnce(benchmark::State& state) {
  const std::string work = Result(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string result = work;  // as the call's work hands it over
    const std::string head = kTiming + "*$*";
    benchmark::DoNotOptimize(qv::SessionKeyAnswer(kKey, head, result));
  }
}
BENCHMARK(BM_AnswerJoinedOnce)->Arg(2000)->Arg(200000);

// Anchor: the timing put before the result, then the key's fragment before that.
void BM_AnswerJoinedOnce_CopiedTwiceAnchor(benchmark::State& state) {
  const std::string work = Result(static_cast<size_t>(state.range(0)));
  const std::string check = qv::SessionKeyAnswer(kKey, kTiming + "*$*", work);
  const std::string anchored = "{\"appsessionkey\":[{\"value\":\"" + qv::JsonEscaped(kKey) + "\"}]}" + "#$#" + kTiming + "*$*" + work;
  if (check != anchored) state.SkipWithError("the anchor writes another text");
  for (auto _ : state) {
    std::string result = work;
    result = kTiming + "*$*" + result;
    const std::string fragment = "{\"appsessionkey\":[{\"value\":\"" + qv::JsonEscaped(kKey) + "\"}]}";
    benchmark::DoNotOptimize(fragment + "#$#" + result);
  }
}
BENCHMARK(BM_AnswerJoinedOnce_CopiedTwiceAnchor)->Arg(2000)->Arg(200000);

}  // namespace
