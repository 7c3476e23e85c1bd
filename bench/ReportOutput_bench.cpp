// Web JSON of a 100,000-row, 10-column report on PostgreSQL
// (scripts/test-servers), beside PostgreSQL building the same rows' JSON
// with json_agg, read through libpq in the same program: each iteration runs
// both, and the counters give the engine's time (its statements' time
// beside it), json_agg's time and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/ReportBenchTable.h"
#include "database/uDBManager.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

constexpr int kRows = bench::kWideRows;
constexpr const char* kSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide order by id";

std::string Definition() { return bench::WideDefinition(kSql); }

using Project = bench::WideProject;

Project* TheProject(benchmark::State& state) {
  return bench::TheWideProject(state, "concat('note \"', n, E'\"\\\\\\n')");
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The report's web JSON through the engine, beside json_agg over the same rows.
void BM_WebJsonBesideJsonAgg(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  auto conn = bench::PgConnect(p->scratch->schema);
  if (!conn) {
    state.SkipWithError("no libpq connection to the test server");
    return;
  }
  double engineMs = 0, aggMs = 0;
  int64_t dbMs = 0;
  size_t bytes = 0, aggBytes = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    const int dbBefore = p->dbm->gf.dbtimetaken;
    {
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
      const std::string text = q.TakeWebJsonText();
      bytes += text.size();
      if (q.TotRecCount != kRows) state.SkipWithError("unexpected row count");
    }
    engineMs += MsSince(started);
    dbMs += p->dbm->gf.dbtimetaken - dbBefore;

    size_t answered = 0;
    const double ms = bench::JsonAggMs(conn.get(), kSql, answered);
    if (ms < 0) state.SkipWithError(PQerrorMessage(conn.get()));
    aggMs += ms;
    aggBytes += answered;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineMs / n;
  state.counters["engine_db_ms"] = static_cast<double>(dbMs) / n;
  state.counters["json_agg_ms"] = aggMs / n;
  state.counters["ratio_to_json_agg"] = aggMs > 0 ? engineMs / aggMs : 0;
  state.counters["answer_bytes"] = static_cast<double>(bytes) / n;
  state.counters["json_agg_bytes"] = static_cast<double>(aggBytes) / n;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WebJsonBesideJsonAgg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv
