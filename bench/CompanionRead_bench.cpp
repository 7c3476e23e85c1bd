// A call's read that goes out with the one before it, on the PostgreSQL
// server of scripts/test-servers (skipped when it is absent): two kept
// reads of a few rows, as the report page's open and definition reads are.
// - BM_TwoReads/0 (the anchor): the second read sent once the first is
//   answered, as the page did.
// - BM_TwoReads/1: the second sent with the first (SendWithNextQuery), its
//   rows answering the page's own read of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

void BM_TwoReads(benchmark::State& state) {
  const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
  if (!spec) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return;
  }
  std::unique_ptr<Connection> db = CreateConnection(Engine::Postgres);
  db->Connect(*spec);
  const bool together = state.range(0) == 1;
  const std::string first =
      "select 'p' as k, n::text as v from generate_series(1, 3) n where :name <> '' "
      "union all select 's', :sesid order by 1, 2";
  const std::string second =
      "select 0 as part, null as props, :langname as lang union all "
      "select 1, repeat('x', 800), :name order by 1";
  const Params firstValues{{"name", ParamType::Text, "app"}, {"sesid", ParamType::Text, "sess1"}};
  const Params secondValues{{"langname", ParamType::Text, "english"}, {"name", ParamType::Text, "salesreport"}};
  size_t rows = 0;
  for (auto _ : state) {
    if (together) db->SendWithNextQuery({second, secondValues});
    rows += db->Query(first, firstValues)->RecordCount();
    rows += db->Query(second, secondValues)->RecordCount();
  }
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_TwoReads)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
