/*
 * Finds or adds a property's child node, and reads SQL text kept in either of two shapes.
 */
#include "structure/uStructXmlEdit.h"

#include "foundation/uStringList.h"
#include "structure/uStructXml.h"

namespace qv {

pugi::xml_node PropertyByName(pugi::xml_node node, const char* code) {
  pugi::xml_node c = node.child(code);
  return c ? c : node.append_child(code);
}

std::string SqlPropertyText(pugi::xml_node node) {
  // Comments and plain text do not count as line nodes.
  if (!node.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
    return NodeText(node);
  TStringList lines;
  ChildLines(node, lines);
  return lines.Text();
}

}  // namespace qv
