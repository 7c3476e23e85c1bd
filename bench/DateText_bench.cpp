// Reading a date-time text as a save reads each date field's value: the
// process format and the language's reading, a date alone and with a time.
#include <benchmark/benchmark.h>

#include "foundation/uDateTime.h"

namespace {

constexpr const char* kTexts[] = {"05/03/2024", "29/02/2024 13:45:07", "15/08/2024 10:30:05.250"};

void BM_TryStrToDateTime(benchmark::State& state) {
  const qv::TFormatSettings dmy;
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    qv::TDateTime value = 0;
    benchmark::DoNotOptimize(qv::TryStrToDateTime(text, dmy, &value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TryStrToDateTime)->Arg(0)->Arg(1);

void BM_TryTextToDateTime(benchmark::State& state) {
  const qv::TFormatSettings dmy;
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    qv::TDateTime value = 0;
    benchmark::DoNotOptimize(qv::TryTextToDateTime(text, dmy, value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TryTextToDateTime)->Arg(0)->Arg(2);

}  // namespace
