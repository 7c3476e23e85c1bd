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
// not changed while the column is filled). The library makes its node
// handles out of line: the nodes are kept as its node records, all the
// empty ones zeroed at once.
class TColumnCodes {
 public:
  explicit TColumnCodes(pugi::xml_node column) {
    for (pugi::xml_node child = column.first_child(); child; child = child.next_sibling())
      if (const int n = CodeNumber(child.name()); n >= 0 && !nodes_[static_cast<size_t>(n)]) {
        nodes_[static_cast<size_t>(n)] = child.internal_object();
        texts_[static_cast<size_t>(n)] = child.text().get();
      }
  }
  pugi::xml_node Node(int n) const { return pugi::xml_node(nodes_[static_cast<size_t>(n)]); }
  const char* Chars(int n) const {
    const char* text = texts_[static_cast<size_t>(n)];
    return text ? text : "";
  }
  std::string Text(int n) const { return Chars(n); }
  bool IsTrue(int n) const { return SameText(Chars(n), "true"); }

 private:
  static constexpr int kCodes = 70;
  // n for the name "a<n>" written without leading zeros, n below kCodes; -1 otherwise.
  static int CodeNumber(const char* name) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name[0] != 'a' || !digit(name[1])) return -1;
    if (name[2] == 0) return name[1] - '0';
    if (name[1] == '0' || !digit(name[2]) || name[3] != 0) return -1;
    const int n = (name[1] - '0') * 10 + (name[2] - '0');
    return n < kCodes ? n : -1;
  }
  std::array<pugi::xml_node_struct*, kCodes> nodes_{};
  std::array<const char*, kCodes> texts_{};
};

}  // namespace qv
