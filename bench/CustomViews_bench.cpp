// GetLView of a user's customised list view beside the same list's own view,
// over a form table of 10,000 rows on PostgreSQL (scripts/test-servers),
// called on the report service's REST class in this process. The customised
// view chooses two of the form's columns, filters on a text list and a
// number, sorts by the number and suppresses repeated regions. For each
// call: its own time, the database time the call log records for it, and
// what is left, the service's own work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/uJson.h"
#include <pugixml.hpp>

#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uLogQueue.h"
#include "database/uDBTestProject.h"
#include "expression/uStructExprLinks.h"
#include "metadata/uQvProvider.h"
#include "services/report/CustomViewFixture.h"
#include "services/report/uNexoIRest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr int kRows = 10000;

struct CustomViewProject {
  std::unique_ptr<testing::ScratchProject> scratch;
  std::string folder;
  std::string failure;  // why the customised view could not be saved

  CustomViewProject() {
    scratch = std::make_unique<testing::ScratchProject>("postgre");
    scratch->Load("../reportsvc/reportsvc");
    testing::AddCustomViewTables(*scratch, "postgre");
    scratch->Raw().Execute("delete from sales");
    scratch->Raw().Execute(
        "insert into sales (id, salesid, region, city, amount, modifiedon) select n, n, "
        "(array['North','South','Süd','East'])[n % 4 + 1], concat('city ', n % 50), n % 100, "
        "to_char(n, 'FM000000') from generate_series(1, " + std::to_string(kRows) + ") n");
    folder = (fs::temp_directory_path() / testing::UniqueName("qvcustviewbench")).string();
    fs::create_directories(folder + "/MobileLog");
    {
      auto dbm = scratch->Manager();
      dbm->gf.StartPath = folder;
      TQvProvider provider(dbm.get());
      pugi::xml_document form, list;
      form.load_string(testing::kSalesForm);
      provider.SetStructure("tstructs", "salesform", "salesform", form, false);
      list.load_string(testing::SalesListXml(testing::kPublishedSalesSql).c_str());
      provider.SetStructure("lviews", "salesform", "salesform", "all", list, false);
    }
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << scratch->EntryXml("proj") << "</connections>";
    std::ofstream(folder + "/qvprops.xml") << "<root/>";
    SetServicesFolder(folder);
    FillStructDefExpressionLinks();
    // The user's view: a quarter of the regions' rows below 50, newest
    // amounts first.
    const std::string answer = TNexoIViewObj().SaveCustomizeView(
        "<root sessionid=\"sess1\" qvpapp=\"proj\" name=\"salesform\"><customizeview name=\"mine\" save=\"true\">"
        "<conditions><column>region,amount</column><norepeat>region</norepeat>"
        "<cond orderby=\"amount\" ordtype=\"desc\" status=\"on\">"
        "<c1 op=\"=\" v1=\"North;Süd\" ftype=\"c\" fname=\"region\"/>"
        "<c2 op=\"&lt;\" v1=\"50\" ftype=\"N\" fname=\"amount\" lopr=\"and\"/></cond></conditions>"
        "</customizeview></root>");
    if (answer.rfind("<error>", 0) == 0) failure = answer;
  }
  ~CustomViewProject() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// A page of range(1) rows of the list's own view (range(0) 0) or of the
// user's customised view (1).
void BM_GetLView(benchmark::State& state) {
  CustomViewProject* p = bench::PgFixture<CustomViewProject>(state);
  if (!p) return;
  if (!p->failure.empty()) {
    state.SkipWithError(p->failure.c_str());
    return;
  }
  const bool custom = state.range(0) == 1;
  const Json request = Json::parse(
      std::string(R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"salesform","pageno":"1","pagesize":")") +
      std::to_string(state.range(1)) + "\"" + (custom ? R"(,"custviewname":"mine")" : "") + "}}");
  p->scratch->Raw().Execute("delete from qvmwslog");
  double callMs = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    TNexoIViewREST rest;
    const rest::RestAnswer answer = rest.updateGetLView(request);
    callMs += bench::Ms(std::chrono::steady_clock::now() - started);
    if (answer.value.contains("error")) {
      state.SkipWithError(answer.value.dump().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  const double n = static_cast<double>(state.iterations());
  FlushLogRows();  // the calls' log rows are written just after them
  auto log = p->scratch->Raw().Query("select avg(dbtimetaken), count(*) from qvmwslog");
  const double dbMs = std::atof(log->Text(0).c_str());
  state.counters["call_ms"] = callMs / n;
  state.counters["db_ms"] = dbMs;
  state.counters["own_ms"] = callMs / n - dbMs;
  state.counters["logged_calls"] = std::atof(log->Text(1).c_str());
}
BENCHMARK(BM_GetLView)
    ->ArgNames({"custom", "pagesize"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
