// What the benchmarks on the PostgreSQL test server share: one fixture per
// program, made on first use once the server is there, and durations in
// milliseconds. Benchmarks run on one thread; the fixture is not shared.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "testsupport/TestEnv.h"

namespace qv::bench {

// The program's one `T`, or nullptr (the benchmark skipped) when the
// PostgreSQL test server is not running.
template <class T>
T* PgFixture(benchmark::State& state) {
  if (!qv::testing::PgServer()) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return nullptr;
  }
  static T fixture;
  return &fixture;
}

// A service-mode manager of the user admin in session "bench" on the project.
inline std::unique_ptr<TDBManager> ServiceManager(const qv::testing::ScratchProject& project) {
  std::unique_ptr<TDBManager> dbm = project.Manager(true, false);
  dbm->gf.IsService = true;
  dbm->gf.DoDebug.isservice = true;
  dbm->gf.username = "admin";
  dbm->gf.SessionId = "bench";
  return dbm;
}

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The time, and the database time inside it, between two trace lines of a
// call (each line matched by its start), summed over its windows.
struct TWindow {
  TWindow(TGeneralFunctions& g, std::string f, std::string t) : gf(g), from(std::move(f)), to(std::move(t)) {}
  TGeneralFunctions& gf;
  std::string from, to;
  double ms = 0, dbMs = 0;
  std::chrono::steady_clock::time_point begun;
  int dbAtStart = 0;
  void See(const std::string& line) {
    if (line.rfind(from, 0) == 0) {
      begun = std::chrono::steady_clock::now();
      dbAtStart = gf.dbtimetaken;
    } else if (line.rfind(to, 0) == 0) {
      ms += Ms(std::chrono::steady_clock::now() - begun);
      dbMs += gf.dbtimetaken - dbAtStart;
    }
  }
};

}  // namespace qv::bench
