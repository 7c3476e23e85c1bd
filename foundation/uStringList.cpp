#include "foundation/uStringList.h"

#include "base/uStrUtils.h"

namespace qv {

bool TStringList::Same(std::string_view a, std::string_view b) const {
  return CaseSensitive ? a == b : SameText(a, b);
}

size_t TStringList::Add(std::string line) {
  items_.push_back(std::move(line));
  return items_.size() - 1;
}

void TStringList::Insert(size_t index, std::string line) {
  if (index > items_.size()) index = items_.size();
  items_.insert(items_.begin() + static_cast<long>(index), std::move(line));
}

void TStringList::Delete(size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<long>(index));
}

int TStringList::IndexOf(std::string_view line) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (Same(items_[i], line)) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    std::string_view item = items_[i];
    size_t eq = item.find('=');
    if (eq != std::string_view::npos && Same(item.substr(0, eq), name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Names(size_t index) const {
  const std::string& item = items_.at(index);
  return item.substr(0, item.find('='));
}

std::string TStringList::ValueFromIndex(size_t index) const {
  const std::string& item = items_.at(index);
  size_t eq = item.find('=');
  return eq == std::string::npos ? std::string() : item.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(static_cast<size_t>(i));
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + "=" + std::string(value);
  int i = IndexOfName(name);
  if (i < 0)
    items_.push_back(std::move(line));
  else
    items_[static_cast<size_t>(i)] = std::move(line);
}

std::string TStringList::Text() const {
  std::string text;
  for (const auto& item : items_) {
    text += item;
    text += '\n';
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    items_.emplace_back(line);
    start = end + 1;
  }
}

}  // namespace qv
