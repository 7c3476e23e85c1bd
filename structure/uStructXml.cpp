/*
 * Turns structure nodes into plain text, either by walking the children for one code or through an
 * index built in a single pass. Null nodes pass through as empty text, so callers need not test
 * for a missing child.
 */
#include "structure/uStructXml.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

// Joins text and CDATA pieces; comments between them are skipped.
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

std::string DependencyListText(pugi::xml_node a58) {
  const pugi::xml_node first = a58.first_child();
  if (!first) return "";
  // A lone text is returned untouched, neither trimmed nor reordered.
  if ((first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) && !first.next_sibling())
    return first.value();
  struct Entry {
    std::string item;  // kind letter and name
    std::string target;  // the lower-cased name of the element it names
    int position = INT_MAX;
  };
  std::vector<Entry> entries;
  const auto add = [&](const char* code, char letter, bool frame) {
    for (const std::string& part : SplitAt(a58.child(code).text().get(), ',')) {
      const std::string name = Trim(part);
      // A blank part ends its list: "x, ,y" yields only x.
      if (name.empty()) break;
      const std::string item = letter + name;
      // The letter counts, so one name under two kinds stays twice.
      if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.item == item; })) continue;
      // Frame "2" is looked up as "dc2"; a leading "#" is dropped for the lookup but stays in the
      // item.
      const std::string target = frame ? "dc" + name : name[0] == '#' ? name.substr(1) : name;
      entries.push_back({item, LowerCase(target)});
    }
  };
  add("e", 'e', false);
  add("s", 's', false);
  add("f", 'f', false);
  add("ag", 'a', false);
  add("fg", 'g', false);
  add("sf", 'd', true);
  add("dc", '$', true);
  if (entries.empty()) return "";
  // One pass over the form: the position of each element an entry names,
  // and of the field itself.
  const pugi::xml_node field = a58.parent();
  std::unordered_map<std::string, int> positions;
  for (const Entry& e : entries) positions.emplace(e.target, INT_MAX);
  int own = -1, at = 0;
  for (pugi::xml_node c = field.parent().first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (c == field) own = at;
    const auto it = positions.find(LowerCase(c.name()));
    // The first element of a name sets the position; a name not found keeps INT_MAX.
    if (it != positions.end() && it->second == INT_MAX) it->second = at;
    ++at;
  }
  for (Entry& e : entries) e.position = positions[e.target];
  // Both steps must be stable: ties keep list order, and the partition keeps the sorted order.
  // With the field at 5, positions 2, 9, 7 come out as 7, 9, 2; names not found follow the 9.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.position < b.position; });
  std::stable_partition(entries.begin(), entries.end(), [own](const Entry& e) { return e.position >= own; });
  std::string text;
  for (const Entry& e : entries) text += (text.empty() ? "" : ",") + e.item;
  return text;
}

// Unlike NodeText this does not raise on nested elements, and an empty element still adds an empty
// line.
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

// Each test guards the next read, so short names are not overrun. "a5" gives 5 and "a58" gives 58;
// "a07" and "a100" give 0.
int TCodeIndex::Slot(const char* name) {
  if (name[0] != 'a' || name[1] < '1' || name[1] > '9') return 0;
  if (name[2] == 0) return name[1] - '0';
  if (name[2] < '0' || name[2] > '9' || name[3] != 0) return 0;
  return (name[1] - '0') * 10 + (name[2] - '0');
}

pugi::xml_node TCodeIndex::Child(const char* code) const {
  // Codes outside the slots fall back to a walk of the children.
  const int slot = Slot(code);
  return slot ? slots_[slot] : node_.child(code);
}

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

}  // namespace qv
