/*
 * Builds the generated parts of a list-view document: the toolbar under comps, the dtasks node and
 * the hyperlinks. Input comes from the form's root, orgNode, and output goes below the view's
 * root, enode. AddToolbar puts the new comps node in the member cnode, which ListViewToolbar,
 * FormToolbar and AddHeading append to, so they depend on it. RefreshHyperlinks rebuilds the form
 * links and the self link; ColumnHyperlinks reads the sources of the links present and adds links
 * for columns still without one, so it belongs after the refresh.
 */
#include <string_view>
#include <vector>

#include "base/uStrUtils.h"
#include "definitions/uListView.h"

namespace qv {

namespace {

// One row of a toolbar table. The row's place, counted from 1, becomes the number in the node
// name, as in btn3.
struct Button {
  const char* needs;  // the form's button that brings it; null for always
  const char* hint;
  const char* img;
  const char* task;
};

// Reordering rows renames buttons: Tasks is btn1 and New is btn8. The needs text is what the form
// is searched for and may differ from the hint written, as Remove brings the Delete button.
constexpr Button kListButtons[] = {
    {"Tasks", "Tasks", "tasks.bmp", "tasks"},
    {nullptr, "Find", "find.bmp", "find"},
    {"Print", "Print", "print.bmp", "print"},
    {nullptr, "Page Setup / Printer Setting", "printersetting.bmp", "printersetting"},
    {"Preview", "Preview", "preveiw.bmp", "preview"},
    {nullptr, "View", "view.bmp", "view"},
    {"Remove", "Delete", "delete.bmp", "delete"},
    {"New", "New", "new.bmp", "new"},
};

// FormToolbar does not look at needs, so these six are added whatever the form's toolbar holds.
constexpr Button kFormButtons[] = {
    {nullptr, "Print", "print.bmp", "print"},
    {nullptr, "Preview", "preveiw.bmp", "preview"},
    {nullptr, "Page Setup / Printer Setting", "printersetting.bmp", "printersetting"},
    {nullptr, "View", "view.bmp", "view"},
    {nullptr, "Find", "find.bmp", "find"},
    {nullptr, "Tasks", "tasks.bmp", "tasks"},
};

constexpr const char* kDefaultHeadFont = "Tahoma,12,clWindowText,tfff";

// append_attribute would add a second attribute of the same name, so an existing one is looked up
// and overwritten.
void SetAttribute(pugi::xml_node node, const char* attribute, const std::string& value) {
  pugi::xml_attribute a = node.attribute(attribute);
  if (!a) a = node.append_attribute(attribute);
  a.set_value(value.c_str());
}

// The attributes of a toolbar button in the order the toolbar sets them.
void AddButton(pugi::xml_node comps, int slot, const Button& button, bool listView) {
  pugi::xml_node b = comps.append_child(("btn" + std::to_string(slot)).c_str());
  b.append_attribute("caption") = "";
  if (listView) b.append_attribute("flat") = "True";
  b.append_attribute("hint") = button.hint;
  b.append_attribute("img") = button.img;
  b.append_attribute("position") = "Left";
  if (!listView) b.append_attribute("flat") = "True";
  b.append_attribute("sname") = "";
  b.append_attribute("container") = "";
  b.append_attribute("action") = "";
  b.append_attribute("task") = button.task;
  b.append_attribute("def") = "right";
  b.append_attribute("cat") = "btn";
  b.append_attribute("parent") = "btnPanel";
  b.append_attribute("tlhw") = "7,1,20,20";
  b.append_attribute("font") = "Tahoma,8,clWindowText,ffff";
}

}  // namespace

void TListView::AddToolbar() {
  cnode = enode.child("comps");
  // An existing toolbar is left as it is, old caption included, which makes repeated calls
  // harmless to it.
  if (cnode) return;
  cnode = enode.append_child("comps");
  cnode.append_attribute("cat") = "comps";
  cnode.append_attribute("LocalNum") = "9";
  if (ForListView)
    ListViewToolbar();
  else
    FormToolbar();
  SetAttribute(cnode.child("x__head"), "caption", caption);
}

// Compares without regard to case against both hint and task, so Remove matches a task of rEmOvE.
// It also leaves compnode at the form's comps node.
bool TListView::FormHasButton(const std::string& button) {
  compnode = orgNode.child("comps");
  if (!compnode) return false;
  const std::string wanted = LowerCase(button);
  for (pugi::xml_node child : compnode.children()) {
    if (LowerCase(child.attribute("hint").value()) == wanted) return true;
    if (LowerCase(child.attribute("task").value()) == wanted) return true;
  }
  return false;
}

void TListView::ListViewToolbar() {
  // This is the size of the table, not the number of buttons added.
  SetAttribute(cnode, "btn", "8");
  int slot = 0;
  for (const Button& button : kListButtons) {
    // Counts skipped buttons too, so a button keeps its name whatever the others do: a form
    // without a toolbar gives btn2, btn4 and btn6.
    ++slot;
    if (button.needs && !FormHasButton(button.needs)) continue;
    AddButton(cnode, slot, button, true);
  }
  AddHeading(true);
}

void TListView::FormToolbar() {
  SetAttribute(cnode, "btn", "6");
  int slot = 0;
  for (const Button& button : kFormButtons) AddButton(cnode, ++slot, button, false);
  AddHeading(false);
}

void TListView::AddHeading(bool listView) {
  std::string font;
  // Null pugixml nodes return empty values, so a form without comps or x__headtext ends at the
  // default font, as does an empty font attribute.
  if (listView) font = orgNode.child("comps").child("x__headtext").attribute("font").value();
  if (font.empty()) font = kDefaultHeadFont;
  pugi::xml_node head = cnode.append_child("x__head");
  head.append_attribute("caption") = caption.c_str();
  head.append_attribute("cat") = "txt";
  head.append_attribute("parent") = listView ? "PnlButton" : "pnlButton";
  head.append_attribute("align") = "none";
  head.append_attribute("def") = "left";
  head.append_attribute("tlhw") = "7,5,24,75";
  head.append_attribute("font") = font.c_str();
}

// For a list view the form's text replaces the view's on each call, and a form without dtasks
// leaves the view alone. Otherwise an empty node is added if there is none.
void TListView::AddTasksNode() {
  if (ForListView) {
    pugi::xml_node formTasks = orgNode.child("dtasks");
    if (!formTasks) return;
    pugi::xml_node tasks = enode.child("dtasks");
    if (!tasks) {
      tasks = enode.append_child("dtasks");
      tasks.append_attribute("cat") = "dtasks";
    }
    tasks.text().set(formTasks.text().get());
    return;
  }
  if (!enode.child("dtasks")) enode.append_child("dtasks").append_attribute("cat") = "dtasks";
}

// Appends p1 without looking for an old one, so the link must arrive without children. With ptable
// orders the parameter is named ordersid.
void TListView::SetRecordLink(pugi::xml_node link, const std::string& column) const {
  SetAttribute(link, "sname", "t" + name);
  SetAttribute(link, "source", column);
  SetAttribute(link, "pop", "false");
  pugi::xml_node p1 = link.append_child("p1");
  p1.append_attribute("n") = (ptable + "id").c_str();
  p1.append_attribute("v") = ":recordid";
}

void TListView::RefreshHyperlinks(pugi::xml_node viewRoot) {
  pnode = viewRoot.child("hyperlinks");
  if (pnode) {
    // The neighbour is read before the removal, so the walk survives deleting the current node. A
    // kept selfhyp ends up ahead of the links appended below.
    for (pugi::xml_node child = pnode.last_child(); child;) {
      pugi::xml_node previous = child.previous_sibling();
      if (std::string_view(child.name()) != "selfhyp") pnode.remove_child(child);
      child = previous;
    }
  } else {
    pnode = viewRoot.append_child("hyperlinks");
    pnode.append_attribute("cat") = "hyperlinks";
  }
  pugi::xml_node links = pnode;
  if (orgNode) {
    for (pugi::xml_node formLink : orgNode.child("hyperlinks").children()) {
      const std::string linkSource = formLink.attribute("source").value();
      if (linkSource.empty()) continue;
      pugi::xml_node copy = links.append_copy(formLink);
      // Cuts a three-character prefix, so a1.party becomes party. A source of three characters or
      // fewer becomes empty.
      SetAttribute(copy, "source", linkSource.size() > 3 ? linkSource.substr(3) : "");
    }
  }
  // Without a source column an existing selfhyp stays unchanged.
  if (source.empty()) return;
  pugi::xml_node self = links.child("selfhyp");
  // The old children go first, or SetRecordLink would leave two p1 nodes.
  if (self) {
    while (self.first_child()) self.remove_child(self.first_child());
  } else {
    self = links.append_child("selfhyp");
  }
  SetRecordLink(self, source);
}

// Links the querycol columns except recordid, numeric ones (a4 is n) and those that are already
// the source of a link. A link made earlier carries its column as source, so that column is passed
// over next time.
void TListView::ColumnHyperlinks() {
  std::vector<std::string> sources;
  for (pugi::xml_node link : enode.child("hyperlinks").children())
    sources.push_back(LowerCase(link.attribute("source").value()));
  // Gathered first, because AddColumnHyperlink may append a hyperlinks node to the same enode that
  // is being walked.
  std::vector<pugi::xml_node> columns;
  for (pugi::xml_node child : enode.children()) {
    if (std::string_view(child.attribute("cat").value()) != "querycol") continue;
    if (std::string_view(child.name()) == "recordid") continue;
    if (std::string_view(child.child("a4").text().get()) == "n") continue;
    const std::string lowered = LowerCase(child.name());
    bool linked = false;
    for (const std::string& s : sources) linked = linked || s == lowered;
    if (!linked) columns.push_back(child);
  }
  for (pugi::xml_node column : columns) AddColumnHyperlink(column);
}

void TListView::AddColumnHyperlink(pugi::xml_node column) {
  pnode = enode.child("hyperlinks");
  if (!pnode) {
    pnode = enode.append_child("hyperlinks");
    pnode.append_attribute("cat") = "hyperlinks";
  }
  const std::string columnName = column.name();
  // A link that bears the bare column name, without the prefix, also rules out a new one.
  if (pnode.child(columnName.c_str())) return;
  SetRecordLink(pnode.append_child(("hl__" + columnName).c_str()), columnName);
}

}  // namespace qv
