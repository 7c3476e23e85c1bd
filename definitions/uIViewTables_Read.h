// Reading the property elements of a report definition node for the mirror:
// a required property that is missing fails the unit that reads it. Inline
// helpers of uIViewTables; safe across threads.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "base/uQvException.h"

namespace qv::iviewtables {

// The property element `code` of `node`; raises when the node has none.
inline pugi::xml_node Need(pugi::xml_node node, const char* code) {
  pugi::xml_node property = node.child(code);
  if (!property)
    throw QvException("Property " + std::string(code) + " is missing in " + node.name());
  return property;
}
// The text of the required property `code`.
inline std::string NeedText(pugi::xml_node node, const char* code) {
  return Need(node, code).text().get();
}
// An attribute's value; "" when absent.
inline std::string Attr(pugi::xml_node node, const char* name) {
  return node.attribute(name).value();
}
// The component nodes of a definition whose `cat` is `cat`, in order.
template <class Visit>
void EachOfCat(pugi::xml_node root, std::initializer_list<const char*> cats, Visit visit) {
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string cat = child.attribute("cat").value();
    for (const char* wanted : cats)
      if (cat == wanted) {
        visit(child, cat);
        break;
      }
  }
}

}  // namespace qv::iviewtables
