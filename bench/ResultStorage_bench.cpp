// What storing a statement's rows and binding its values cost the driver,
// on results of 1, 10 and 1000 rows of 3 and 40 columns, one value in
// seven null, as the drivers append them:
// - BM_RowsStored: into a result that keeps its first block in itself,
//   marks nulls in words made only up to the last null, and makes the
//   first block's room for as many values and bytes as the statement's
//   last result took, as the result stores them now, beside
//   BM_RowsStoredBlockListAnchor, the result as it was: a list of blocks
//   made for the first, a null flag pushed for every value, the first
//   block's bytes guessed from its values alone;
// - BM_ValuesBound: five values found by name into room on the stack, as
//   the PostgreSQL driver binds them now, beside BM_ValuesBoundListAnchor,
//   into a list made for each statement, as it bound them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlResult.h"

namespace qv::sql {
namespace {

// The result's storage as it was, its appending and reading.
class TBlockListResult {
 public:
  explicit TBlockListResult(std::shared_ptr<std::vector<Column>> columns)
      : columns_(std::move(columns)), width_(columns_->size()) {}
  void Reserve(size_t rows) {
    const size_t wanted = rows * width_;
    if (blocks_.empty()) {
      firstRoom_ = std::min(wanted, kBlockValues);
    } else if (Block& last = blocks_.back(); last.ends.capacity() < kBlockValues * 2) {
      last.ends.reserve(std::min(last.count + wanted, kBlockValues) * 2);
    }
    nulls_.reserve(nulls_.size() + wanted);
  }
  void Expect(size_t, size_t) {}
  void AppendValue(std::string_view value) {
    Block& block = Room();
    block.bytes.append(value);
    block.PushEnd(block.bytes.size());
    nulls_.push_back(false);
  }
  void AppendNull() {
    Block& block = Room();
    block.PushEnd(block.bytes.size());
    nulls_.push_back(true);
  }
  bool IsNullAt(size_t row, size_t column) const { return nulls_.at(row * width_ + column); }
  std::string_view ViewAt(size_t row, size_t column) const {
    const size_t index = row * width_ + column;
    const Block& block = blocks_[index >> kBlockShift];
    const size_t at = index & (kBlockValues - 1);
    const size_t begin = at == 0 ? 0 : block.EndAt(at - 1);
    return std::string_view(block.bytes).substr(begin, block.EndAt(at) - begin);
  }

 private:
  static constexpr size_t kBlockShift = 11, kBlockValues = size_t{1} << kBlockShift;
  static constexpr size_t kGuessedValueBytes = 16, kMostGuessedBytes = 1000;
  // The rows here stay below 64 KiB a block: two-byte ends only.
  struct Block {
    std::string bytes;
    std::vector<unsigned char> ends;
    size_t count = 0;
    void PushEnd(size_t end) {
      const uint16_t v = static_cast<uint16_t>(end);
      unsigned char two[2];
      std::memcpy(two, &v, 2);
      ends.push_back(two[0]);
      ends.push_back(two[1]);
      ++count;
    }
    size_t EndAt(size_t i) const {
      uint16_t v;
      std::memcpy(&v, &ends[i * 2], 2);
      return v;
    }
  };
  Block& Room() {
    if (blocks_.empty() || blocks_.back().count == kBlockValues) NewBlock();
    return blocks_.back();
  }
  void NewBlock() {
    const size_t values = std::min(blocks_.empty() ? std::max<size_t>(firstRoom_ ? firstRoom_ : width_, 1) : kBlockValues,
                                   kBlockValues);
    const size_t bytes = blocks_.empty() ? std::min(values * kGuessedValueBytes, kMostGuessedBytes)
                                         : blocks_.back().bytes.size() + blocks_.back().bytes.size() / 8;
    Block& block = blocks_.emplace_back();
    block.ends.reserve(values * 2);
    block.bytes.reserve(bytes);
  }
  std::shared_ptr<std::vector<Column>> columns_;
  size_t width_;
  std::vector<Block> blocks_;
  std::vector<bool> nulls_;
  size_t firstRoom_ = 0;
};

// Values of 1 to 20 bytes, a null one in seven, as a statement's rows are.
struct TRows {
  std::vector<std::string> values;
  std::vector<bool> nulls;
  size_t bytes = 0;
  TRows(size_t rows, size_t columns) {
    for (size_t i = 0; i < rows * columns; ++i) {
      nulls.push_back(i % 7 == 3);
      values.push_back(nulls.back() ? std::string() : std::string(1 + (i * 13) % 20, static_cast<char>('a' + i % 26)));
      bytes += values.back().size();
    }
  }
};

// Rows as the driver stores them: a new result each time, room made for a
// whole result of more than one row, the statement's last figures
// expected, and the result read once. Not inlined, so that a profile
// (callgrind) counts the instructions of one result as this call's.
template <class Stored>
__attribute__((noinline)) void StoreOnce(const TRows& given, size_t rows, size_t columns,
                                         const std::shared_ptr<std::vector<Column>>& shared) {
  auto out = std::make_unique<Stored>(shared);
  out->Expect(given.values.size(), given.bytes);
  if (rows > 1) out->Reserve(rows);
  for (size_t i = 0; i < given.values.size(); ++i) {
    if (given.nulls[i]) out->AppendNull();
    else out->AppendValue(given.values[i]);
  }
  benchmark::DoNotOptimize(out->ViewAt(rows - 1, columns - 1));
  benchmark::DoNotOptimize(out->IsNullAt(0, columns - 1));
}

template <class Stored>
void RowsStored(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0)), columns = static_cast<size_t>(state.range(1));
  const TRows given(rows, columns);
  auto shared = std::make_shared<std::vector<Column>>(columns);
  for (auto _ : state) StoreOnce<Stored>(given, rows, columns, shared);
}

void BM_RowsStoredBlockListAnchor(benchmark::State& state) { RowsStored<TBlockListResult>(state); }
BENCHMARK(BM_RowsStoredBlockListAnchor)->ArgsProduct({{1, 10, 1000}, {3, 40}});

void BM_RowsStored(benchmark::State& state) { RowsStored<Result>(state); }
BENCHMARK(BM_RowsStored)->ArgsProduct({{1, 10, 1000}, {3, 40}});

const Params& BoundParams() {
  static const Params params = {{"docno", ParamType::Text, "A-1"},
                                {"recid", ParamType::Number, "1000000000001"},
                                {"user", ParamType::Text, "admin"},
                                {"stamp", ParamType::DateTime, "2024-03-05 10:11:12"},
                                {"flag", ParamType::Number, "1"}};
  return params;
}
const std::vector<std::string> kOrder = {"recid", "docno", "user", "flag", "stamp"};

__attribute__((noinline)) void BindIntoList() {
  const std::vector<const Param*> values = BindByName(std::string(), kOrder, BoundParams(), true).values;
  benchmark::DoNotOptimize(values.data());
}

__attribute__((noinline)) void BindInPlace() {
  const Param* values[8];
  BindValuesByName(kOrder, BoundParams(), true, values);
  benchmark::DoNotOptimize(values);
}

void BM_ValuesBoundListAnchor(benchmark::State& state) {
  for (auto _ : state) BindIntoList();
}
BENCHMARK(BM_ValuesBoundListAnchor);

void BM_ValuesBound(benchmark::State& state) {
  for (auto _ : state) BindInPlace();
}
BENCHMARK(BM_ValuesBound);

}  // namespace
}  // namespace qv::sql
