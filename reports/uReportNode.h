// Reading the codes and flags of a report definition node. Free functions;
// safe across threads.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/uStrUtils.h"

namespace qv {

// The text of the child `code` of `node`; "" when it has none.
inline std::string ReportCode(pugi::xml_node node, const char* code) { return node.child(code).text().get(); }

// True when the code node reads "true" in any case.
inline bool CodeIsTrue(pugi::xml_node code) { return SameText(code.text().get(), "true"); }
// True when the child `code` of `node` reads "true" in any case.
inline bool ReportCodeIsTrue(pugi::xml_node node, const char* code) { return CodeIsTrue(node.child(code)); }

// The first child of `node` of each of `names`, as node.child(name) finds
// it, all found in one pass over the children. Names are compared in place
// (most differ at their first byte), and what is found is noted aside: a
// node's truth is asked of the library.
template <size_t N>
std::array<pugi::xml_node, N> FirstChildrenNamed(pugi::xml_node node, const std::array<const char*, N>& names) {
  std::array<pugi::xml_node, N> found{};
  std::array<bool, N> done{};
  size_t left = N;
  for (pugi::xml_node child = node.first_child(); left > 0 && child; child = child.next_sibling()) {
    const char* const name = child.name();
    for (size_t i = 0; i < N; ++i) {
      if (done[i]) continue;
      const char* a = name;
      const char* b = names[i];
      while (*a != 0 && *a == *b) ++a, ++b;
      if (*a == *b) {
        found[i] = child;
        done[i] = true;
        --left;
      }
    }
  }
  return found;
}

// A sub-total level counts unless it is switched off ("active" is "F").
inline bool LevelActive(pugi::xml_node level) { return std::string_view(level.attribute("active").value()) != "F"; }

// A sub-total level whose totals stand above its rows ("totalontop" is "True").
inline bool LevelTotalOnTop(pugi::xml_node level) {
  return std::string_view(level.attribute("totalontop").value()) == "True";
}

}  // namespace qv
