/*
 * Collects the children of a form definition that react to form events into one list, looks
 * entries up in it and unpacks the script lines of an action. ReadEventActions fills the list
 * through AddEntries, actions before scripts, and FindEventAction returns the first match, so an
 * action wins over a script of the same event. EventScriptLines works on a node and needs no list.
 */
#include "transactionengine/uEventActions.h"

#include <string>

#include "base/uStrUtils.h"

namespace qv {

namespace {

void AddEntries(pugi::xml_node holder, std::vector<TEventRec>& list) {
  for (pugi::xml_node n : holder.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string apply = n.attribute("apply").value();
    if (!apply.empty()) list.push_back({apply, n.attribute("applyon").value(), n.name()});
  }
}

}  // namespace

void ReadEventActions(pugi::xml_node root, std::vector<TEventRec>& list, pugi::xml_node& ActNode,
                      pugi::xml_node& ScriptNode) {
  list.clear();
  ActNode = root.child("actions");
  if (!ActNode) ActNode = root.child("scripts");
  ScriptNode = pugi::xml_node();
  if (!ActNode) return;
  AddEntries(ActNode, list);
  ScriptNode = root.child("scripts");
  if (ScriptNode && ScriptNode != ActNode) AddEntries(ScriptNode, list);
}

const TEventRec* FindEventAction(const std::vector<TEventRec>& list, std::string_view event,
                                 std::string_view element) {
  // The result points into the list, so it holds only until the list is refilled or grows.
  for (const TEventRec& e : list)
    if (SameText(e.Event, event) && (element.empty() || SameText(e.Element, element))) return &e;
  return nullptr;
}

bool EventScriptLines(pugi::xml_node action, TStringList& lines) {
  const pugi::xml_node step = action.first_child();
  if (!step || !step.first_child() || std::string_view(step.attribute("op").value()) != "5")
    return false;
  const std::string task = LowerCase(step.attribute("task").value());
  if (task != "user defined task" && task != "scripts") return false;
  // A null pugixml node answers with another null node, so a missing level ends at the check
  // below.
  const pugi::xml_node holder = step.first_child().first_child();
  if (!holder.first_child()) return false;
  for (pugi::xml_node line : holder.children()) lines.Add(line.child_value());
  return true;
}

}  // namespace qv
