// A fully buffered query result (the platform's client dataset): column
// descriptions and rows of text values, with a cursor for navigation.
// Not safe for concurrent use; owned by whoever ran the query.
#pragma once

#include <cstddef>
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
};

class Result {
 public:
  Result() = default;
  Result(std::vector<Column> columns) : columns_(std::move(columns)) {}

  // Columns.
  size_t ColumnCount() const { return columns_.size(); }
  const Column& ColumnAt(size_t index) const { return columns_.at(index); }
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
  // their raw bytes. NULL reads as "" and IsNull.
  bool IsNull(size_t column) const { return IsNullAt(row_, column); }
  const std::string& Text(size_t column) const { return TextAt(row_, column); }
  bool IsNullAt(size_t row, size_t column) const;
  const std::string& TextAt(size_t row, size_t column) const;

  // Building (drivers and tests): append a row of values; nulls[i] marks NULL.
  void AddRow(std::vector<std::string> values, std::vector<bool> nulls);
  void AddColumn(Column column) { columns_.push_back(std::move(column)); }
  // The fast path of the drivers: values appended one by one, row after row;
  // a driver appends whole rows only. Reserve makes room for `rows` more rows.
  void Reserve(size_t rows);
  void AppendValue(std::string_view value) { Room().emplace_back(value); nulls_.push_back(false); }
  void AppendValue(std::string&& value) { Room().push_back(std::move(value)); nulls_.push_back(false); }
  void AppendNull() { Room().emplace_back(); nulls_.push_back(true); }

 private:
  // Values are kept in chunks of a fixed size, so that a growing result
  // never moves the values it holds and a large one is not one huge block
  // (allocated from fresh pages and returned to the system each time).
  static constexpr size_t kChunkShift = 11;
  static constexpr size_t kChunkSize = size_t{1} << kChunkShift;  // values; 64 KiB

  // The chunk the next value goes into: the last one, grown or a new one when it is full.
  std::vector<std::string>& Room() {
    if (values_.empty() || values_.back().size() == values_.back().capacity()) Grow();
    return values_.back();
  }
  void Grow();
  const std::string& ValueAt(size_t index) const;

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> values_;  // row-major, every chunk but the last full
  std::vector<bool> nulls_;                       // row-major; its size counts the values
  size_t firstRoom_ = 0;                          // values the first chunk is made for
  size_t row_ = 0;
};

}  // namespace qv::sql
