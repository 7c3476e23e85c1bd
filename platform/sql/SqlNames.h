// A first test of names for the look-ups that pass over many of them (a
// result's columns, a statement's values): kept inline, so that a name of
// another length or other first and last letters costs no call.
#pragma once

#include <string_view>

namespace qv::sql {

// False only where SameText is false: the lengths differ, or the first or
// the last bytes differ other than as a letter's two cases do.
inline bool MayBeSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  const auto apart = [](char x, char y) {
    return ((static_cast<unsigned char>(x) ^ static_cast<unsigned char>(y)) & ~0x20u) != 0;
  };
  return !apart(a.front(), b.front()) && !apart(a.back(), b.back());
}

}  // namespace qv::sql
