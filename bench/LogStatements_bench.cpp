// The log writer's statements for one report call (a request row, a
// response row and a call-log row, each an insert of its own table) on the
// PostgreSQL test server of scripts/test-servers, kept prepared as the
// writer's are after its first batches:
// - BM_OneAfterTheOther (the anchor): each statement on its own round trip,
//   as Execute sends it;
// - BM_InOneRoundTrip: the three through ExecuteEach, as the writer sends
//   a batch's statements now.
// Wall time per iteration is the call's wait; CPU time is this process's
// (the server's is not counted). Skipped with a message without the server.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

constexpr const char* kTables[] = {"qv_bench_request", "qv_bench_response", "qv_bench_calllog"};

// The connection and its three tables, made on first use; null without the server.
Connection* Database(std::string* why) {
  static std::unique_ptr<Connection> db = [&]() -> std::unique_ptr<Connection> {
    const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
    if (!spec) return nullptr;
    std::unique_ptr<Connection> made = CreateConnection(Engine::Postgres);
    made->Connect(*spec);
    for (const char* table : kTables) {
      made->Execute(std::string("drop table if exists ") + table);
      made->Execute(std::string("create table ") + table +
                    " (id varchar(40), body text, status numeric(4), stamp timestamp, who varchar(50))");
    }
    return made;
  }();
  if (!db) *why = "the PostgreSQL test server is not running (scripts/test-servers run ...)";
  return db.get();
}

std::vector<Statement> CallsStatements(int64_t call) {
  std::vector<Statement> statements;
  for (const char* table : kTables) {
    statements.push_back({std::string("insert into ") + table + " (id, body, status, stamp, who) values (:p0, :p1, :p2, :p3, :p4)",
                          {{"p0", ParamType::Text, "{" + std::to_string(call) + "}"},
                           {"p1", ParamType::Text, std::string(400, 'x')},
                           {"p2", ParamType::Number, "200"},
                           {"p3", ParamType::DateTime, "2026-12-31 09:00:00"},
                           {"p4", ParamType::Text, "admin"}}});
  }
  return statements;
}

void BM_OneAfterTheOther(benchmark::State& state) {
  std::string why;
  Connection* db = Database(&why);
  if (!db) return state.SkipWithError(why.c_str());
  int64_t call = 0;
  for (auto _ : state) {
    for (const Statement& s : CallsStatements(++call)) db->Execute(s.sql, s.params);
  }
}
BENCHMARK(BM_OneAfterTheOther)->MinTime(2.0);

void BM_InOneRoundTrip(benchmark::State& state) {
  std::string why;
  Connection* db = Database(&why);
  if (!db) return state.SkipWithError(why.c_str());
  int64_t call = 0;
  for (auto _ : state) {
    for (const std::exception_ptr& failure : db->ExecuteEach(CallsStatements(++call)))
      if (failure) return state.SkipWithError("a statement failed");
  }
}
BENCHMARK(BM_InOneRoundTrip)->MinTime(2.0);

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
