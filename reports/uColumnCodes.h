// The codes of a report column's definition node, read once. Safe across
// threads while the node is not changed.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/uStrUtils.h"

namespace qv {

// The codes a0 to a69 of one column node, found in one pass over its
// children instead of a search of them per code: each the first child of its
// name, as the node's child() finds it, with its text read once (the node is
// not changed while the column is filled).
class TColumnCodes {
 public:
  explicit TColumnCodes(pugi::xml_node column) {
    texts_.fill("");
    for (pugi::xml_node child : column.children())
      if (const int n = CodeNumber(child.name()); n >= 0 && !nodes_[static_cast<size_t>(n)]) {
        nodes_[static_cast<size_t>(n)] = child;
        texts_[static_cast<size_t>(n)] = child.text().get();
      }
  }
  pugi::xml_node Node(int n) const { return nodes_[static_cast<size_t>(n)]; }
  const char* Chars(int n) const { return texts_[static_cast<size_t>(n)]; }
  std::string Text(int n) const { return Chars(n); }
  bool IsTrue(int n) const { return SameText(Chars(n), "true"); }

 private:
  static constexpr int kCodes = 70;
  // n for the name "a<n>" written without leading zeros, n below kCodes; -1 otherwise.
  static int CodeNumber(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name[0] != 'a' || (name[1] == '0' && name.size() > 2)) return -1;
    int n = 0;
    for (char ch : name.substr(1)) {
      if (ch < '0' || ch > '9') return -1;
      n = n * 10 + (ch - '0');
    }
    return n < kCodes ? n : -1;
  }
  std::array<pugi::xml_node, kCodes> nodes_{};
  std::array<const char*, kCodes> texts_;
};

}  // namespace qv
