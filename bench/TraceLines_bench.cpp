// What a call's trace lines cost while the call does not trace: a line of
// several parts joined and handed to the logger, which drops it (anchor, as
// the open and each statement did), beside the logger asked first and the
// line joined only when it would be written (as they do now); and the
// logger's check itself.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "foundation/uDoDebug.h"

namespace {

const std::string kProject = "demoproject";
const std::string kFolder = "/srv/quvex/services/demo";

// The open's lines and a statement's time line, as the code joined them.
void JoinedAlways(qv::TDoDebug& debug, int ms) {
  debug.Line("Connecting to project : " + kProject);
  debug.Line("Current Nexo DLL folder : " + kFolder);
  debug.Line("Connecting to project found : " + std::string("0"));
  debug.Msg("Time elapsed = " + std::to_string(ms));
}

void JoinedWhenTraced(qv::TDoDebug& debug, int ms) {
  auto parts = [&](const auto&... part) {
    if (!debug.Msg || debug.Quiet()) return;
    std::string line;
    ((line += part), ...);
    debug.Line(line);
  };
  parts("Connecting to project : ", kProject);
  parts("Current Nexo DLL folder : ", kFolder);
  parts("Connecting to project found : ", "0");
  if (!debug.Quiet()) debug.Msg("Time elapsed = " + std::to_string(ms));
}

void BM_QuietLines_JoinedAlwaysAnchor(benchmark::State& state) {
  qv::TDoDebug debug;
  int ms = 0;
  for (auto _ : state) {
    JoinedAlways(debug, ++ms);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuietLines_JoinedAlwaysAnchor);

void BM_QuietLines_JoinedWhenTraced(benchmark::State& state) {
  qv::TDoDebug debug;
  int ms = 0;
  for (auto _ : state) {
    JoinedWhenTraced(debug, ++ms);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuietLines_JoinedWhenTraced);

// The quiet logger's check alone, as every trace line of a call asks it;
// the anchor looks at the function's type for the logger's own writer, as
// the check did before.
void BM_QuietCheck(benchmark::State& state) {
  qv::TDoDebug debug;
  for (auto _ : state) benchmark::DoNotOptimize(debug.Quiet());
}
BENCHMARK(BM_QuietCheck);

struct TWriterAnchor {
  const void* self;
  void operator()(const std::string&) const {}
};

void BM_QuietCheck_TargetTypeAnchor(benchmark::State& state) {
  const bool active = false;
  std::function<void(const std::string&)> msg = TWriterAnchor{&active};
  benchmark::DoNotOptimize(msg);
  for (auto _ : state) {
    const TWriterAnchor* own = msg.target<TWriterAnchor>();
    benchmark::DoNotOptimize(!active && own && own->self == &active);
  }
}
BENCHMARK(BM_QuietCheck_TargetTypeAnchor);

}  // namespace

BENCHMARK_MAIN();
