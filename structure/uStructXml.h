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
// The children of one node by code, found in one pass: a node read for many
// codes (a field element) is then not walked once per code. The first child
// of a name wins, as with child().
class TCodeIndex {
 public:
  explicit TCodeIndex(pugi::xml_node node);
  pugi::xml_node Child(const char* code) const;
  std::string Text(const char* code) const { return NodeText(Child(code)); }
  bool IsTrue(const char* code) const { return Text(code) == "True"; }

 private:
  static int Slot(const char* name);  // 1..kSlots-1 for "a1".."a99", else 0
  static constexpr int kSlots = 100;
  pugi::xml_node node_;
  pugi::xml_node slots_[kSlots];
};

// A field's dependents list (its a58 node) in the text form, a comma list
// of a kind letter and a name each ("fcustcity,eremarks,d2,gdc2"), whichever
// form the node holds: a text node as it is; the element form that the
// publication writes (lists "e", "s", "f", "ag", "fg", "sf", "dc") as the
// items of its lists, "ag" with the letter "a", a fill grid with "g", a
// pop-up frame ("sf") with "d" and a DC with "$", ordered as the text form's
// writer orders them: by the position in the form of what they name, those
// after the field first. Labels ("lbl") have no text form and are left out.
// "" for a missing or empty node.
std::string DependencyListText(pugi::xml_node a58);

// True when the text is empty or holds only blanks.
bool IsBlank(std::string_view text);

}  // namespace qv
