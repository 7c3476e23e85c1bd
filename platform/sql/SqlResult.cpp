#include "platform/sql/SqlResult.h"

#include <algorithm>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/uStrUtils.h"

namespace qv::sql {

namespace {

// The first and last bytes of a name that is not empty, folded.
uint64_t FoldedEnds(std::string_view name) {
  const auto folded = [](char c) { return uint64_t{static_cast<unsigned char>(c) & ~0x20u}; };
  return folded(name.front()) << 8 | folded(name.back());
}

// A first test of two names, for ColumnIndex's pass over a result's names:
// names whose words differ are not SameText, as their lengths differ or
// their first or last bytes differ other than as a letter's two cases do.
uint64_t NameWord(std::string_view name) { return name.empty() ? 0 : uint64_t{name.size()} << 16 | FoldedEnds(name); }

// The slot a word's probe starts at, of `mask + 1` slots.
size_t HomeSlot(uint64_t word, size_t mask) { return static_cast<size_t>((word * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

const std::vector<Column>& Result::Columns() const {
  static const std::vector<Column> none;
  return columns_ ? *columns_ : none;
}

ColumnNames::ColumnNames(const std::vector<Column>& columns) : count_(columns.size()) {
  if (columns.empty()) return;
  size_t size = 8;
  while (size < 2 * columns.size()) size *= 2;
  slots_.resize(size);
  const size_t mask = size - 1;
  // Placed in column order, the columns of one word lie along its probe in
  // that order: the first found that is SameText is the first column so named.
  for (size_t i = 0; i < columns.size(); ++i) {
    const uint64_t word = NameWord(columns[i].name);
    size_t s = HomeSlot(word, mask);
    while (slots_[s].index != 0) s = (s + 1) & mask;
    slots_[s] = {word, static_cast<uint32_t>(i + 1)};
  }
}

int ColumnNames::IndexOf(const std::vector<Column>& columns, std::string_view name) const {
  if (slots_.empty()) return -1;
  const uint64_t word = NameWord(name);
  const size_t mask = slots_.size() - 1;
  for (size_t s = HomeSlot(word, mask);; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.index == 0) return -1;
    if (slot.word == word && SameText(columns[slot.index - 1].name, name)) return static_cast<int>(slot.index - 1);
  }
}

int Result::ColumnIndex(std::string_view name) const {
  if (!columns_) return -1;
  if (names_) return names_->IndexOf(*columns_, name);
  // Asked for every field a record loads: names of another length or ends are passed over at once.
  const uint64_t ends = name.empty() ? 0 : FoldedEnds(name);
  for (size_t i = 0; i < columns_->size(); ++i) {
    const std::string& c = (*columns_)[i].name;
    if (c.size() == name.size() && (c.empty() || FoldedEnds(c) == ends) && SameText(c, name))
      return static_cast<int>(i);
  }
  return -1;
}

void Result::AddColumn(Column column) {
  // Columns another holds stay as they are: this result takes a copy of its own.
  if (!columns_ || columns_.use_count() > 1)
    columns_ = std::make_shared<std::vector<Column>>(columns_ ? *columns_ : std::vector<Column>());
  columns_->push_back(std::move(column));
  width_ = columns_->size();
  names_.reset();
}

size_t Result::RecordCount() const {
  return width_ == 0 ? 0 : values_ / width_;
}

bool Result::IsNullAt(size_t row, size_t column) const {
  const size_t index = row * width_ + column;
  if (index >= values_) throw std::out_of_range("row index out of range");
  if (held_) return held_->IsNullAt(row, column);
  const size_t word = index >> 6;
  return word < nulls_.size() && (nulls_[word] >> (index & 63) & 1) != 0;
}

void Result::MarkNull(size_t index) {
  const size_t word = index >> 6;
  // The words up to a null are made at once, those of the values before it
  // all clear, and with them those of the first block's room.
  if (word >= nulls_.size()) nulls_.resize(std::max(word + 1, (firstRoom_ + 63) >> 6));
  nulls_[word] |= uint64_t{1} << (index & 63);
}

std::string_view Result::ViewAt(size_t row, size_t column) const {
  if (column >= width_) throw SqlError("column index out of range");
  const size_t index = row * width_ + column;
  if (index >= values_) throw std::out_of_range("row index out of range");
  if (held_) return held_->ViewAt(row, column);
  if ((index >> kBlockShift) < releasedBlocks_)
    throw SqlError("row " + std::to_string(row + 1) + " of the result was released by a one-pass reader");
  const Block& block = BlockAt(index >> kBlockShift);
  const size_t at = index & (kBlockValues - 1);
  const size_t begin = at == 0 ? 0 : block.EndAt(at - 1);
  return std::string_view(block.bytes).substr(begin, block.EndAt(at) - begin);
}

void Result::Block::PushWideEnd(size_t end) {
  if (width < 8 && end >> (8 * width)) Widen(end);
  ends.resize(ends.size() + width);
  Put(count++, end);
}

void Result::Block::Widen(size_t end) {
  std::vector<size_t> old(count);
  for (size_t i = 0; i < count; ++i) old[i] = EndAt(i);
  const size_t room = ends.capacity() / width;  // values the block was made for
  while (width < 8 && end >> (8 * width)) width *= 2;
  ends.clear();
  ends.reserve(std::max(room, count + 1) * width);
  ends.resize(count * width);
  for (size_t i = 0; i < count; ++i) Put(i, old[i]);
}

void Result::Hold(std::shared_ptr<const HeldValues> values, size_t rows) {
  if (values_ != 0 || held_) throw SqlError("values are held only by a result without any");
  if (rows * width_ > kMostHeldValues) throw SqlError("too many values to hold");
  held_ = std::move(values);
  values_ = rows * width_;
}

void Result::CopyHeld() {
  const std::shared_ptr<const HeldValues> held = std::move(held_);
  const size_t rows = RecordCount();
  values_ = 0;
  Reserve(rows);
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < width_; ++c) {
      if (held->IsNullAt(r, c)) AppendNull();
      else AppendValue(held->ViewAt(r, c));
    }
  }
}

Result::Block& Result::NewBlock() {
  // A result of held values has no blocks: the next value goes after them.
  if (held_) {
    CopyHeld();
    return Room();
  }
  const bool first = more_.empty() && first_.count == 0;
  // A small result stays small; a block after a full one expects as many
  // bytes as that one took.
  const size_t values = first ? std::min(std::max<size_t>(firstRoom_ ? firstRoom_ : width_, 1), kBlockValues)
                              : kBlockValues;
  if (!first) {
    const Block& full = more_.empty() ? first_ : more_.back();
    const size_t bytes = full.bytes.size() + full.bytes.size() / 8;
    Block& block = more_.emplace_back();
    block.ends.reserve(values * block.width);
    block.bytes.reserve(bytes);
    return block;
  }
  // The first block's bytes are those the statement's last result took, or
  // guessed from its values, so that a small result's few values do not
  // grow their room two or three times. Never fewer than a short string
  // holds in itself: the bytes stay where they are when the result moves.
  const size_t bytes = firstBytes_ ? firstBytes_ : std::min(values * kGuessedValueBytes, kMostGuessedBytes);
  first_.ends.reserve(values * first_.width);
  first_.bytes.reserve(std::max(bytes, kGuessedValueBytes));
  return first_;
}

void Result::Reserve(size_t rows) {
  const size_t wanted = rows * width_;
  if (BlockCount() == 0) {
    firstRoom_ = std::min(wanted, kBlockValues);
  } else if (Block& last = more_.empty() ? first_ : more_.back(); last.ends.capacity() < kBlockValues * last.width) {
    last.ends.reserve(std::min(last.count + wanted, kBlockValues) * last.width);
  }
}

void Result::Expect(size_t values, size_t bytes) {
  if (BlockCount() != 0 || values == 0) return;
  if (firstRoom_ == 0) firstRoom_ = std::min(values, kBlockValues);
  // The first block's share of the bytes, of a result larger than a block.
  const size_t share = values <= kBlockValues ? bytes : bytes / values * kBlockValues;
  firstBytes_ = std::min(share, kMostExpectedBytes);
}

void Result::ReleaseRowsBefore(size_t row) {
  const size_t values = std::min(row, RecordCount()) * width_;
  // The last block is never freed: it may still grow.
  const size_t blocks = BlockCount();
  const size_t whole = std::min(values >> kBlockShift, blocks == 0 ? 0 : blocks - 1);
  if (whole <= releasedBlocks_) return;
  for (; releasedBlocks_ < whole; ++releasedBlocks_) {
    Block& block = BlockAt(releasedBlocks_);
    untrimmed_ += block.bytes.capacity() + block.ends.capacity();
    // Swapped, not assigned: a string assigned an empty one keeps its room.
    std::string().swap(block.bytes);
    std::vector<unsigned char>().swap(block.ends);
  }
  // The blocks lie among other small allocations, which the allocator keeps
  // as its own free room: without handing the pages back, the process would
  // hold the freed values until the result is gone.
  constexpr size_t kTrimEvery = size_t{1} << 20;
  if (untrimmed_ >= kTrimEvery) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    untrimmed_ = 0;
  }
}

void Result::AddRow(std::vector<std::string> values, std::vector<bool> nulls) {
  if (values.size() != width_ || nulls.size() != width_) {
    throw SqlError("row width does not match the result's columns");
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (nulls[i]) {
      AppendNull();
    } else {
      AppendValue(values[i]);
    }
  }
}

}  // namespace qv::sql
