// TCreateStructure: the form's scripts as action nodes under "scripts", and
// the user actions of the stored definition carried into the new one.
#include <set>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Attributes are written in the order of the list, which is the order they have in the saved text.
// pugixml copies names and values into the document, so temporary strings may be passed.
pugi::xml_node Element(pugi::xml_node parent, const std::string& name,
                       std::initializer_list<std::pair<const char*, std::string>> attributes) {
  pugi::xml_node node = parent.append_child(name.c_str());
  for (const auto& [attribute, value] : attributes) node.append_attribute(attribute) = value.c_str();
  return node;
}

}  // namespace

void TCreateStructure::TraceNode(const char* label, pugi::xml_node node) const {
  // The node's text is made only when a trace line can be written.
  if (FormService() || gf().DoDebug.Active()) Trace(label + XmlText(node));
}

// Returns the number after the last line written, so a script for which SetLines reports 3 lines
// gives 4. AddScriptNodes stores the result as the action's localnum.
int TCreateStructure::ListOutExpression(pugi::xml_node node, const std::string& text) {
  Trace("Script Saved in DB : " + text);
  const int count = SetLines(node, text);
  TraceNode("After ListOutExpression Result : ", node);
  return count + 1;
}

void TCreateStructure::KeepUserActions() {
  if (!actnode) return;
  // May be an empty handle; its children are then an empty range, and the node is made later only
  // if there is an action to keep.
  pugi::xml_node actions = enode.child("actions");
  // A written definition may bring actions of its own: the kept ones join
  // them there (an action of the same name stays the written one), since a
  // second "actions" node would never be read.
  std::set<std::string> present;
  for (pugi::xml_node a : actions.children()) present.insert(a.name());
  for (pugi::xml_node action : actnode.children()) {
    if (action.type() != pugi::node_element) continue;
    // Actions marked this way are the ones AddScriptNodes makes. They are built afresh from the
    // script table, so carrying them over would keep scripts that have since been changed or
    // removed.
    if (std::string_view(action.attribute("scripts").value()) == "yes") continue;
    if (present.count(action.name())) continue;
    if (!actions) {
      actions = enode.append_child("actions");
      actions.append_attribute("cat") = "actions";
    }
    // A deep copy, so actnode's own tree stays unchanged.
    actions.append_copy(action);
  }
}

// Walks the form's scripts with MXDS and, for each one, its steps with DXDS. The two datasets must
// stay separate, since the inner query is opened while the outer one is still being read.
void TCreateStructure::AddScriptNodes() {
  Wrapped("Error while loading scripts for Tstruct(" + FName + ") - ", "AddScriptNodes", [&] {
    Trace("Script Node append started...");
    // Comes before the script query because a form without scripts returns early below and must
    // still keep its user actions.
    if (!bSkipActionNodePreparation) KeepUserActions();
    const std::string byForm = "select * from qvpdef_script where " + gf().SQLLower + "(stransid)=:stransid";
    const std::string list = byForm + " order by name asc";
    Trace(list);
    OpenBound(*MXDS, list, {LowerCase(FName)});
    if (MXDS->isempty()) return MXDS->close();
    pugi::xml_node scripts = Element(enode, "scripts", {{"cat", "actions"}});
    TraceNode("fnode : ", scripts);
    const std::string steps = byForm + " and name = :name";
    for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
      const std::string name = Column(*MXDS, "name");
      // The script's name becomes the tag of its action node, so it is checked before the node is
      // made.
      CheckElementName("Script", name);
      pugi::xml_node action =
          Element(scripts, name,
                  {{"cap", Column(*MXDS, "caption")}, {"type", "tstruct"}, {"apply", Column(*MXDS, "event")},
                   {"applyon", Column(*MXDS, "object")}, {"sname", FName}, {"scripts", "yes"}, {"desc", ""},
                   {"failmessage", ""}, {"validate", "no"},
                   {"formcontrol", LowerCase(Column(*MXDS, "control_type")) == "t" ? "true" : "false"},
                   {"breakonerror", "no"}});
      TraceNode("anode : ", action);
      Trace(steps);
      OpenBound(*DXDS, steps, {LowerCase(FName), name});
      // Stays 1 when no step has any text; otherwise it ends up with the value from the last step
      // that has some.
      int localnum = 1;
      int n = 0;
      for (DXDS->first(); !DXDS->eof(); DXDS->next()) {
        // The counter names the parts of a step alike: the second row gives r2 with id a2 and
        // param2.
        const std::string step = std::to_string(++n);
        pugi::xml_node r = Element(action, "r" + step,
                                   {{"id", "a" + step}, {"op", "5"}, {"task", "scripts"}, {"type", ""},
                                    {"sname", ""}, {"apply", ""}, {"applyon", ""}});
        TraceNode("bnode : ", r);
        pugi::xml_node param = Element(r, "param" + step, {{"task", "scripts"}, {"op", "7"}});
        TraceNode("dnode : ", param);
        const std::string text = Column(*DXDS, "exp_editor_script");
        // A step without text keeps its r and param nodes but gets no exprset, so the numbering of
        // later steps does not shift.
        if (!text.empty()) {
          pugi::xml_node exprset = param.append_child("exprset");
          localnum = ListOutExpression(exprset, text);
          TraceNode("Scriptnode : ", exprset);
        }
      }
      DXDS->close();
      // Added after the loop because the value is known only once the steps have been read.
      action.append_attribute("localnum") = std::to_string(localnum).c_str();
    }
    MXDS->close();
  });
}

}  // namespace qv
