// A 100,000-row, 10-column report with two sub-total levels run through the
// report engine on PostgreSQL (scripts/test-servers), next to the database's
// own time for the same statement through TXDS. The render hooks do nothing,
// so the time is the engine's row loop: values, breaks and totals. And the
// column model's fills of a report-data call, beside the way they were made.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/ReportBenchTable.h"
#include "database/uDBManager.h"
#include "expression/uParse.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"

namespace qv {
namespace {

constexpr int kRows = bench::kWideRows;
constexpr const char* kSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide "
    "order by region, city, id";

std::string Definition() {
  std::string xml =
      "<root><big cat=\"iview\"><a0>big</a0><a2>Big</a2><a11>true</a11><a32>1</a32></big>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + std::string(kSql) + "</a2><a4>reportsql</a4></sql1>";
  xml += bench::WideColumns();
  xml += "<st1 cat=\"subtotals\"><a1>region</a1><a13>0</a13></st1>"
         "<st2 cat=\"subtotals\"><a1>city</a1><a13>1</a13></st2></root>";
  return xml;
}

using Project = bench::WideProject;

Project* TheProject(benchmark::State& state) {
  return bench::TheWideProject(state, "concat('note of row ', n)");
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
    // The manager's sum of statement times; sqltimetaken is only the last one's.
    const int before = p->dbm->gf.dbtimetaken;
    q.ExecuteQuery();
    dbMs += p->dbm->gf.dbtimetaken - before;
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

// Opening a report of the table's ten columns and the run's fill of them,
// as a report-data call makes them: the opening's columns taken for the run
// where the caller keeps the definition, against filling them again (the way
// it was done). No statement runs.
void BM_ColumnsFilledForRun(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  TGeneralFunctions& g = p->dbm->gf;
  const bool mobile = g.MobileWSFlag;
  const std::string language = g.Applanguage;
  g.MobileWSFlag = true;
  g.Applanguage = "english";
  const std::string definition = bench::WideDefinition("select * from wide");
  auto filled = [&](bool kept, double& seconds) {
    TDunmereQuery q(p->provider.get());
    q.dbm = p->dbm.get();
    q.xml = std::make_unique<pugi::xml_document>();
    q.xml->load_string(definition.c_str());
    q.ShowAsJson = true;
    q.DefinitionKept = kept;
    const auto start = std::chrono::steady_clock::now();
    q.SetQueryName("wide");
    q.FillColumnsForRun();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string made;
    for (const auto& c : q.Cols) made += c->columnname + std::to_string(c->VIndex) + c->ColumnHeading + ";";
    return made;
  };
  double ours = 0, anchor = 0;
  bool same = true;
  for (auto _ : state) same = filled(true, ours) == filled(false, anchor) && same;
  g.MobileWSFlag = mobile;
  g.Applanguage = language;
  if (!same) state.SkipWithError("the columns differ");
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours / n * 1e6;
  state.counters["anchor_us"] = anchor / n * 1e6;
  state.counters["anchor/ours"] = anchor / ours;
}
BENCHMARK(BM_ColumnsFilledForRun)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv
