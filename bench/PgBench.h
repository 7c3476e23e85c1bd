// What the benchmarks on the PostgreSQL test server share: one fixture per
// program, made on first use once the server is there, and durations in
// milliseconds. Benchmarks run on one thread; the fixture is not shared.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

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

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace qv::bench
