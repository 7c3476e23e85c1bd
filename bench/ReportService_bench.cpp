// Calls of the report service's REST class in this process against a scratch
// project on PostgreSQL (scripts/test-servers): GetIView (one page) and
// GetParams of the sample report, next to the database's share of such a
// call: connecting a manager and running the report's statement. The
// difference is the service's own overhead per call (request conversion,
// session, definition, engine, answer). GetIView runs with database
// connections reused and without. Also the last page of a paged
// 10,000-row report, continued from its snapshot or computed from page 1,
// next to the database's share of the latter; and the report file a whole
// run keeps, beside writing its bytes alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/uJson.h"
#include <pugixml.hpp>

#include "bench/ReportBenchTable.h"

#include "database/uDBManager.h"
#include "database/uLogQueue.h"
#include "database/uDBTestProject.h"
#include "expression/uStructExprLinks.h"
#include "metadata/uQvProvider.h"
#include "foundation/uFileUtils.h"
#include "services/report/uNexoIRest.h"
#include "services/report/uReportRunRows.h"
#include "session/uNexoCommonObj.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr const char* kWideSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide order by id";

struct ServiceProject {
  std::unique_ptr<testing::ScratchProject> scratch;
  std::string folder;
  ~ServiceProject() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

ServiceProject* TheProject(benchmark::State& state) {
  static std::unique_ptr<ServiceProject> project;
  if (!project) {
    if (!testing::TestServerAvailable("postgre")) {
      state.SkipWithError("postgre test server is not running");
      return nullptr;
    }
    project = std::make_unique<ServiceProject>();
    project->scratch = std::make_unique<testing::ScratchProject>("postgre");
    project->scratch->Load("../reportsvc/reportsvc");
    project->folder = (fs::temp_directory_path() / testing::UniqueName("qvreportbench")).string();
    fs::create_directories(project->folder + "/MobileLog");
    auto dbm = project->scratch->Manager();
    dbm->gf.StartPath = project->folder;
    TQvProvider provider(dbm.get());
    pugi::xml_document doc;
    doc.load_file((qv::testing::TestDataDir() + "/reportsvc/salesreport.xml").c_str());
    provider.SetStructure("iviews", "salesreport", "salesreport", doc, false);
    // The paged report of 10,000 rows: a grand total on id and on the row
    // number, pages of 100.
    project->scratch->Raw().Execute(
        "create table ptotals as select n as id, case when n <= 5000 then 'A' else 'B' end as grp "
        "from generate_series(1, 10000) n");
    pugi::xml_document paged;
    paged.load_file((qv::testing::TestDataDir() + "/reportsvc/pagedtotals.xml").c_str());
    provider.SetStructure("iviews", "pagedtotals", "pagedtotals", paged, false);
    // The 100,000-row, 10-column report of the JSON benchmarks.
    bench::CreateWideTable(*project->scratch, "concat('note ', n)");
    pugi::xml_document wide;
    wide.load_string(bench::WideDefinition(kWideSql).c_str());
    provider.SetStructure("iviews", "wide", "wide", wide, false);
    std::ofstream(project->folder + "/qvapps.xml")
        << "<connections>" << project->scratch->EntryXml("proj") << "</connections>";
    std::ofstream(project->folder + "/qvprops.xml") << "<root/>";
    SetServicesFolder(project->folder);
    FillStructDefExpressionLinks();
  }
  return project.get();
}

// The text an answer is sent as.
std::string AnswerText(const rest::RestAnswer& answer) { return answer.written ? answer.text : answer.value.dump(); }

template <class Answer>
void CallOperation(benchmark::State& state, Answer (TNexoIViewREST::*operation)(const Json&), const char* body) {
  if (!TheProject(state)) return;
  const Json request = Json::parse(body);
  for (auto _ : state) {
    TNexoIViewREST rest;
    const rest::RestAnswer answer = (rest.*operation)(request);
    if (answer.value.contains("error")) {
      state.SkipWithError(AnswerText(answer).c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

// One page of the sample report with the services' dbpoolsize set to the
// argument (0: a new database connection per call). Beside the call's time,
// the call log's figures for the same calls: its statements' time and the
// ratio of the two; the reused run also gives the gain over a new connection.
void BM_GetIViewPage(benchmark::State& state) {
  ServiceProject* p = TheProject(state);
  if (!p) return;
  std::ofstream(p->folder + "/qvprops.xml") << "<root><dbpoolsize>" << state.range(0) << "</dbpoolsize></root>";
  p->scratch->Raw().Execute("delete from qvmwslog");
  const auto started = std::chrono::steady_clock::now();
  CallOperation(state, &TNexoIViewREST::updateGetIView,
                R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","sqlpagination":"true",)"
                R"("pageno":"1","pagesize":"10","params":{"reg":"%"}}})");
  if (state.iterations() == 0) return;
  const double callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
                        static_cast<double>(state.iterations());
  FlushLogRows();  // the calls' log rows are written just after them
  auto log = p->scratch->Raw().Query("select avg(dbtimetaken), avg(timetaken) from qvmwslog");
  const double dbMs = std::atof(log->Text(0).c_str());
  state.counters["call_ms"] = callMs;
  state.counters["db_ms"] = dbMs;
  state.counters["logged_call_ms"] = std::atof(log->Text(1).c_str());
  if (dbMs > 0) state.counters["call_to_db"] = callMs / dbMs;
  static double unpooledMs = 0;
  if (state.range(0) == 0) unpooledMs = callMs;
  else if (unpooledMs > 0) state.counters["unpooled_to_pooled"] = unpooledMs / callMs;
  std::ofstream(p->folder + "/qvprops.xml") << "<root/>";
}
BENCHMARK(BM_GetIViewPage)->ArgName("pool")->Arg(0)->Arg(25)->Unit(benchmark::kMillisecond);

// GetIView of the 100,000-row report in process, beside PostgreSQL building
// the same rows' JSON with json_agg through libpq: a page of range(0) rows
// (range(1) 1: the report paged in SQL, 0: the whole run, which also keeps
// the rows in the report's file), the call's time, json_agg's and the ratio.
void BM_GetIViewBesideJsonAgg(benchmark::State& state) {
  ServiceProject* p = TheProject(state);
  if (!p) return;
  auto conn = bench::PgConnect(p->scratch->schema);
  if (!conn) {
    state.SkipWithError("no libpq connection to the test server");
    return;
  }
  const std::string rows = std::to_string(state.range(0));
  const bool paged = state.range(1) == 1;
  const Json request = Json::parse(R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"wide","sqlpagination":")" +
                                   std::string(paged ? "true" : "false") + R"(","pageno":"1","pagesize":")" + rows +
                                   R"("}})");
  const std::string anchorSql = std::string(kWideSql) + " limit " + rows;
  double callMs = 0, aggMs = 0;
  size_t bytes = 0, aggBytes = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    {
      TNexoIViewREST rest;
      const std::string text = AnswerText(rest.updateGetIView(request));
      if (text.find("\"error\"") != std::string::npos && text.size() < 2000) {
        state.SkipWithError(text.c_str());
        break;
      }
      bytes += text.size();
    }
    callMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    size_t answered = 0;
    const double ms = bench::JsonAggMs(conn.get(), anchorSql, answered);
    if (ms < 0) state.SkipWithError(PQerrorMessage(conn.get()));
    aggMs += ms;
    aggBytes += answered;
  }
  if (state.iterations() == 0) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["call_ms"] = callMs / n;
  state.counters["json_agg_ms"] = aggMs / n;
  state.counters["ratio_to_json_agg"] = aggMs > 0 ? callMs / aggMs : 0;
  state.counters["answer_bytes"] = static_cast<double>(bytes) / n;
  state.counters["json_agg_bytes"] = static_cast<double>(aggBytes) / n;
}
BENCHMARK(BM_GetIViewBesideJsonAgg)
    ->ArgNames({"rows", "paged"})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The report file of a whole run of 100,000 rows like the wide report's,
// made from a row buffer and written as the run writes it, beside writing
// the same finished bytes to a file: what making the file's text adds to
// the write. Needs no database.
void BM_KeptReportFile(benchmark::State& state) {
  const std::vector<std::string> columns = {"qvrowtype", "id",   "region", "city", "amount", "qty",
                                            "ratio",     "note", "flag",   "code", "big"};
  const std::vector<std::string_view> names(columns.begin() + 1, columns.end());
  TWebJsonRows rows;
  rows.ExpectRows(bench::kWideRows);
  for (int n = 1; n <= bench::kWideRows; ++n) {
    const std::string id = std::to_string(n);
    const std::vector<std::string> values = {
        id, "R" + std::to_string(n % 10), "C" + std::to_string(n % 100), std::to_string(n + n / 4) + ".25",
        std::to_string(n % 1000), std::to_string(n / 7) + ".1429", "note " + id, std::to_string(n % 2),
        "K" + std::to_string(n % 97), std::to_string(n * 3)};
    if (rows.AddWritten(n, names, {values.begin(), values.end()})) continue;
    TWebJsonRows::Members& row = rows.Open(rows.Add(id));
    for (size_t k = 0; k < names.size(); ++k) AddMember(row, names[k], values[k]);
    rows.WriteOpenRows([](size_t) { return false; });
  }
  pugi::xml_document doc;
  doc.load_string("<data><comps cat=\"comps\"/><headrow reccount=\"100000\"><rowno/><id>Id</id></headrow>"
                  "<footer><f1>Total</f1></footer></data>");
  const std::string folder = (fs::temp_directory_path() / testing::UniqueName("qvkeptbench")).string();
  fs::create_directories(folder);
  const std::string file = folder + "/wide.xml";
  const std::string text = KeptReportText(doc, columns, &rows);
  double keptMs = 0, writeMs = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    if (!WriteKeptReportFile(file, doc, columns, &rows)) {
      state.SkipWithError("the report file was not written");
      break;
    }
    keptMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    started = std::chrono::steady_clock::now();
    WriteFileAtomically(file + ".copy", text);
    writeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  }
  // The file's bytes by a 32-bit FNV-1a sum, to compare the files of two builds.
  std::string written;
  ReadFileText(file, written);
  uint32_t sum = 2166136261u;
  for (const char c : written) sum = (sum ^ static_cast<unsigned char>(c)) * 16777619u;
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (state.iterations() == 0) return;
  const double n = static_cast<double>(state.iterations());
  state.SetLabel("file sum " + std::to_string(sum));
  state.counters["kept_ms"] = keptMs / n;
  state.counters["write_ms"] = writeMs / n;
  state.counters["ratio_to_write"] = writeMs > 0 ? keptMs / writeMs : 0;
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_KeptReportFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetParams(benchmark::State& state) {
  CallOperation(state, &TNexoIViewREST::updateGetParams,
                R"({"getparams":{"s":"sess1","qvpapp":"proj","name":"salesreport"}})");
}
BENCHMARK(BM_GetParams)->Unit(benchmark::kMillisecond);

// Page 100 of the 10,000-row report, its grand total the whole report's:
// after page 99 was fetched (arg 0: its snapshot is read), or as the first
// call of a session (arg 1: pages 1 to 99 are computed again first).
void BM_GetIViewLastPage(benchmark::State& state) {
  if (!TheProject(state)) return;
  const bool fresh = state.range(0) == 1;
  auto body = [](int page) {
    return Json::parse(R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"pagedtotals","sqlpagination":"true",)"
                       R"("pagesize":"100","totalrows":"10000","pageno":")" + std::to_string(page) + R"("}})");
  };
  const Json first = body(1), before = body(99), last = body(100);
  TNexoIViewREST().updateGetIView(first);
  if (!fresh) TNexoIViewREST().updateGetIView(before);
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      TNexoIViewREST().updateGetIView(first);  // page 1 starts the run afresh
      state.ResumeTiming();
    }
    TNexoIViewREST rest;
    const std::string answer = AnswerText(rest.updateGetIView(last));
    if (answer.find(R"("id":"50005000")") == std::string::npos) {
      state.SkipWithError(("wrong grand total: " + answer.substr(0, 300)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_GetIViewLastPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The database's share of the fresh last page: the hundred page statements
// of the report run and read.
void BM_PagedDatabaseShare(benchmark::State& state) {
  ServiceProject* p = TheProject(state);
  if (!p) return;
  for (auto _ : state) {
    std::unique_ptr<TDBManager> dbm = p->scratch->Manager();
    for (int page = 0; page < 100; ++page) {
      std::unique_ptr<TXDS> q = dbm->GetXDS();
      q->SetSqlText("select grp, id from ptotals order by id LIMIT 100 OFFSET " + std::to_string(page * 100));
      q->open();
      benchmark::DoNotOptimize(q->RecordCount());
    }
  }
}
BENCHMARK(BM_PagedDatabaseShare)->Unit(benchmark::kMillisecond);

// The database's share: a manager connected as a call connects, the
// report's statement run and read.
void BM_DatabaseShare(benchmark::State& state) {
  ServiceProject* p = TheProject(state);
  if (!p) return;
  for (auto _ : state) {
    std::unique_ptr<TDBManager> dbm = p->scratch->Manager();
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText("select id, region, amount from sales where region like :reg order by id");
    q->parambyname("reg").SetAsString("%");
    q->open();
    benchmark::DoNotOptimize(q->RecordCount());
  }
}
BENCHMARK(BM_DatabaseShare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
