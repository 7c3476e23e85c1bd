// The host's upgrade run of an empty MariaDB project to 10.3.0.0 (NexoAction's
// registry, the shipped MySQL-family material): its time beside the database
// time of its statements, and how many statements failed (the steps of an
// empty project try statements on tables that are not there).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "testsupport/TestData.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgrade/uEmptyProject.h"
#include "upgraderun/uUpgradeRun.h"

namespace {

using namespace qv;

// Lives in a function-local static, so one scratch project and one start folder serve every
// iteration; the destructor body removes the folder before the members, the project among them,
// are destroyed.
struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("mariadb");
    startPath = std::filesystem::temp_directory_path() / qv::testing::UniqueName("qvupgbench");
    // The folder has to exist before the copy, which creates only the last level, QvpDefStructs,
    // beneath it.
    std::filesystem::create_directories(startPath);
    std::filesystem::copy(qv::testing::TestDataDir() + "/../QvpDefStructs",
                          startPath / "QvpDefStructs", std::filesystem::copy_options::recursive);
    settings.entry = project->Entry();
    settings.project = "proj";
    settings.startPath = startPath.string() + "/";
    settings.programVersion = "10.3.0.0";
  }
  ~Fixture() { std::filesystem::remove_all(startPath); }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::filesystem::path startPath;
  TUpgradeRunSettings settings;
};

void BM_UpgradeEmptyMariaDbProject(benchmark::State& state) {
  if (!qv::testing::MyServer()) {
    state.SkipWithError("MariaDB test server is not running; start it with scripts/test-servers");
    return;
  }
  // Built on first use and after the server check, so a skipped run creates neither project nor
  // folder.
  static Fixture f;
  SetThisDeliverable(TDeliverable::NexoAction);
  double totalMs = 0, dbMs = 0, failed = 0, statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each run upgrades the project it is given, so it is emptied again before every iteration,
    // with the timer paused to keep that out of the result.
    qv::testing::EmptyProject(*f.project);
    state.ResumeTiming();
    // A clock of its own, because own_ms needs a total from which the database time can be
    // subtracted.
    const auto start = std::chrono::steady_clock::now();
    const TUpgradeRunResult result = RunUpgrade(f.settings);
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    if (!result.completed) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    dbMs += result.dbMilliseconds;
    failed += result.failedStatements;
    statements += result.scriptStatements;
  }
  // Sums become means per run: 5 runs with totalMs 6000 and dbMs 4500 give db_ms 900 and own_ms
  // 300.
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
  state.counters["failed_statements"] = failed / n;
  state.counters["script_statements"] = statements / n;
}
// The count is fixed at five; otherwise the library would choose it from the timed part alone,
// blind to the paused emptying.
BENCHMARK(BM_UpgradeEmptyMariaDbProject)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
