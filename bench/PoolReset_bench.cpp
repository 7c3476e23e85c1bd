// What the pool does for each call beside what it did before, on the
// PostgreSQL server of scripts/test-servers (skipped when it is absent):
// - BM_ResetAnswer: a pooled connection's reset sent and its answer read
//   back, as the driver sends and reads it, one libpq connection holding ten
//   kept statements; "before" sends the advisory locks' release as a
//   statement of its own, "now" in the prepared statements' check.
//   BM_ResetAnswerInTurn runs the two in turn and gives each one's time and
//   CPU time.
// - BM_ResetThroughTheDriver: the driver's own reset of a connection that
//   ran ten kept statements (BeginReset and FinishReset).
// - BM_PoolKey: the key of a connection's description, as it was made
//   before (part by part), as the pool makes it, and as an acquire finds
//   it now, kept by the thread for the description it asked for last.
// - BM_ResetText: the text of a reset with no statement retired, made for
//   each reset as before, and the one text kept for every such reset now.
// - BM_PreparedCheck: a reset's list of the server's prepared statements
//   (twelve names, in an order other than the driver's) judged against the
//   driver's, name by name in a set as before, and by the cache now, which
//   keeps the last list it found right while its names stay.
// - BM_KeptBytesInTurn: a kept statement's row of a form's stored definition
//   (1,300 bytes of bytea and two texts) asked for as text, its bytea
//   decoded from hex as the driver read it before, and in the server's own
//   form as the driver asks for such rows now, in turn; each one's time and
//   CPU time.
// - BM_FewRowsInTurn: a kept statement's one row of twelve columns read row
//   by row (libpq's single-row mode), as the driver read every statement's
//   before, and whole, as it reads a statement's whose last rows were few
//   now, in turn; each one's time and CPU time.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/uHex.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlPool.h"
#include "platform/sql/PgStatementCache.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

// The reset as it was sent before.
constexpr const char* kResetBefore =
    "CLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; UNLISTEN *; SELECT pg_advisory_unlock_all(); "
    "DISCARD TEMP; DISCARD SEQUENCES; "
    "SELECT count(*) FILTER (WHERE from_sql), string_agg(name, ' ') FROM pg_prepared_statements";

// The reset as the driver sends it now: its statements and the check.
std::string ResetNow() {
  return std::string("CLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; UNLISTEN *; DISCARD TEMP; "
                     "DISCARD SEQUENCES; ") +
         kPreparedCheckSql;
}

struct PgLink {
  PGconn* conn = nullptr;
  ~PgLink() {
    if (conn) PQfinish(conn);
  }
};

// A libpq connection to the test server with ten statements prepared by the
// protocol, as a connection's kept statements are; null when it is absent.
std::unique_ptr<PgLink> Connected(benchmark::State& state) {
  const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
  if (!spec) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return nullptr;
  }
  const std::string port = std::to_string(spec->port);
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {spec->socket.empty() ? spec->host.c_str() : spec->socket.c_str(), port.c_str(),
                          spec->database.c_str(), spec->user.c_str(), spec->password.c_str(), nullptr};
  auto link = std::make_unique<PgLink>();
  link->conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(link->conn) != CONNECTION_OK) {
    state.SkipWithError(PQerrorMessage(link->conn));
    return nullptr;
  }
  for (int i = 0; i < 10; ++i) {
    const std::string name = "qv_s" + std::to_string(i);
    PQclear(PQprepare(link->conn, name.c_str(), ("select " + std::to_string(i)).c_str(), 0, nullptr));
  }
  return link;
}

// Sends `sql` and reads every answer as the driver's FinishReset does.
bool Reset(PGconn* conn, const std::string& sql, int checkColumns) {
  if (PQsendQuery(conn, sql.c_str()) != 1) return false;
  bool clean = true, checked = false;
  while (PGresult* res = PQgetResult(conn)) {
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK && PQntuples(res) == 1 && PQnfields(res) == checkColumns) {
      checked = std::string_view(PQgetvalue(res, 0, 0)) == "0";
    } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      clean = false;
    }
    PQclear(res);
  }
  return clean && checked;
}

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Runs `turn` (0 the way before, 1 the way now; false: it failed, with
// `why`) twice in each iteration and gives each way's time and CPU time as
// "<name>_us" and "<name>_cpu_us".
template <class Turn>
void InTurn(benchmark::State& state, const char* before, const char* now, const char* why, Turn turn) {
  double us[2] = {0, 0}, cpu[2] = {0, 0};
  for (auto _ : state) {
    for (int way = 0; way < 2; ++way) {
      const auto started = std::chrono::steady_clock::now();
      const double cpuFrom = ThreadCpuUs();
      if (!turn(way)) {
        state.SkipWithError(why);
        return;
      }
      us[way] += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
      cpu[way] += ThreadCpuUs() - cpuFrom;
    }
  }
  const auto average = benchmark::Counter::kAvgIterations;
  for (int way = 0; way < 2; ++way) {
    const std::string name = way == 0 ? before : now;
    state.counters[name + "_us"] = benchmark::Counter(us[way], average);
    state.counters[name + "_cpu_us"] = benchmark::Counter(cpu[way], average);
  }
}

// Both resets in turn in each iteration, so that both meet the same load:
// each one's time and this thread's CPU time, in microseconds.
void BM_ResetAnswerInTurn(benchmark::State& state) {
  const std::unique_ptr<PgLink> link = Connected(state);
  if (!link) return;
  const std::string before = kResetBefore, now = ResetNow();
  InTurn(state, "before", "now", "the reset failed",
         [&](int way) { return Reset(link->conn, way == 0 ? before : now, way == 0 ? 2 : 3); });
}
BENCHMARK(BM_ResetAnswerInTurn)->Unit(benchmark::kMicrosecond);

// The row's values as the driver stores them: each column's bytes, a bytea
// read as text decoded from its hex.
size_t StoreRow(PGresult* res, std::vector<std::string>& values) {
  const bool raw = PQfformat(res, 0) == 1;
  size_t bytes = 0;
  for (int c = 0; c < PQnfields(res); ++c) {
    const std::string_view text(PQgetvalue(res, 0, c), static_cast<size_t>(PQgetlength(res, 0, c)));
    if (!raw && PQftype(res, c) == 17 && text.starts_with("\\x")) {
      values[static_cast<size_t>(c)] = HexBytes(text.substr(2)).value_or("");
    } else {
      values[static_cast<size_t>(c)].assign(text);
    }
    bytes += values[static_cast<size_t>(c)].size();
  }
  return bytes;
}

void BM_KeptBytesInTurn(benchmark::State& state) {
  const std::unique_ptr<PgLink> link = Connected(state);
  if (!link) return;
  PQclear(PQexec(link->conn, "create temporary table qv_kept_bytes as select decode(repeat('3c6669656c64', 217), "
                             "'hex') as props, 'fdhdr:1,2' as qvfacts, md5('x') as qvdigest"));
  PQclear(PQprepare(link->conn, "qv_bytes", "select props, qvfacts, qvdigest from qv_kept_bytes", 0, nullptr));
  std::vector<std::string> values(3);
  InTurn(state, "text", "own_form", "the kept statement's row is not the one stored", [&](int way) {
    PGresult* res = PQexecPrepared(link->conn, "qv_bytes", 0, nullptr, nullptr, nullptr, way);
    const bool stored = PQresultStatus(res) == PGRES_TUPLES_OK && StoreRow(res, values) == 1302 + 9 + 32;
    PQclear(res);
    return stored;
  });
}
BENCHMARK(BM_KeptBytesInTurn)->Unit(benchmark::kMicrosecond);

// Reads the answer of the statement sent last, as the driver does: each
// result's values looked at; the rows it held.
int ReadAnswer(PGconn* conn) {
  int rows = 0;
  while (PGresult* res = PQgetResult(conn)) {
    for (int r = 0; r < PQntuples(res); ++r, ++rows)
      for (int c = 0; c < PQnfields(res); ++c) benchmark::DoNotOptimize(PQgetvalue(res, r, c));
    PQclear(res);
  }
  return rows;
}

void BM_FewRowsInTurn(benchmark::State& state) {
  const std::unique_ptr<PgLink> link = Connected(state);
  if (!link) return;
  std::string columns;
  for (int c = 0; c < 12; ++c) columns += (c ? ", '" : "'") + std::string(c + 3, 'v') + "' as c" + std::to_string(c);
  PQclear(PQprepare(link->conn, "qv_few", ("select " + columns + " where 1 = $1::integer").c_str(), 0, nullptr));
  const char* one[] = {"1"};
  InTurn(state, "row_by_row", "whole", "the kept statement did not answer its row", [&](int way) {
    return PQsendQueryPrepared(link->conn, "qv_few", 1, one, nullptr, nullptr, 0) == 1 &&
           (way == 1 || PQsetSingleRowMode(link->conn) == 1) && ReadAnswer(link->conn) == 1;
  });
}
BENCHMARK(BM_FewRowsInTurn)->Unit(benchmark::kMicrosecond);

void BM_ResetAnswer(benchmark::State& state) {
  const std::unique_ptr<PgLink> link = Connected(state);
  if (!link) return;
  const bool now = state.range(0) == 1;
  const std::string sql = now ? ResetNow() : std::string(kResetBefore);
  for (auto _ : state) {
    if (!Reset(link->conn, sql, now ? 3 : 2)) {
      state.SkipWithError("the reset failed");
      return;
    }
  }
  state.SetLabel(now ? "now" : "before");
}
BENCHMARK(BM_ResetAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ResetThroughTheDriver(benchmark::State& state) {
  const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
  if (!spec) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return;
  }
  std::unique_ptr<Connection> connection = CreateConnection(Engine::Postgres);
  connection->Connect(*spec);
  for (int i = 0; i < 10; ++i)
    connection->Query("select " + std::to_string(i) + " where 1 = :one", {{"one", ParamType::Number, "1"}});
  for (auto _ : state) {
    if (!connection->BeginReset() || !connection->FinishReset()) {
      state.SkipWithError("the reset failed");
      return;
    }
  }
}
BENCHMARK(BM_ResetThroughTheDriver)->Unit(benchmark::kMicrosecond);

// The key as it was made before.
void AddPartBefore(std::string& key, const std::string& part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

std::string KeyBefore(const ConnectionSpec& spec) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(spec.engine)));
  AddPartBefore(key, spec.host);
  AddPartBefore(key, std::to_string(spec.port));
  AddPartBefore(key, spec.socket);
  AddPartBefore(key, spec.database);
  AddPartBefore(key, spec.user);
  AddPartBefore(key, spec.password);
  AddPartBefore(key, spec.odbcConnection);
  AddPartBefore(key, spec.caseInsensitiveNames ? "1" : "0");
  for (const auto& [name, value] : spec.options) {
    AddPartBefore(key, name);
    AddPartBefore(key, value);
  }
  return key;
}

void BM_PoolKey(benchmark::State& state) {
  ConnectionSpec spec;
  spec.engine = Engine::Postgres;
  spec.host = "127.0.0.1";
  spec.port = 54321;
  spec.database = "qv_test_project_database";
  spec.user = "qv_service_user";
  spec.password = "a-password-of-some-length";
  spec.options["application_name"] = "qvhost_this";
  switch (state.range(0)) {
    case 0:
      for (auto _ : state) benchmark::DoNotOptimize(KeyBefore(spec));
      state.SetLabel("before");
      break;
    case 1:
      for (auto _ : state) benchmark::DoNotOptimize(ConnectionPool::KeyOf(spec));
      state.SetLabel("made");
      break;
    default:
      for (auto _ : state) benchmark::DoNotOptimize(ConnectionPool::KeptKeyOf(spec).data());
      state.SetLabel("kept");
  }
}
BENCHMARK(BM_PoolKey)->Arg(0)->Arg(1)->Arg(2);

void BM_ResetText(benchmark::State& state) {
  const bool now = state.range(0) == 1;
  static const std::string kept = ResetNow();
  const std::vector<std::string> retired;
  for (auto _ : state) {
    if (now) {
      benchmark::DoNotOptimize(kept.c_str());
    } else {
      std::string sql = "CLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; UNLISTEN *; DISCARD TEMP; "
                        "DISCARD SEQUENCES; ";
      for (const std::string& name : retired) sql += "DEALLOCATE " + name + "; ";
      sql += kPreparedCheckSql;
      benchmark::DoNotOptimize(sql.c_str());
    }
  }
  state.SetLabel(now ? "now" : "before");
}
BENCHMARK(BM_ResetText)->Arg(0)->Arg(1);

// The check of the server's names as it was made before: each name looked
// up in the set of those held.
bool PreparedAreBefore(const std::unordered_set<std::string>& held, std::string_view names) {
  size_t seen = 0;
  while (!names.empty()) {
    const size_t end = std::min(names.find(' '), names.size());
    if (end > 0) {
      if (!held.contains(std::string(names.substr(0, end)))) return false;
      ++seen;
    }
    names.remove_prefix(std::min(end + 1, names.size()));
  }
  return seen == held.size();
}

void BM_PreparedCheck(benchmark::State& state) {
  PgStatementCache cache;
  std::unordered_set<std::string> held;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    const std::string key = "select " + std::to_string(i);
    cache.Use(key, key, false);
    names.push_back(*cache.Use(key, key, false).name);
    cache.Prepared(key);
    held.insert(names.back());
  }
  std::reverse(names.begin(), names.end());
  std::string answer;
  for (const std::string& name : names) answer += (answer.empty() ? "" : " ") + name;
  const bool now = state.range(0) == 1;
  for (auto _ : state) {
    if (!(now ? cache.PreparedAre(answer) : PreparedAreBefore(held, answer))) {
      state.SkipWithError("the names did not match");
      return;
    }
  }
  state.SetLabel(now ? "now" : "before");
}
BENCHMARK(BM_PreparedCheck)->Arg(0)->Arg(1);

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
