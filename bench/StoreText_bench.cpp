// The store's small text conversions beside what they did before: reading a
// value index's position (std::stoul and std::strtoul, the anchors) and
// writing a stamp's date and time (the joined pattern built as a text of its
// own, the anchor).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "transaction/uStoreText.h"

namespace {

const std::vector<std::string>& Positions() {
  static const std::vector<std::string> positions = [] {
    std::vector<std::string> p;
    for (size_t i = 0; i < 64; ++i) p.push_back(std::to_string(i * 7));
    return p;
  }();
  return positions;
}

// Each position of the list read by `read`.
template <class Read>
void ReadPositions(benchmark::State& state, Read read) {
  for (auto _ : state)
    for (const std::string& p : Positions()) benchmark::DoNotOptimize(read(p));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Positions().size()));
}

void BM_PositionStoulAnchor(benchmark::State& state) {
  ReadPositions(state, [](const std::string& p) { return std::stoul(p); });
}
BENCHMARK(BM_PositionStoulAnchor);

void BM_IndexedPosition(benchmark::State& state) { ReadPositions(state, &qv::IndexedPosition); }
BENCHMARK(BM_IndexedPosition);

void BM_PositionStrtoulAnchor(benchmark::State& state) {
  ReadPositions(state, [](const std::string& p) { return std::strtoul(p.c_str(), nullptr, 10); });
}
BENCHMARK(BM_PositionStrtoulAnchor);

void BM_ScannedPosition(benchmark::State& state) { ReadPositions(state, &qv::ScannedPosition); }
BENCHMARK(BM_ScannedPosition);

const qv::TDateTime kStamp = qv::EncodeDateTime(2024, 3, 5, 10, 11, 12);

void BM_StampTextJoinedAnchor(benchmark::State& state) {
  const qv::TFormatSettings format;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        qv::FormatDateTime(format.ShortDateFormat + " " + format.LongTimeFormat, kStamp, format));
}
BENCHMARK(BM_StampTextJoinedAnchor);

void BM_ProcessDateTimeText(benchmark::State& state) {
  const qv::TFormatSettings format;
  for (auto _ : state) benchmark::DoNotOptimize(qv::ProcessDateTimeText(kStamp, format));
}
BENCHMARK(BM_ProcessDateTimeText);

}  // namespace
