// Reading 100,000 rows of 10 columns through each driver, next to the time
// the engine's own command-line client needs to fetch the same rows. The
// servers are those of scripts/test-servers; a driver whose server is absent
// is skipped with a message. Each engine's table is made once and dropped at exit.
// The BM_MariaDbBesideClient benchmarks run the MariaDB driver and the
// `mariadb` client in turn within each iteration (all rows; 1,000 one-row
// statements over a new connection) and give both wall and CPU times and the
// ratio of the wall times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

constexpr int kRows = 100000;

std::string CreateSql(Engine engine, const std::string& table) {
  const bool my = engine == Engine::MySql;
  return "create table " + table +
         " (id integer primary key, name varchar(40), amount numeric(12,2), qty integer, price " +
         (my ? "double" : "double precision") + ", created " + (my ? "datetime" : "timestamp") +
         ", day date, note text, flag boolean, code varchar(10))";
}

std::string FillSql(Engine engine, const std::string& table) {
  const std::string n = std::to_string(kRows);
  if (engine == Engine::MySql) {
    return "insert into " + table +
           " with recursive s(n) as (select 1 union all select n + 1 from s where n < " + n +
           ") select n, concat('name ', n), n * 1.25, n % 1000, n / 7, "
           "timestamp'2024-01-01 00:00:00' + interval n second, date'2024-01-01' + interval (n % 3000) day, "
           "concat('a longer note for row ', n), n % 2, concat('C', n % 97) from s";
  }
  return "insert into " + table +
         " select n, 'name ' || n, n * 1.25, n % 1000, n / 7.0, "
         "timestamp'2024-01-01' + n * interval '1 second', date'2024-01-01' + (n % 3000), "
         "'a longer note for row ' || n, n % 2 = 0, 'C' || (n % 97) from generate_series(1, " + n + ") n";
}

// One engine's connection and filled table, kept for all its benchmarks.
struct Table {
  ConnectionSpec spec;
  std::unique_ptr<Connection> db;
  std::string name;
  ~Table() {
    try {
      db->Execute("drop table if exists " + name);
    } catch (const SqlError&) {
    }
  }
};

// The engine's table, made on first use; nullptr (and `*why`) when its server is absent or fails.
Table* TableFor(Engine engine, std::string* why) {
  static std::map<Engine, std::unique_ptr<Table>> tables;
  auto found = tables.find(engine);
  if (found != tables.end()) return found->second.get();
  std::optional<ConnectionSpec> spec = TestServerSpec(engine);
  if (!spec) {
    *why = EngineLabel(engine) + " test server is not running; start it with scripts/test-servers";
    return nullptr;
  }
  auto table = std::make_unique<Table>();
  table->spec = *spec;
  table->name = "qv_bench_" + EngineLabel(engine) + "_" + std::to_string(getpid());
  for (char& c : table->name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  try {
    table->db = CreateConnection(engine);
    table->db->Connect(*spec);
    if (engine == Engine::MySql) table->db->Execute("set max_recursive_iterations = " + std::to_string(kRows));
    table->db->Execute(CreateSql(engine, table->name));
    table->db->Execute(FillSql(engine, table->name));
  } catch (const SqlError& e) {
    *why = EngineLabel(engine) + ": " + e.what();
    return nullptr;
  }
  return (tables[engine] = std::move(table)).get();
}

void BM_DriverQuery(benchmark::State& state, Engine engine) {
  std::string why;
  Table* table = TableFor(engine, &why);
  if (!table) return state.SkipWithError(why.c_str());
  const std::string sql = "select * from " + table->name;
  for (auto _ : state) {
    std::unique_ptr<Result> rows = table->db->Query(sql);
    if (rows->RecordCount() != kRows) return state.SkipWithError("wrong number of rows");
    benchmark::DoNotOptimize(rows->TextAt(kRows - 1, 9));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The MariaDB client's command running `sql`, its output dropped; the
// password goes through the client's environment.
std::string MariaDbCommand(const ConnectionSpec& s, const std::string& sql) {
  setenv("MYSQL_PWD", s.password.c_str(), 1);
  return "mariadb --no-defaults --quick --batch -h " + Quoted(s.host) + " -P " + std::to_string(s.port) +
         " -u " + Quoted(s.user) + " -D " + Quoted(s.database) + " -e " + Quoted(sql) + " > /dev/null";
}

// The engine's own client fetching the same rows; the password goes through
// the client's environment variable, not its command line.
void BM_ServerClient(benchmark::State& state, Engine engine) {
  std::string why;
  Table* table = TableFor(engine, &why);
  if (!table) return state.SkipWithError(why.c_str());
  const ConnectionSpec& s = table->spec;
  std::string command;
  if (engine == Engine::Postgres) {
    setenv("PGPASSWORD", s.password.c_str(), 1);
    command = "psql -X -q -h " + Quoted(s.host) + " -p " + std::to_string(s.port) + " -U " + Quoted(s.user) +
              " -d " + Quoted(s.database) + " -c " + Quoted("copy (select * from " + table->name + ") to stdout") +
              " > /dev/null";
  } else {
    command = MariaDbCommand(s, "select * from " + table->name);
  }
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    if (!child || pclose(child) != 0) return state.SkipWithError(("the client failed: " + command).c_str());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return Seconds(t);
}
double ChildrenCpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Wall and CPU time of the driver and of the client, summed over the iterations.
struct SideBySide {
  double driverWall = 0, driverCpu = 0, clientWall = 0, clientCpu = 0;

  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["driver_ms"] = driverWall * 1000 / n;
    state.counters["client_ms"] = clientWall * 1000 / n;
    state.counters["ratio"] = clientWall > 0 ? driverWall / clientWall : 0;
    state.counters["driver_cpu_ms"] = driverCpu * 1000 / n;
    state.counters["client_cpu_ms"] = clientCpu * 1000 / n;
  }
};

// Runs `driver` then the client's `command` once, adding their times to `times`;
// false when the client fails.
template <typename Driver>
bool RunBoth(Driver&& driver, const std::string& command, SideBySide* times) {
  double wall = WallSeconds(), cpu = ThreadCpuSeconds();
  driver();
  times->driverWall += WallSeconds() - wall;
  times->driverCpu += ThreadCpuSeconds() - cpu;
  wall = WallSeconds();
  cpu = ChildrenCpuSeconds();
  FILE* child = popen(command.c_str(), "r");
  const bool ran = child && pclose(child) == 0;
  times->clientWall += WallSeconds() - wall;
  times->clientCpu += ChildrenCpuSeconds() - cpu;
  return ran;
}

// The MariaDB driver and the `mariadb` client alternately in each iteration,
// so that both see the same load: every row of the table.
void BM_MariaDbBesideClientAllRows(benchmark::State& state) {
  std::string why;
  Table* table = TableFor(Engine::MySql, &why);
  if (!table) return state.SkipWithError(why.c_str());
  const std::string sql = "select * from " + table->name;
  const std::string command = MariaDbCommand(table->spec, sql);
  SideBySide times;
  bool wrong = false;
  for (auto _ : state) {
    auto driver = [&] {
      std::unique_ptr<Result> rows = table->db->Query(sql);
      wrong = wrong || rows->RecordCount() != kRows;
      benchmark::DoNotOptimize(rows->TextAt(kRows - 1, 9));
    };
    if (!RunBoth(driver, command, &times)) return state.SkipWithError(("the client failed: " + command).c_str());
    if (wrong) return state.SkipWithError("wrong number of rows");
  }
  times.Report(state);
}

// The same, for many one-row statements over one new connection each side.
constexpr int kSmallQueries = 1000;
void BM_MariaDbBesideClientSmallQueries(benchmark::State& state) {
  std::string why;
  Table* table = TableFor(Engine::MySql, &why);
  if (!table) return state.SkipWithError(why.c_str());
  std::vector<std::string> statements;
  std::string script;
  for (int i = 0; i < kSmallQueries; ++i) {
    statements.push_back("select * from " + table->name + " where id = " + std::to_string(1 + i * 97));
    script += statements.back() + ";";
  }
  const std::string command = MariaDbCommand(table->spec, script);
  SideBySide times;
  bool wrong = false;
  for (auto _ : state) {
    auto driver = [&] {
      std::unique_ptr<Connection> db = CreateConnection(Engine::MySql);
      db->Connect(table->spec);
      for (const std::string& sql : statements) {
        std::unique_ptr<Result> row = db->Query(sql);
        wrong = wrong || row->RecordCount() != 1;
      }
    };
    if (!RunBoth(driver, command, &times)) return state.SkipWithError(("the client failed: " + command).c_str());
    if (wrong) return state.SkipWithError("wrong number of rows");
  }
  times.Report(state);
}

BENCHMARK_CAPTURE(BM_DriverQuery, Postgres, Engine::Postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ServerClient, psql, Engine::Postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DriverQuery, MariaDB, Engine::MySql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ServerClient, mariadb, Engine::MySql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MariaDbBesideClientAllRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MariaDbBesideClientSmallQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DriverQuery, OdbcPostgres, Engine::Odbc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv::sql
