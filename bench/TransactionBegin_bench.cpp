// A save's transaction on the PostgreSQL server of scripts/test-servers
// (skipped when it is absent): the begin, the form's shared lock read, an
// insert and the commit, as SaveData sends them.
// - BM_LockedSave/0 (the anchor): the begin sent as a statement of its own,
//   as the driver sent it.
// - BM_LockedSave/1: Begin(), whose begin goes with the lock read.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

void BM_LockedSave(benchmark::State& state) {
  const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
  if (!spec) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return;
  }
  std::unique_ptr<Connection> db = CreateConnection(Engine::Postgres);
  db->Connect(*spec);
  db->Execute("create temporary table bench_saved (id integer, name varchar(20))");
  const bool withFirst = state.range(0) == 1;
  const std::string lock =
      "select case when pg_try_advisory_xact_lock_shared(hashtext(lower(:name))) then 1 else 0 end";
  const std::string insert = "insert into bench_saved (id, name) values (:id, :name)";
  const Params name{{"name", ParamType::Text, "fdord"}};
  int64_t id = 0;
  const uint64_t tripsBefore = ThreadRoundTrips();
  for (auto _ : state) {
    if (withFirst) db->Begin();
    else db->Execute("begin");
    if (db->Query(lock, name)->Text(0) != "1") state.SkipWithError("the lock was not taken");
    db->Execute(insert, {{"id", ParamType::Number, std::to_string(++id)}, {"name", ParamType::Text, "x"}});
    db->Commit();
  }
  state.counters["round_trips"] = static_cast<double>(ThreadRoundTrips() - tripsBefore) /
                                  static_cast<double>(state.iterations());
}
BENCHMARK(BM_LockedSave)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
