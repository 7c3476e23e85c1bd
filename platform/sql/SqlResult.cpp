#include "platform/sql/SqlResult.h"

#include "base/uStrUtils.h"

namespace qv::sql {

int Result::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string& c = columns_[i].name;
    if (SameText(c, name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

size_t Result::RecordCount() const {
  return columns_.empty() ? 0 : values_.size() / columns_.size();
}

bool Result::IsNullAt(size_t row, size_t column) const {
  return nulls_.at(row * columns_.size() + column);
}

const std::string& Result::TextAt(size_t row, size_t column) const {
  if (column >= columns_.size()) throw SqlError("column index out of range");
  return values_.at(row * columns_.size() + column);
}

void Result::Reserve(size_t rows) {
  values_.reserve(values_.size() + rows * columns_.size());
  nulls_.reserve(nulls_.size() + rows * columns_.size());
}

void Result::AddRow(std::vector<std::string> values, std::vector<bool> nulls) {
  if (values.size() != columns_.size() || nulls.size() != columns_.size()) {
    throw SqlError("row width does not match the result's columns");
  }
  for (size_t i = 0; i < values.size(); ++i) {
    values_.push_back(std::move(values[i]));
    nulls_.push_back(nulls[i]);
  }
}

}  // namespace qv::sql
