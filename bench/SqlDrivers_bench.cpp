// Reading 100,000 rows of 10 columns through each driver beside the engine's
// own command-line client fetching the same rows (psql's COPY for
// PostgreSQL, also through ODBC; the `mariadb` client). The servers are those
// of scripts/test-servers; a driver whose server is absent is skipped with a
// message. Each engine's table is made once and dropped at exit.
// Every benchmark runs the driver and its client in turn within each
// iteration, so that both see the same load, and gives both wall and CPU
// times and the ratio of the wall times:
// - BM_DriverBesideClient: the driver in this process, all rows;
// - BM_DriverProcessBesideClient: the driver in a process of its own that
//   connects, reads all rows and ends (this program run with --read-all), as
//   the client does, with each process's peak memory and page faults, and the
//   peak memory of the client buffering all rows itself;
// - BM_MariaDbBesideClientSmallQueries: 1,000 one-row statements over a new
//   connection.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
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

// A child process's use of the machine.
struct ProcessUse {
  double wallMs = 0, cpuMs = 0, peakMb = 0;
  long faults = 0;  // minor page faults: memory touched for the first time
};

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Runs `argv` (found on PATH) with its output dropped and waits for it; its
// use in `use`. False when it cannot start or does not end with status 0.
// Passwords reach the clients through their environment variables.
bool Spawn(const std::vector<std::string>& argv, ProcessUse* use) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const double started = WallSeconds();
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) != pid) return false;
  use->wallMs = (WallSeconds() - started) * 1000;
  use->cpuMs = (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  use->peakMb = static_cast<double>(r.ru_maxrss) / 1024;  // KiB on Linux
  use->faults = r.ru_minflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's own path, for running it as a helper or as the driver's process.
std::string ThisProgram() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// Spawn through this program run with --measure: a child's peak memory
// counts the memory of the process that started it (Linux keeps the larger
// of the two across exec), so the benchmark, which holds results of its
// own, lets a small process of its own start the one measured.
bool RunProcess(const std::vector<std::string>& argv, ProcessUse* use) {
  int out[2];
  if (pipe(out) != 0) return false;
  std::vector<std::string> helper = {ThisProgram(), "--measure"};
  helper.insert(helper.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : helper) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (failed != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return std::sscanf(text.c_str(), "%lf %lf %lf %ld", &use->wallMs, &use->cpuMs, &use->peakMb, &use->faults) == 4;
}

// The helper: runs argv and writes its use on standard output; 1 when it failed.
int Measure(int argc, char** argv) {
  ProcessUse use;
  if (!Spawn(std::vector<std::string>(argv, argv + argc), &use)) return 1;
  std::printf("%.3f %.3f %.3f %ld\n", use.wallMs, use.cpuMs, use.peakMb, use.faults);
  return 0;
}

// The engine's own client reading every row of `table`: streamed, as psql's
// COPY and `mariadb --quick` do, or buffered whole before it is written (as
// the driver does), for the memory that takes. ODBC's client is psql, on the
// same server.
std::vector<std::string> ClientCommand(Engine engine, const ConnectionSpec& spec, const std::string& table,
                                       bool buffered = false) {
  if (engine == Engine::MySql) {
    setenv("MYSQL_PWD", spec.password.c_str(), 1);
    std::vector<std::string> argv = {"mariadb", "--no-defaults", "--batch", "-h", spec.host,
                                     "-P", std::to_string(spec.port), "-u", spec.user, "-D", spec.database,
                                     "-e", "select * from " + table};
    if (!buffered) argv.insert(argv.begin() + 2, "--quick");
    return argv;
  }
  const std::optional<ConnectionSpec> pg = engine == Engine::Postgres ? spec : TestServerSpec(Engine::Postgres);
  if (!pg) return {};
  setenv("PGPASSWORD", pg->password.c_str(), 1);
  const std::string sql = buffered ? "select * from " + table : "copy (select * from " + table + ") to stdout";
  return {"psql", "-X", "-q", "-h", pg->host, "-p", std::to_string(pg->port), "-U", pg->user, "-d", pg->database,
          "-c", sql};
}

// Wall and CPU time of the driver and of the client, summed over the
// iterations, and the largest peak memory and fault count of each side's
// processes.
struct SideBySide {
  double driverWall = 0, driverCpu = 0, clientWall = 0, clientCpu = 0;
  ProcessUse driverProcess, clientProcess;

  void AddClient(const ProcessUse& use) {
    clientWall += use.wallMs / 1000;
    clientCpu += use.cpuMs / 1000;
    Keep(use, &clientProcess);
  }
  void AddDriverProcess(const ProcessUse& use) {
    driverWall += use.wallMs / 1000;
    driverCpu += use.cpuMs / 1000;
    Keep(use, &driverProcess);
  }
  static void Keep(const ProcessUse& use, ProcessUse* most) {
    most->peakMb = std::max(most->peakMb, use.peakMb);
    most->faults = std::max(most->faults, use.faults);
  }

  void Report(benchmark::State& state, bool processes) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["driver_ms"] = driverWall * 1000 / n;
    state.counters["client_ms"] = clientWall * 1000 / n;
    state.counters["ratio"] = clientWall > 0 ? driverWall / clientWall : 0;
    state.counters["driver_cpu_ms"] = driverCpu * 1000 / n;
    state.counters["client_cpu_ms"] = clientCpu * 1000 / n;
    if (processes) {
      state.counters["driver_peak_mb"] = driverProcess.peakMb;
      state.counters["driver_faults"] = static_cast<double>(driverProcess.faults);
    }
    state.counters["client_peak_mb"] = clientProcess.peakMb;
    state.counters["client_faults"] = static_cast<double>(clientProcess.faults);
  }
};

// The driver in this process reading every row, then the client; in turn in
// each iteration.
void BM_DriverBesideClient(benchmark::State& state, Engine engine) {
  std::string why;
  Table* table = TableFor(engine, &why);
  if (!table) return state.SkipWithError(why.c_str());
  const std::string sql = "select * from " + table->name;
  const std::vector<std::string> client = ClientCommand(engine, table->spec, table->name);
  if (client.empty()) return state.SkipWithError("the client's server is not running");
  SideBySide times;
  for (auto _ : state) {
    const double wall = WallSeconds(), cpu = ThreadCpuSeconds();
    {
      std::unique_ptr<Result> rows = table->db->Query(sql);
      if (rows->RecordCount() != kRows) return state.SkipWithError("wrong number of rows");
      benchmark::DoNotOptimize(rows->TextAt(kRows - 1, 9));
    }
    times.driverWall += WallSeconds() - wall;
    times.driverCpu += ThreadCpuSeconds() - cpu;
    ProcessUse use;
    if (!RunProcess(client, &use)) return state.SkipWithError(("the client failed: " + client[0]).c_str());
    times.AddClient(use);
  }
  times.Report(state, false);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The driver in a process of its own (connect, read every row, end), then
// the client; in turn in each iteration. The client buffering every row runs
// once, for its peak memory (client_buffered_peak_mb).
void BM_DriverProcessBesideClient(benchmark::State& state, Engine engine) {
  std::string why;
  Table* table = TableFor(engine, &why);
  if (!table) return state.SkipWithError(why.c_str());
  const std::vector<std::string> driver = {ThisProgram(), "--read-all", EngineLabel(engine), table->name};
  const std::vector<std::string> client = ClientCommand(engine, table->spec, table->name);
  ProcessUse buffered;
  if (!RunProcess(ClientCommand(engine, table->spec, table->name, true), &buffered))
    return state.SkipWithError("the buffering client failed");
  SideBySide times;
  for (auto _ : state) {
    ProcessUse use;
    if (!RunProcess(driver, &use)) return state.SkipWithError("the driver's process failed");
    times.AddDriverProcess(use);
    if (!RunProcess(client, &use)) return state.SkipWithError(("the client failed: " + client[0]).c_str());
    times.AddClient(use);
  }
  times.Report(state, true);
  state.counters["client_buffered_peak_mb"] = buffered.peakMb;
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The driver's process: reads every row of `table` on the test server of
// the engine labelled `label` and ends; 0 when all rows came.
int ReadAll(const std::string& label, const std::string& table) {
  for (Engine engine : {Engine::Postgres, Engine::MySql, Engine::Odbc}) {
    if (EngineLabel(engine) != label) continue;
    const std::optional<ConnectionSpec> spec = TestServerSpec(engine);
    if (!spec) return 2;
    try {
      std::unique_ptr<Connection> db = CreateConnection(engine);
      db->Connect(*spec);
      std::unique_ptr<Result> rows = db->Query("select * from " + table);
      return rows->RecordCount() == kRows && !rows->TextAt(kRows - 1, 9).empty() ? 0 : 3;
    } catch (const SqlError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 2;
    }
  }
  return 2;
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
  std::vector<std::string> client = ClientCommand(Engine::MySql, table->spec, table->name);
  client.back() = script;
  SideBySide times;
  bool wrong = false;
  for (auto _ : state) {
    const double wall = WallSeconds(), cpu = ThreadCpuSeconds();
    {
      std::unique_ptr<Connection> db = CreateConnection(Engine::MySql);
      db->Connect(table->spec);
      for (const std::string& sql : statements) {
        std::unique_ptr<Result> row = db->Query(sql);
        wrong = wrong || row->RecordCount() != 1;
      }
    }
    times.driverWall += WallSeconds() - wall;
    times.driverCpu += ThreadCpuSeconds() - cpu;
    if (wrong) return state.SkipWithError("wrong number of rows");
    ProcessUse use;
    if (!RunProcess(client, &use)) return state.SkipWithError("the client failed: mariadb");
    times.AddClient(use);
  }
  times.Report(state, false);
}

BENCHMARK_CAPTURE(BM_DriverBesideClient, Postgres, Engine::Postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DriverProcessBesideClient, Postgres, Engine::Postgres)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DriverBesideClient, MariaDB, Engine::MySql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DriverProcessBesideClient, MariaDB, Engine::MySql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MariaDbBesideClientSmallQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DriverBesideClient, OdbcPostgres, Engine::Odbc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv::sql

// With --read-all ENGINE TABLE the program is the driver's process of
// BM_DriverProcessBesideClient, with --measure COMMAND... the helper that runs
// a measured process; otherwise it runs the benchmarks.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--read-all") return qv::sql::ReadAll(argv[2], argv[3]);
  if (argc > 2 && std::string(argv[1]) == "--measure") return qv::sql::Measure(argc - 2, argv + 2);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
