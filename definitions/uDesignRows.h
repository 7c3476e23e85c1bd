// Reading report design rows into definition nodes: a design column by name
// (a missing column fails the step that reads it) and a property element
// set in place or appended. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "metadata/uXmlText.h"  // SetAttribute

namespace qv {

class TXDS;

// The current row's value of `column` (any case) as text; raises
// "Field '<column>' not found" when the result has no such column.
std::string DesignText(const TXDS& ds, std::string_view column);
// True when the result has the column.
bool HasDesignColumn(const TXDS& ds, std::string_view column);
// Sets the text of the property element `code` of `node`, appending the
// element when the node has none; answers the element.
pugi::xml_node SetProperty(pugi::xml_node node, const char* code, const std::string& value);
// `text` split at every `separator`, empty parts kept ("" gives one part).
std::vector<std::string> SplitText(const std::string& text, char separator);

}  // namespace qv
