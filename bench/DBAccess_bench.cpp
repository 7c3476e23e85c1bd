// Reading 100,000 rows of 10 columns through TXDS next to the raw driver, and
// 10,000 Gen_id draws, on each engine's test server (scripts/test-servers);
// an engine whose server is absent is skipped with a message. Each engine's
// scratch project is made once and dropped at exit.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "bench/EngineProject.h"

namespace qv {
namespace {

// Used both to fill the table and to work out rows per second; the readers do not count the rows
// they fetch.
constexpr int kRows = 100000;

std::string FillSql(const std::string& dbType) {
  const std::string n = std::to_string(kRows);
  // The values follow the column order of the table wide, as the insert names no columns. For n =
  // 100 they include amount 125, flag 0, code C3 and tag tag9.
  const std::string values =
      "n, concat('name ', n), n * 1.25, n % 1000, n / 7, concat('note of row ', n), n % 2, "
      "concat('C', n % 97), n * 3, concat('tag', n % 13)";
  if (dbType == "postgre")
    return "insert into wide select " + values + " from generate_series(1, " + n + ") n";
  // The recursion starts at 1 and adds a row while n is below the limit, so the last row is kRows
  // itself, as with generate_series.
  return "insert into wide with recursive s(n) as (select 1 union all select n + 1 from s where n < " +
         n + ") select " + values + " from s";
}

using Project = bench::EngineProject;

// The engine's project with its filled table, made on first use; nullptr when its server is absent.
Project* ProjectFor(const std::string& dbType, benchmark::State& state) {
  return bench::EngineProjectFor(dbType, state, true, [&](testing::ScratchProject& scratch) {
    scratch.Raw().Execute(
        "create table wide (id integer, name varchar(40), amount numeric(12,2), qty integer, "
        "ratio numeric(12,4), note varchar(60), flag integer, code varchar(10), big numeric(15), "
        "tag varchar(10))");
    // The recursive fill needs about kRows steps, so this limit must stay above that number. It is
    // a session setting and has to be made on the connection that runs the insert, before it.
    if (dbType != "postgre") scratch.Raw().Execute("SET SESSION max_recursive_iterations = 1000000");
    scratch.Raw().Execute(FillSql(dbType));
  });
}

void BM_RawDriver(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  for (auto _ : state) {
    // Goes to the backend under the manager's own connection, so both readers share the driver and
    // differ by the TXDS layer. The query runs anew in each iteration.
    auto rows = p->dbm->Connection->Backend->Query("select * from wide");
    size_t bytes = 0;
    for (rows->First(); !rows->Eof(); rows->Next())
      for (size_t c = 0; c < rows->ColumnCount(); ++c) bytes += rows->Text(c).size();
    // Summing the text lengths makes the loop fetch every cell, and handing the sum over keeps the
    // compiler from dropping that work.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_TXDS(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  // The data set and its SQL are prepared once outside the loop; the timing covers opening it and
  // walking the rows.
  auto q = p->dbm->GetXDS();
  q->SetSqlText("select * from wide");
  for (auto _ : state) {
    q->open();
    size_t bytes = 0;
    for (q->first(); !q->eof(); q->next())
      for (size_t c = 0; c < q->FieldCount(); ++c) bytes += q->Fields(c).AsString().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GenId(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  // One draw per iteration, so the items rate is ids per second.
  for (auto _ : state) benchmark::DoNotOptimize(p->dbm->Gen_id(nullptr));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_RawDriver, postgre, std::string("postgre"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TXDS, postgre, std::string("postgre"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawDriver, mariadb, std::string("mariadb"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TXDS, mariadb, std::string("mariadb"))->Unit(benchmark::kMillisecond);
// A fixed count replaces the library's own choice of iterations, so both engines are measured over
// the same number of draws.
BENCHMARK_CAPTURE(BM_GenId, postgre, std::string("postgre"))->Iterations(10000);
BENCHMARK_CAPTURE(BM_GenId, mariadb, std::string("mariadb"))->Iterations(10000);

}  // namespace
}  // namespace qv
