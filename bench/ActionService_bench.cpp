// The action service's RemoteDoAction in process against the PostgreSQL test
// server: the save action of the large fixture form (100 fields: 70 in the
// header, three grids of 10) on a new record with 100 rows in each grid,
// each call through the whole frame (project opened, session checked, form
// built, action run, answer written, committed, project closed). own_ms is
// the call's own time, db_ms the database time its call-log row records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/FormServiceBench.h"
#include "bench/LargeFormRequest.h"
#include "bench/PgBench.h"
#include "database/uLogQueue.h"
#include "formdata/uNexoDataObj.h"
#include "services/action/uNexoActionObj.h"
#include "testsupport/TestData.h"
#include "transactionengine/uDbCall.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;

struct Bench : qv::bench::FormServiceProject {
  Bench()
      : FormServiceProject("qvactionbench", "action service bench secret",
                           {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc", "../transaction/large",
                            "../actionsvc/actionsvc"}) {
    std::string large = qv::testing::TestDataText("/transaction/large.xml");
    large.insert(large.rfind("</root>"), "<actions><saveit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\">"
                                         "<p op=\"7\"/></s1></saveit></actions>");
    pugi::xml_document form;
    form.load_string(large.c_str());
    provider->SetStructure("tstructs", "large", "large", form, false);
    TNexoDataObj d;
    d.dbm = dbm.get();
    d.QvProvider = provider.get();
    d.CreateAndSetDbCall("large", "", nullptr);
    const std::string values = qv::bench::LargeFormRequest(*d.DbCall->Struct, kGridRows);
    const size_t from = values.find("<data>") + 6;
    rowValues = values.substr(from, values.rfind("</data>") - from);
  }
  // A RemoteDoAction request running the save action on a new large record.
  std::string Request() const {
    return "<root " + Session() + " stype=\"tstructs\" sname=\"large\" actname=\"saveit\"><varlist><row>" +
           rowValues + "</row></varlist></root>";
  }
  std::string rowValues;
};

void BM_RemoteDoActionSaveLarge(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  double total = 0, db = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string request = bench->Request();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = TNexoActionObj().RemoteDoAction(request, "");
    total += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    if (answer.find("{\"save\": \"success\"}") == std::string::npos) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    FlushLogRows();  // the call's log row is written just after it
    db += std::stod(bench->project->Rows(
        "select dbtimetaken from quvexlog where servicename = 'Executing Action' order by calledon desc limit 1"));
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["own_ms"] = (total - db) / n;
}
BENCHMARK(BM_RemoteDoActionSaveLarge)->Unit(benchmark::kMillisecond);

}  // namespace
