// Web JSON of a 100,000-row, 10-column report on PostgreSQL
// (scripts/test-servers): the report engine's rows and their JSON text, next
// to PostgreSQL's own json_agg over the same rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ReportBenchTable.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"

namespace qv {
namespace {

constexpr int kRows = bench::kWideRows;
constexpr const char* kSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide order by id";

std::string Definition() {
  std::string xml =
      "<root><wide cat=\"iview\"><a0>wide</a0><a2>Wide</a2><a32>1</a32></wide>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + std::string(kSql) + "</a2><a4>reportsql</a4></sql1>";
  xml += bench::WideColumns();
  return xml + "</root>";
}

using Project = bench::WideProject;

Project* TheProject(benchmark::State& state) {
  return bench::TheWideProject(state, "concat('note \"', n, E'\"\\\\\\n')");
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
