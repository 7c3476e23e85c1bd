#include "platform/sql/SqlResult.h"

#include <algorithm>
#include <stdexcept>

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
  return columns_.empty() ? 0 : nulls_.size() / columns_.size();
}

const std::string& Result::ValueAt(size_t index) const {
  if (index >= nulls_.size()) throw std::out_of_range("row index out of range");
  return values_[index >> kChunkShift][index & (kChunkSize - 1)];
}

bool Result::IsNullAt(size_t row, size_t column) const {
  return nulls_.at(row * columns_.size() + column);
}

const std::string& Result::TextAt(size_t row, size_t column) const {
  if (column >= columns_.size()) throw SqlError("column index out of range");
  return ValueAt(row * columns_.size() + column);
}

void Result::Grow() {
  if (!values_.empty() && values_.back().size() < kChunkSize) {
    // The first chunk (or a copied last one) grows up to the full size, so
    // that a small result stays small.
    std::vector<std::string>& last = values_.back();
    last.reserve(std::clamp<size_t>(2 * last.capacity(), 1, kChunkSize));
    return;
  }
  const size_t room = values_.empty() ? std::max<size_t>(firstRoom_ ? firstRoom_ : columns_.size(), 1) : kChunkSize;
  values_.emplace_back().reserve(std::min(room, kChunkSize));
}

void Result::Reserve(size_t rows) {
  const size_t wanted = rows * columns_.size();
  if (values_.empty()) {
    firstRoom_ = std::min(wanted, kChunkSize);
  } else if (values_.back().capacity() < kChunkSize) {
    values_.back().reserve(std::min(values_.back().size() + wanted, kChunkSize));
  }
  nulls_.reserve(nulls_.size() + wanted);
}

void Result::AddRow(std::vector<std::string> values, std::vector<bool> nulls) {
  if (values.size() != columns_.size() || nulls.size() != columns_.size()) {
    throw SqlError("row width does not match the result's columns");
  }
  for (size_t i = 0; i < values.size(); ++i) {
    Room().push_back(std::move(values[i]));
    nulls_.push_back(nulls[i]);
  }
}

}  // namespace qv::sql
