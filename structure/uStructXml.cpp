#include "structure/uStructXml.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"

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

TCodeIndex::TCodeIndex(pugi::xml_node node) : node_(node) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const int slot = Slot(c.name());
    if (slot && !slots_[slot]) slots_[slot] = c;
  }
}

int TCodeIndex::Slot(const char* name) {
  if (name[0] != 'a' || name[1] < '1' || name[1] > '9') return 0;
  if (name[2] == 0) return name[1] - '0';
  if (name[2] < '0' || name[2] > '9' || name[3] != 0) return 0;
  return (name[1] - '0') * 10 + (name[2] - '0');
}

pugi::xml_node TCodeIndex::Child(const char* code) const {
  const int slot = Slot(code);
  return slot ? slots_[slot] : node_.child(code);
}

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

}  // namespace qv
