#include "structure/uStructXml.h"

#include "foundation/uQvException.h"
#include "foundation/uStrUtils.h"

namespace qv {

std::string NodeText(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      text += c.value();
    else if (c.type() == pugi::node_element)
      throw QvException(std::string("Element ") + node.name() + " does not hold a single text");
  }
  return text;
}

std::string CodeText(pugi::xml_node node, const char* code) { return NodeText(node.child(code)); }

bool CodeIsTrue(pugi::xml_node node, const char* code) { return CodeText(node, code) == "True"; }

void ChildLines(pugi::xml_node node, TStringList& lines) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element)
      lines.Add(c.text().get());
    else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      lines.Add(c.value());
  }
}

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

}  // namespace qv
