// Web JSON of a 100,000-row, 10-column report on PostgreSQL
// (scripts/test-servers): the report engine's rows and their JSON text, next
// to PostgreSQL's own json_agg over the same rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"

namespace qv {
namespace {

constexpr int kRows = 100000;
constexpr const char* kSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide order by id";

std::string Column(const char* name, const char* type, int decimals) {
  return std::string("<") + name + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2><a3>" + name +
         "</a3><a4>" + type + "</a4><a5>" + std::to_string(decimals) + "</a5><a17>60</a17></" + name + ">";
}

std::string Definition() {
  std::string xml =
      "<root><wide cat=\"iview\"><a0>wide</a0><a2>Wide</a2><a32>1</a32></wide>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + std::string(kSql) + "</a2><a4>reportsql</a4></sql1>";
  xml += Column("id", "n", 0) + Column("region", "c", 0) + Column("city", "c", 0) +
         Column("amount", "n", 2) + Column("qty", "n", 0) + Column("ratio", "n", 4) +
         Column("note", "c", 0) + Column("flag", "n", 0) + Column("code", "c", 0) + Column("big", "n", 0);
  return xml + "</root>";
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
        "n / 7.0, concat('note \"', n, E'\"\\\\\\n'), n % 2, concat('K', n % 97), n * 3 "
        "from generate_series(1, " + std::to_string(kRows) + ") n");
    project->dbm = project->scratch->Manager(false, false);
    project->dbm->gf.IsService = true;
    project->dbm->gf.DoDebug.isservice = true;
    project->provider = std::make_unique<TQvProvider>(project->dbm.get());
  }
  return project.get();
}

void BM_WebJsonReport(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  size_t bytes = 0;
  for (auto _ : state) {
    TDunmereQuery q(p->provider.get());
    q.ShowAsJsonForWeb = true;
    q.InitJsonVars();
    q.SetStringGrid(nullptr);
    q.dbm = p->dbm.get();
    q.firsttime = "yes";
    q.xml = std::make_unique<pugi::xml_document>();
    q.xml->load_string(Definition().c_str());
    q.SetQueryName("wide");
    q.ExecuteQuery();
    const std::string text = ReportJsonText(*q.JsonData);
    bytes += text.size();
    if (q.TotRecCount != kRows) state.SkipWithError("unexpected row count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WebJsonReport)->Unit(benchmark::kMillisecond);

// The same rows as one JSON text built by the database.
void BM_PostgresJsonAgg(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<TXDS> q = p->dbm->GetXDS();
    q->SetSqlText(std::string("select json_agg(t) from (") + kSql + ") t");
    q->open();
    bytes += q->Fields(0).AsString().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PostgresJsonAgg)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
