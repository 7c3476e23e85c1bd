// Writing the properties of a structure XML node, for the tools that rewrite a
// form's definition in place (its dependency lists and SQL attributes). Free
// functions; safe across threads on different documents.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace qv {

// The child `code` of `node`, appended empty when it is missing.
pugi::xml_node PropertyByName(pugi::xml_node node, const char* code);
// The SQL text of a property: one line per child node when it holds child
// elements, else its own text.
std::string SqlPropertyText(pugi::xml_node node);

}  // namespace qv
