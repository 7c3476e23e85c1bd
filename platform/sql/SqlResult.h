// A fully buffered query result (the platform's client dataset): column
// descriptions and rows of text values, with a cursor for navigation.
// Not safe for concurrent use; owned by whoever ran the query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/SqlTypes.h"

namespace qv::sql {

struct Column {
  std::string name;  // as the server names it
  FieldKind kind = FieldKind::Character;
  int nativeType = 0;  // the engine's own type code
  int size = 0;        // declared length or precision, 0 when unknown
  int scale = 0;       // decimals of numeric columns
  // A number whose decimals the engine does not declare (a float, or a
  // computed numeric without a scale): each value brings its own.
  bool freeScale = false;
};

// The names of columns as ColumnIndex compares them, made once for columns
// a driver keeps for the rows of many statements: a pass over them looks
// at one word for each column.
class ColumnNames {
 public:
  explicit ColumnNames(const std::vector<Column>& columns);
  // Index of the first of `columns` (those these were made of) named `name`, case-insensitive, or -1.
  int IndexOf(const std::vector<Column>& columns, std::string_view name) const;
  size_t size() const { return count_; }

 private:
  // A column's place in an open-addressed table, found by its name's word
  // (length and folded ends) without a pass over the others.
  struct Slot {
    uint64_t word = 0;
    uint32_t index = 0;  // the column's index + 1; 0: an empty slot
  };
  // At least twice the columns, a power of two: a probe always meets an empty slot.
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

class Result {
 public:
  Result() = default;
  Result(std::vector<Column> columns)
      : columns_(std::make_shared<std::vector<Column>>(std::move(columns))), width_(columns_->size()) {}
  // Columns shared with whoever made them (a driver's description kept for
  // the statement's next rows, or another result): they are copied only
  // when a column is added while they are shared.
  Result(std::shared_ptr<std::vector<Column>> columns)
      : columns_(std::move(columns)), width_(columns_ ? columns_->size() : 0) {}
  // The same with `names` made of those columns, which ColumnIndex reads.
  Result(std::shared_ptr<std::vector<Column>> columns, std::shared_ptr<const ColumnNames> names)
      : Result(std::move(columns)) {
    if (names && names->size() == width_) names_ = std::move(names);
  }

  // Columns.
  size_t ColumnCount() const { return width_; }
  const Column& ColumnAt(size_t index) const { return Columns().at(index); }
  // Index of the column named `name` (case-insensitive), or -1.
  int ColumnIndex(std::string_view name) const;

  // Rows and navigation. A new result stands on its first row.
  size_t RecordCount() const;
  void First() { row_ = 0; }
  void Next() { if (row_ < RecordCount()) ++row_; }
  void Prior() { if (row_ > 0) --row_; }
  void Last() { row_ = RecordCount() == 0 ? 0 : RecordCount() - 1; }
  bool Eof() const { return row_ >= RecordCount(); }
  bool Bof() const { return row_ == 0; }
  size_t RecNo() const { return row_; }     // 0-based
  void MoveTo(size_t row) { row_ = row; }  // past the end means Eof

  // Values of the current row. Text, the same from every driver: timestamps
  // "yyyy-mm-dd hh:mm:ss", with a fraction only when it is not zero and without
  // trailing zeros ("yyyy-mm-dd hh:mm:ss.25"); date-only columns "yyyy-mm-dd";
  // times "hh:mm:ss"; PostgreSQL's "with time zone" types keep the server's
  // offset ("2024-02-29 13:45:07+01"); numbers without thousands separators,
  // decimals as the server gives them ("-12.50"); booleans "1"/"0"; blobs as
  // their raw bytes. NULL reads as "" and IsNull. Text gives a copy; View
  // the bytes in the result, valid while the result lives and gets no rows.
  bool IsNull(size_t column) const { return IsNullAt(row_, column); }
  std::string Text(size_t column) const { return std::string(ViewAt(row_, column)); }
  std::string_view View(size_t column) const { return ViewAt(row_, column); }
  bool IsNullAt(size_t row, size_t column) const;
  std::string TextAt(size_t row, size_t column) const { return std::string(ViewAt(row, column)); }
  std::string_view ViewAt(size_t row, size_t column) const;

  // Building (drivers and tests): append a row of values; nulls[i] marks NULL.
  void AddRow(std::vector<std::string> values, std::vector<bool> nulls);
  void AddColumn(Column column);
  // The fast path of the drivers: values appended one by one, row after row;
  // a driver appends whole rows only. Reserve makes room for `rows` more rows.
  void Reserve(size_t rows);
  // Before the first value: the statement's last result held `values`
  // values of `bytes` bytes, which the first block's room is guessed from.
  // A guess only makes room: a result that grows past it grows as any other.
  void Expect(size_t values, size_t bytes);
  // Kept inline in the drivers' row loops: a call for each value costs as
  // much as the appending.
  __attribute__((always_inline)) void AppendValue(std::string_view value) {
    Block& block = Room();
    block.bytes.append(value);
    block.PushEnd(block.bytes.size());
    ++values_;
  }
  void AppendNull() {
    Block& block = Room();
    block.PushEnd(block.bytes.size());
    MarkNull(values_++);
  }

  // Values a client library keeps in a result of its own, read where they
  // lie instead of copied into the result's blocks.
  class HeldValues {
   public:
    virtual ~HeldValues() = default;
    virtual std::string_view ViewAt(size_t row, size_t column) const = 0;
    virtual bool IsNullAt(size_t row, size_t column) const = 0;
  };
  // Before the first value: the result's `rows` rows are those `values`
  // holds, kept alive with the result and its copies. A value appended
  // afterwards first copies them into the result's own blocks. For results
  // of at most kMostHeldValues values, whose rows ReleaseRowsBefore would
  // not free either.
  void Hold(std::shared_ptr<const HeldValues> values, size_t rows);
  static constexpr size_t kMostHeldValues = size_t{1} << 11;

  // For a reader that goes through the rows once, front to back: frees the
  // values of the rows before `row` (whole blocks of them), so that a large
  // result does not stay whole beside what is made of it. Their count and
  // nulls stay; reading one of their values afterwards raises SqlError.
  void ReleaseRowsBefore(size_t row);

 private:
  // Values are kept in blocks of a fixed count, each block's bytes one after
  // another with each value's end: a value costs its bytes and one end, a
  // growing result never moves what earlier blocks hold, and a large one is
  // not one huge allocation.
  static constexpr size_t kBlockShift = 11;
  static_assert(kMostHeldValues <= size_t{1} << kBlockShift);
  static constexpr size_t kBlockValues = size_t{1} << kBlockShift;
  // The first block's bytes made room for at once: a few values' worth, no
  // more than the allocator hands out from its small kept pieces.
  static constexpr size_t kGuessedValueBytes = 16, kMostGuessedBytes = 1000;
  // Expect's room at most: a result that was large once need not be again.
  static constexpr size_t kMostExpectedBytes = 32 * 1024;
  struct Block {
    std::string bytes;
    // The end of each value in bytes, each in `width` bytes: the fewest that
    // hold the block's size (2 while it is below 64 KiB), so that the ends of
    // short values do not outweigh their bytes.
    std::vector<unsigned char> ends;
    size_t count = 0;  // values
    unsigned width = 2;

    __attribute__((always_inline)) void PushEnd(size_t end) {
      // Two bytes pushed in place, the ends of a block below 64 KiB: the
      // vector's own growing of its size is a call for each value.
      if (width == 2 && end <= 0xffff) {
        unsigned char bytes[2];
        Write(bytes, static_cast<uint16_t>(end));
        ends.push_back(bytes[0]);
        ends.push_back(bytes[1]);
        ++count;
        return;
      }
      PushWideEnd(end);
    }
    void PushWideEnd(size_t end);
    size_t EndAt(size_t i) const {
      const unsigned char* at = &ends[i * width];
      if (width == 2) return Read<uint16_t>(at);
      if (width == 4) return Read<uint32_t>(at);
      return Read<uint64_t>(at);
    }
    void Put(size_t i, size_t end) {
      unsigned char* at = &ends[i * width];
      if (width == 2) return Write(at, static_cast<uint16_t>(end));
      if (width == 4) return Write(at, static_cast<uint32_t>(end));
      Write(at, static_cast<uint64_t>(end));
    }
    template <class T>
    static size_t Read(const unsigned char* at) {
      T v;
      std::memcpy(&v, at, sizeof v);
      return static_cast<size_t>(v);
    }
    template <class T>
    static void Write(unsigned char* at, T v) {
      std::memcpy(at, &v, sizeof v);
    }
    // Rewrites the ends in the width that holds `end`.
    void Widen(size_t end);
  };

  // The block the next value goes into: the last one, or a new one when it
  // is full or none was made yet.
  Block& Room() {
    Block& last = more_.empty() ? first_ : more_.back();
    if (last.count == kBlockValues || last.ends.capacity() == 0) return NewBlock();
    return last;
  }
  Block& NewBlock();
  size_t BlockCount() const { return more_.empty() ? (first_.ends.capacity() != 0 || first_.count != 0) : 1 + more_.size(); }
  const Block& BlockAt(size_t i) const { return i == 0 ? first_ : more_[i - 1]; }
  Block& BlockAt(size_t i) { return i == 0 ? first_ : more_[i - 1]; }
  void MarkNull(size_t index);
  // The held values copied into blocks, none held any longer.
  void CopyHeld();

  const std::vector<Column>& Columns() const;

  std::shared_ptr<std::vector<Column>> columns_;  // null: none
  std::shared_ptr<const ColumnNames> names_;      // of columns_; null: none made
  size_t width_ = 0;                              // columns
  // Row-major, every block but the last full. The first is kept in the
  // result itself: a small result's values make no list of blocks.
  Block first_;
  std::vector<Block> more_;
  std::shared_ptr<const HeldValues> held_;  // null: the values are the blocks'
  size_t values_ = 0;  // appended, or held
  // A bit for each value, row-major, set for a null; words only up to the
  // last null, none while no value is null.
  std::vector<uint64_t> nulls_;
  size_t firstRoom_ = 0;       // values the first block is made for
  size_t firstBytes_ = 0;      // bytes the first block is made for, 0: guessed from its values
  size_t releasedBlocks_ = 0;  // blocks [0, releasedBlocks_) are freed
  size_t untrimmed_ = 0;       // bytes freed since the allocator last gave pages back
  size_t row_ = 0;
};

}  // namespace qv::sql
