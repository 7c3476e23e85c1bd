/*
 * Adds, updates and removes the columns, SQL node and parameters under the view's root. The
 * builders share one pattern: find the child by element name, create it with the template's
 * defaults when missing, then overwrite the properties that depend on the call. Calling one again
 * therefore updates the node and does not add a second. ColumnsReset works the other way and takes
 * out query columns, including the fixed ones that RecordidCol adds, so RecordidCol belongs after
 * it.
 */
#include <cctype>
#include <string_view>

#include "definitions/uListView.h"
#include "foundation/uStringList.h"

namespace qv {

namespace {

// "Numeric" gives "n" and "Character" gives "c"; empty text stays empty. The cast to unsigned char
// is needed because tolower is undefined for negative char values.
std::string FirstLetterLower(const std::string& text) {
  if (text.empty()) return {};
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[0]))));
}

// Reuses an existing attribute, since append_attribute would add a second one with the same name.
void SetAttribute(pugi::xml_node node, const char* attribute, const std::string& value) {
  pugi::xml_attribute a = node.attribute(attribute);
  if (!a) a = node.append_attribute(attribute);
  a.set_value(value.c_str());
}

bool IsQueryColumn(pugi::xml_node node) { return std::string_view(node.attribute("cat").value()) == "querycol"; }

// Removes, from the last to the first, the root's columns that `keep` refuses.
template <typename Keep>
void RemoveColumns(pugi::xml_node root, Keep keep) {
  for (pugi::xml_node child = root.last_child(); child;) {
    // Fetched first because child may be removed on the next line. Nodes of another cat, such as
    // the SQL node and the parameters, are never offered to `keep`.
    pugi::xml_node previous = child.previous_sibling();
    if (IsQueryColumn(child) && !keep(std::string(child.name()))) root.remove_child(child);
    child = previous;
  }
}

}  // namespace

void TListView::ViewDefaultColProperties(const std::string& fname, const std::string& fcaption,
                                         const std::string& dType, const std::string& width,
                                         const std::string& deci, const std::string& tname,
                                         const std::string& acomma, const std::string& ahide,
                                         const std::string& customdecimal, const std::string& comptype,
                                         const std::string& encrypt, pugi::xml_node mask) {
  pnode = enode.child(fname.c_str());
  // Width, ctype and the template defaults belong to creation only, so a later call leaves a width
  // already stored in the view alone.
  if (!pnode) {
    pnode = enode.append_child(fname.c_str());
    pnode.append_attribute("cat") = "querycol";
    if (Extended() && !comptype.empty()) pnode.append_attribute("ctype") = comptype.c_str();
    CopyDefaultProperties("querycol", pnode);
    SetViewProperty(pnode, "a17", width);
  }
  if (Extended()) {
    SetAttribute(pnode, "encrypted", encrypt);
    SetAttribute(pnode, "customdecimal", customdecimal);
  }
  // Only the first letter counts from here on, so "Numeric" and "n" both take the numeric branch
  // below.
  const std::string type = FirstLetterLower(dType);
  SetViewProperty(pnode, "a2", fname);
  SetViewProperty(pnode, "a3", fcaption);
  SetViewProperty(pnode, "a1", "Task1");
  SetViewProperty(pnode, "a4", type);
  SetViewProperty(pnode, "a5", deci);
  SetViewProperty(pnode, "a58", tname);
  SetViewProperty(pnode, "a59", fname);
  if (Extended()) {
    // The mask's attributes are merged into a69: those with the same name are overwritten, others
    // already there stay. Without a mask a69 is still created, but empty.
    pugi::xml_node settings = pnode.child("a69");
    if (!settings) settings = pnode.append_child("a69");
    if (mask)
      for (pugi::xml_attribute a : mask.attributes()) SetAttribute(settings, a.name(), a.value());
  }
  // Only numeric columns get the separator setting and right alignment; the others keep what the
  // template or an earlier call gave them.
  if (type == "n") {
    SetViewProperty(pnode, "a10", acomma);
    SetViewProperty(pnode, "a14", "Right");
  }
  // The match is exact; any other value, "true" included, leaves a21 as it stands.
  if (ahide == "True") SetViewProperty(pnode, "a21", ahide);
}

void TListView::ViewDefaultSqlProperties(const std::string& sqlText) {
  pnode = enode.child("row1");
  if (!pnode) {
    pnode = enode.append_child("row1");
    pnode.append_attribute("cat") = "sql";
    CopyDefaultProperties("sql", pnode);
    SetViewProperty(pnode, "a1", "Task1");
    SetViewProperty(pnode, "a4", "reportsql");
  }
  // Set on every call, while the task and the "reportsql" type are written only when row1 is new.
  SetViewProperty(pnode, "a2", sqlText);
}

void TListView::ColumnsReset(const std::string& sqlText) {
  // Without flist the list is empty, and the first pass removes every query column.
  const auto& allowed = flist ? flist->Items() : std::vector<std::string>{};
  RemoveColumns(enode, [&](const std::string& column) {
    for (const std::string& field : allowed)
      if (field == column) return true;
    return false;
  });
  // For "select ordno, amount from t where qty > 1" the head ends before "where", so amount stays
  // and a column qty goes. The search is case-sensitive; when "where" is not found, the whole text
  // is searched.
  const std::string head = sqlText.substr(0, sqlText.find("where"));
  RemoveColumns(enode, [&](const std::string& column) { return head.find(column) != std::string::npos; });
}

// An existing node comes back untouched, so its width and defaults survive; a null width leaves
// a17 to the template.
pugi::xml_node TListView::FixedNode(const char* element, const char* cat, const char* kind, const char* width) {
  pugi::xml_node node = enode.child(element);
  if (node) return node;
  node = enode.append_child(element);
  node.append_attribute("cat") = cat;
  CopyDefaultProperties(kind, node);
  if (width) SetViewProperty(node, "a17", width);
  return node;
}

void TListView::RecordidCol() {
  pnode = FixedNode("recordid", "querycol", "querycol", "120");
  SetViewProperty(pnode, "a2", "recordid");
  SetViewProperty(pnode, "a3", "recordid");
  SetViewProperty(pnode, "a1", "Task1");
  SetViewProperty(pnode, "a4", "n");
  SetViewProperty(pnode, "a10", "false");
  SetViewProperty(pnode, "a21", "true");
  WorkflowStatusCol();
  // The Form and Report variants stop at recordid and wkstatus, whatever modify_view says.
  if (Extended() && modify_view != "yes") SystemCols();
}

void TListView::WorkflowStatusCol() {
  pnode = FixedNode("wkstatus", "querycol", "querycol", "120");
  SetViewProperty(pnode, "a2", "app_desc");
  SetViewProperty(pnode, "a3", "Workflow Status");
  SetViewProperty(pnode, "a1", "Task1");
  SetViewProperty(pnode, "a4", "n");
  // a21 is "false" only when the form's root has wflow="T"; without orgNode the column counts as
  // not shown. It is set on each call, so a view follows a change of the form's flag.
  const bool shown = orgNode && std::string_view(orgNode.attribute("wflow").value()) == "T";
  SetViewProperty(pnode, "a21", shown ? "false" : "true");
}

void TListView::SystemCols() {
  struct Fixed {
    const char* name;
    const char* heading;
    const char* type;
  };
  static constexpr Fixed kSystem[] = {
      {"createdby", "Created By", "c"},   {"createdon", "Created On", "d"},
      {"username", "Modified By", "c"},   {"modifiedon", "Modified On", "d"},
      {"cancel", "Cancel", "c"},          {"cancelremarks", "Cancel Remarks", "c"},
  };
  // Appended in table order when missing; columns already present keep their place and width but
  // get their heading, type and a21 reset.
  for (const Fixed& column : kSystem) {
    pnode = FixedNode(column.name, "querycol", "querycol", "80");
    SetViewProperty(pnode, "a2", column.name);
    SetViewProperty(pnode, "a3", column.heading);
    SetViewProperty(pnode, "a1", "Task1");
    SetViewProperty(pnode, "a4", column.type);
    SetViewProperty(pnode, "a21", "false");
  }
}

void TListView::ViewDefaultParamProperties(const std::string& pname, const std::string& pcaption,
                                           const std::string& pType, int ordno) {
  pnode = enode.child(pname.c_str());
  // The order number is written only here, so a parameter created with ordno 2 and passed again
  // with 5 keeps ord="2", while its caption and type are updated.
  if (!pnode) {
    pnode = enode.append_child(pname.c_str());
    pnode.append_attribute("cat") = "params";
    pnode.append_attribute("ord") = std::to_string(ordno).c_str();
    CopyDefaultProperties("params", pnode);
  }
  SetViewProperty(pnode, "a2", pcaption);
  SetViewProperty(pnode, "a0", pname);
  SetViewProperty(pnode, "a1", "Task1");
  SetViewProperty(pnode, "a4", pType);
}

}  // namespace qv
