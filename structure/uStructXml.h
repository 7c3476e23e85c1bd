// Reading the properties of a structure XML node: a property is the text of
// the child element named by its code; an absent child reads as empty, a
// child that holds elements instead of text fails the reading. Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

// The text of `node` itself; "" for an empty node. Raises QvException when
// the node holds child elements.
std::string NodeText(pugi::xml_node node);
// The text of the child `code` of `node`, as NodeText.
std::string CodeText(pugi::xml_node node, const char* code);
// True when the child `code` reads exactly "True".
bool CodeIsTrue(pugi::xml_node node, const char* code);
// The value of attribute `name`; "" when absent.
inline std::string AttrText(pugi::xml_node node, const char* name) {
  return node.attribute(name).value();
}
// One line per child node of `node` (an element's text or a text node), in order.
void ChildLines(pugi::xml_node node, TStringList& lines);
// True when the text is empty or holds only blanks.
bool IsBlank(std::string_view text);

}  // namespace qv
