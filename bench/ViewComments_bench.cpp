// The form service's ViewComments in process against the PostgreSQL test
// server: the approval history of an order with 200 history rows, each call
// through the whole frame (project opened, session checked, form and its
// workflow runtime built, history read and written as XML, project closed).
// own_ms is the call's own time, db_ms the database time of its close (the
// answer carries no timing fragment: the worker keeps it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <regex>

#include "bench/FormServiceBench.h"
#include "bench/PgBench.h"
#include "services/form/FormWorkflowFixture.h"
#include "services/form/uNexoTStructObj.h"
#include "testsupport/TestData.h"

namespace {

using namespace qv;

constexpr int kHistoryRows = 200;
const std::string kSecret = "view comments bench secret";

struct Bench : qv::bench::FormServiceProject {
  Bench() : FormServiceProject("qvviewcomments", kSecret, {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc"}) {
    const std::string form = qv::testing::TestDataText("/formdata/fdord.xml");
    qv::testing::OrderFormWorkflow(
        "t",
        [&](const std::function<void(std::string&)>& edit) {
          std::string xml = form;
          edit(xml);
          pugi::xml_document doc;
          doc.load_string(xml.c_str());
          provider->SetStructure("tstructs", "fdord", "fdord", doc, false);
        },
        [&](const std::string& sql) { project->Raw().Execute(sql); });
    // One step every few minutes: created, then approvals, reviews and returns.
    project->Raw().Execute(
        "insert into fdordworkflow (recordid, comments, updusername, app_datetime, app_level, app_desc) "
        "select 101, 'remark ' || g, 'user' || (g % 7), to_char(timestamp '2024-01-01 08:00:00' + g * "
        "interval '7 minutes', 'YYYY-MM-DD HH24:MI:SS'), g % 5, case when g = 0 then 0 else 1 + g % 5 end "
        "from generate_series(0, " + std::to_string(kHistoryRows - 1) + ") g");
  }
  std::string Request() const { return "<root " + Session() + " transid=\"fdord\" recordid=\"101\"/>"; }
};

void BM_ViewComments200Rows(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  static const std::regex timing(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  double total = 0, db = 0, wall = 0;
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string request = bench->Request();
    TNexoTStructObj worker;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = worker.ViewComments(request);
    wall += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    std::smatch m;
    if (!std::regex_search(worker.LastTiming, m, timing) || answer.starts_with("<error>")) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    total += std::stod(m[1]);
    db += std::stod(m[2]);
    state.PauseTiming();
    rows = 0;
    for (size_t at = answer.find("<row>"); at != std::string::npos; at = answer.find("<row>", at + 1)) ++rows;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["own_ms"] = (total - db) / n;
  state.counters["wall_ms"] = wall / n;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ViewComments200Rows)->Unit(benchmark::kMillisecond);

}  // namespace
