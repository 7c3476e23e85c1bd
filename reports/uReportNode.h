// Reading the codes and flags of a report definition node. Free functions;
// safe across threads.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/uStrUtils.h"

namespace qv {

// The text of the child `code` of `node`; "" when it has none.
inline std::string ReportCode(pugi::xml_node node, const char* code) { return node.child(code).text().get(); }

// True when the child `code` of `node` reads "true" in any case.
inline bool ReportCodeIsTrue(pugi::xml_node node, const char* code) {
  return LowerCase(node.child(code).text().get()) == "true";
}

// A sub-total level counts unless it is switched off ("active" is "F").
inline bool LevelActive(pugi::xml_node level) { return std::string_view(level.attribute("active").value()) != "F"; }

// A sub-total level whose totals stand above its rows ("totalontop" is "True").
inline bool LevelTotalOnTop(pugi::xml_node level) {
  return std::string_view(level.attribute("totalontop").value()) == "True";
}

}  // namespace qv
