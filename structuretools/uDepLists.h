// Comma lists of names as the dependency graph keeps them: items compared
// without regard to case, joined with "," (field names hold no commas).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/uStrUtils.h"

namespace qv::deplists {

inline bool Has(const std::vector<std::string>& list, std::string_view item) {
  for (const std::string& x : list)
    if (SameText(x, item)) return true;
  return false;
}

inline void AddIfAbsent(std::vector<std::string>& list, const std::string& item) {
  if (!Has(list, item)) list.push_back(item);
}

inline std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out;
}

// The non-empty items of a comma text.
inline std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace qv::deplists
