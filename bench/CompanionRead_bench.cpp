// A call's read that goes out with the one before it, on the PostgreSQL
// server of scripts/test-servers (skipped when it is absent): two kept
// reads of a few rows, as the report page's open and definition reads are.
// - BM_TwoReads/0 (the anchor): the second read sent once the first is
//   answered, as the page did.
// - BM_TwoReads/1: the second sent with the first (SendWithNextQuery), its
//   rows answering the page's own read of it.
// - BM_PageAndCount/0 (the anchor): a report's first page of 10 rows out of
//   30, then their count once the rows are answered, as the page read them.
// - BM_PageAndCount/1: the count sent with the rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

// A connection to the PostgreSQL test server; null, the run skipped, without it.
std::unique_ptr<Connection> Connected(benchmark::State& state) {
  const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
  if (!spec) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return nullptr;
  }
  std::unique_ptr<Connection> db = CreateConnection(Engine::Postgres);
  db->Connect(*spec);
  return db;
}

// Reads `first`, then `second`; with state.range(0) 1 the second goes out
// with the first.
void ReadTwo(benchmark::State& state, Connection& db, const Statement& first, const Statement& second) {
  const bool together = state.range(0) == 1;
  size_t rows = 0;
  for (auto _ : state) {
    if (together) db.SendWithNextQuery(second);
    rows += db.Query(first.sql, first.params)->RecordCount();
    rows += db.Query(second.sql, second.params)->RecordCount();
  }
  benchmark::DoNotOptimize(rows);
}

void BM_TwoReads(benchmark::State& state) {
  std::unique_ptr<Connection> db = Connected(state);
  if (!db) return;
  ReadTwo(state, *db,
          {"select 'p' as k, n::text as v from generate_series(1, 3) n where :name <> '' "
           "union all select 's', :sesid order by 1, 2",
           {{"name", ParamType::Text, "app"}, {"sesid", ParamType::Text, "sess1"}}},
          {"select 0 as part, null as props, :langname as lang union all "
           "select 1, repeat('x', 800), :name order by 1",
           {{"langname", ParamType::Text, "english"}, {"name", ParamType::Text, "salesreport"}}});
}
BENCHMARK(BM_TwoReads)->Arg(0)->Arg(1)->UseRealTime();

void BM_PageAndCount(benchmark::State& state) {
  std::unique_ptr<Connection> db = Connected(state);
  if (!db) return;
  db->Execute("create temporary table bench_sales as select n as id, 'North' as region, n as amount "
              "from generate_series(1, 30) n");
  const std::string sql = "select id, region, amount from bench_sales where region like :reg order by id";
  const Params values{{"reg", ParamType::Text, "%"}};
  ReadTwo(state, *db, {sql + " LIMIT 10", values},
          {"select  count(*) recno from (select  a.*   from ( " + sql + " )a) aa", values});
}
BENCHMARK(BM_PageAndCount)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
