// Reading the flags of a report definition node. Free function; safe across
// threads.
#pragma once


#include <pugixml.hpp>

#include "base/uStrUtils.h"

namespace qv {

// True when the child `code` of `node` reads "true" in any case.
inline bool ReportCodeIsTrue(pugi::xml_node node, const char* code) {
  return LowerCase(node.child(code).text().get()) == "true";
}

}  // namespace qv
