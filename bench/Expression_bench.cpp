// The expression engine: a 200-line script run end to end, and a prepared
// 10-operand expression evaluated 10,000 times.
#include <benchmark/benchmark.h>

#include <string>

#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace {

qv::TStringList MakeScript() {
  qv::TStringList lines;
  lines.Add("total := 0");
  lines.Add("i := 0");
  for (int n = 0; lines.Count() < 200; ++n) {
    const std::string k = std::to_string(n);
    lines.Add("// line group " + k);
    lines.Add("a" + k + " := " + k + " * 3 + 1");
    lines.Add("if a" + k + " > 50");
    lines.Add("  s" + k + " := Upper({item}) + Str(a" + k + ")");
    lines.Add("else");
    lines.Add("  s" + k + " := SubStr({abcdef}, 2, 3)");
    lines.Add("end");
    lines.Add("total := total + Round(a" + k + " / 7, 2)");
  }
  return lines;
}

void BM_Script200Lines(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TStringList script = MakeScript();
  for (auto _ : state) {
    qv::TEVAL ev(nullptr, gf);
    ev.EvalExps(&script);
    benchmark::DoNotOptimize(ev.GetVarValue("total"));
  }
}
BENCHMARK(BM_Script200Lines);

void BM_Prepared10Operands(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TEVAL ev(nullptr, gf);
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  int idx[10];
  for (int n = 0; n < 10; ++n) idx[n] = ev.RegisterVar(names[n], 'n', std::to_string(n + 1));
  const int handle = ev.Prepare("a + b * c - d / e + f * g - h + i * j");
  for (auto _ : state) {
    for (int run = 0; run < 10000; ++run) {
      ev.SetVarValue(idx[0], 'n', run % 2 ? "1.5" : "2");
      ev.EvalPrepared(handle);
    }
    benchmark::DoNotOptimize(ev.Value);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Prepared10Operands)->Unit(benchmark::kMillisecond);

}  // namespace
