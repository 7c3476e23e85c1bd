// A 100,000-row, 10-column report with two sub-total levels run through the
// report engine on PostgreSQL (scripts/test-servers), next to the database's
// own time for the same statement through TXDS. The render hooks do nothing,
// so the time is the engine's row loop: values, breaks and totals.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "expression/uParse.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"

namespace qv {
namespace {

constexpr int kRows = 100000;
constexpr const char* kSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide "
    "order by region, city, id";

std::string Column(const char* name, const char* type, int decimals) {
  return std::string("<") + name + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2><a3>" + name +
         "</a3><a4>" + type + "</a4><a5>" + std::to_string(decimals) + "</a5><a17>60</a17></" + name + ">";
}

std::string Definition() {
  std::string xml =
      "<root><big cat=\"iview\"><a0>big</a0><a2>Big</a2><a11>true</a11><a32>1</a32></big>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + std::string(kSql) + "</a2><a4>reportsql</a4></sql1>";
  xml += Column("id", "n", 0) + Column("region", "c", 0) + Column("city", "c", 0) +
         Column("amount", "n", 2) + Column("qty", "n", 0) + Column("ratio", "n", 4) +
         Column("note", "c", 0) + Column("flag", "n", 0) + Column("code", "c", 0) + Column("big", "n", 0);
  xml += "<st1 cat=\"subtotals\"><a1>region</a1><a13>0</a13></st1>"
         "<st2 cat=\"subtotals\"><a1>city</a1><a13>1</a13></st2></root>";
  return xml;
}

struct Project {
  std::unique_ptr<testing::ScratchProject> scratch;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

Project* TheProject(benchmark::State& state) {
  static std::unique_ptr<Project> project;
  if (!project) {
    if (!testing::TestServerAvailable("postgre")) {
      state.SkipWithError("postgre test server is not running");
      return nullptr;
    }
    project = std::make_unique<Project>();
    project->scratch = std::make_unique<testing::ScratchProject>("postgre");
    project->scratch->Raw().Execute(
        "create table wide (id integer, region varchar(20), city varchar(20), amount numeric(12,2), "
        "qty integer, ratio numeric(12,4), note varchar(60), flag integer, code varchar(10), "
        "big numeric(15))");
    project->scratch->Raw().Execute(
        "insert into wide select n, concat('R', n % 10), concat('C', n % 100), n * 1.25, n % 1000, "
        "n / 7.0, concat('note of row ', n), n % 2, concat('K', n % 97), n * 3 "
        "from generate_series(1, " + std::to_string(kRows) + ") n");
    project->dbm = project->scratch->Manager(false, false);
    project->dbm->gf.IsService = true;
    project->dbm->gf.DoDebug.isservice = true;
    project->provider = std::make_unique<TQvProvider>(project->dbm.get());
  }
  return project.get();
}

void BM_ReportRun(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  int64_t dbMs = 0;
  for (auto _ : state) {
    TDunmereQuery q(p->provider.get());
    q.dbm = p->dbm.get();
    q.xml = std::make_unique<pugi::xml_document>();
    q.xml->load_string(Definition().c_str());
    q.SetQueryName("big");
    q.CallCreateColumns = nullptr;
    q.CallCopyNewValues = nullptr;
    q.CallDisplayFooter = nullptr;
    q.CallDisplayHeader = nullptr;
    q.CallDisplayGrandTotal = nullptr;
    const int before = p->dbm->gf.sqltimetaken;
    q.ExecuteQuery();
    dbMs += p->dbm->gf.sqltimetaken - before;
    if (q.TotRecCount != kRows) state.SkipWithError("unexpected row count");
  }
  state.counters["db_ms"] = benchmark::Counter(static_cast<double>(dbMs) / state.iterations());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReportRun)->Unit(benchmark::kMillisecond);

// The same statement's rows fetched through TXDS alone: the database's share.
void BM_DatabaseOnly(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  for (auto _ : state) {
    std::unique_ptr<TXDS> q = p->dbm->GetXDS();
    q->SetSqlText(kSql);
    q->open();
    benchmark::DoNotOptimize(q->RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DatabaseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
