// A load action's script lines evaluated again and again, their texts' pieces
// kept by the thread, beside the same lines each time in one of 2,048
// variants, so that every evaluation splits its text anew as every one did
// before the pieces were kept (the anchor also pays the kept lines' misses).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

std::vector<std::string> Lines(int variants) {
  std::vector<std::string> lines;
  for (int i = 0; i < variants; ++i)
    lines.push_back("IIF(total > " + std::to_string(i % 10) + ", Upper({over}) + name, Lower(name)) + {" +
                    std::to_string(i) + "}");
  return lines;
}

void EvaluateLines(benchmark::State& state, int variants) {
  TGeneralFunctions gf;
  TEVAL ev{nullptr, gf};
  ev.RegisterVar("total", 'n', "12");
  ev.RegisterVar("name", 'c', "Ann");
  const std::vector<std::string> lines = Lines(variants);
  size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      ev.Evaluate(lines[next]);
      benchmark::DoNotOptimize(ev.Value);
      if (++next == lines.size()) next = 0;
    }
  }
}

void BM_ScriptLinesKept(benchmark::State& state) { EvaluateLines(state, 100); }
BENCHMARK(BM_ScriptLinesKept)->Unit(benchmark::kMicrosecond);

void BM_ScriptLinesSplitEachTimeAnchor(benchmark::State& state) { EvaluateLines(state, 2048); }
BENCHMARK(BM_ScriptLinesSplitEachTimeAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv
