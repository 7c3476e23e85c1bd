// TQvProvider: a role's access tree over forms, reports and pages, its rows
// in qvuseraccess, and the detail tree of one form or report.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Builds trees of checkable items, ticks those a role holds, and stores a submitted selection as
// rows. LoadItems has to fill a holder before LoadAccess runs, because LoadAccess ticks elements
// by name and adds only missing holders, not missing items. On saving, AddRoles runs
// WriteRoleAccess once per role, which first drops rows the request leaves out and then adds or
// updates the rest. The kind letters t, i and p tie rows to the holders Tstructs, Iviews and
// Pages. The detail loaders are a separate path: each reads one stored definition and shares
// LoadButtons. Queries here run on the shared dataset x, so its rows must be used up before
// another method opens it.
void Mark(pugi::xml_node node, bool checked) { SetAttribute(node, "checked", checked ? "true" : "false"); }

void Viewable(pugi::xml_node node) {
  SetAttribute(node, "view", "true");
  SetAttribute(node, "enable", "true");
}

// A child of a save request that names a whole group rather than an object.
bool IsGroupEntry(pugi::xml_node child) {
  // The element's text decides, not its tag: <Tstructs parent="">tstructs</Tstructs> is a group
  // entry, while <sorder parent="Tstructs"/> has no text and counts as an object.
  const std::string text = LowerCase(child.text().get());
  return text == "tstructs" || text == "iviews" || text == "pages";
}

// The kind letter of a requested object, from its parent attribute.
std::string KindOf(pugi::xml_node child) {
  const std::string parent = LowerCase(child.attribute("parent").value());
  // Anything not under tstructs or iviews is a page, because a page's parent attribute names its
  // parent page: parent="reports" gives p, and so does an empty parent.
  return parent == "tstructs" ? "t" : parent == "iviews" ? "i" : "p";
}

// Searches depth first in document order, so with duplicate names the first one wins. Names
// compare case-sensitively, and a null or text node gives an empty node.
pugi::xml_node FindNodeInSubtree(pugi::xml_node node, const std::string& name) {
  if (node.type() != pugi::node_element) return {};
  if (name == node.name()) return node;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (pugi::xml_node found = FindNodeInSubtree(child, name)) return found;
  return {};
}

// The first element named name in the subtree of start or of the elements
// after it on its level.
pugi::xml_node FindTreeNode(pugi::xml_node start, const std::string& name) {
  for (pugi::xml_node node = start; node; node = node.next_sibling())
    if (pugi::xml_node found = FindNodeInSubtree(node, name)) return found;
  return {};
}

// A page element inside holder (never the holder itself nor what follows it).
pugi::xml_node FindPage(pugi::xml_node holder, const std::string& name) {
  return FindTreeNode(holder.first_child(), name);
}

// The parameter names must match the placeholders in both the delete condition and the AddOrEdit
// condition. A caller whose condition lower-cases the rname column has to pass the role
// lower-cased too.
qv::sql::Params AccessKey(const std::string& role, const std::string& sname, const std::string& stype) {
  return {TextParam("rname", role), TextParam("sname", sname), TextParam("stype", stype)};
}

}  // namespace

void TQvProvider::LoadItems(pugi::xml_node mNode, const std::string& sName, const std::string& sRole) {
  // The comparison is exact: "Default" is treated like an ordinary role and gets its items
  // unchecked.
  const bool all = sRole == "default";
  if (sName == "pages") {
    if (all) Mark(mNode, true);
    LoadPages(mNode, sRole);
    return;
  }
  // The name is used as a table name, so it is checked before anything is read or marked; a
  // refused name leaves mNode unchanged.
  if (!IsSqlTableName(sName)) throw QvException("'" + sName + "' is not a table name");
  TXmlDoc list = GetAllStructures(sName);
  if (all) Mark(mNode, true);
  for (pugi::xml_node item : list->document_element().children()) {
    if (item.type() != pugi::node_element) continue;
    pugi::xml_node element = AppendElement(mNode, item.name());
    Mark(element, all);
    SetAttribute(element, "cap", item.text().get());
  }
}

// Nests each page under its parent in one pass. A parent is found only if its row came earlier, so
// the ordno order of the query shapes the tree.
void TQvProvider::LoadPages(pugi::xml_node holder, const std::string& sRole) {
  OpenOn(*x,
         "select name,caption,type,visible,img,parent,levelno,pagetype from qvpages where blobno=1 and "
         "name <> 'inbox' order by ordno ,levelno ");
  for (; !x->eof(); x->next()) {
    const std::string parent = x->fieldbyname("parent").AsString();
    // The holder is the fallback: a page of level 0 goes there whatever its parent says, and so
    // does a deeper page whose parent is not in the tree yet. A page with parent "gone" thus lands
    // at the top but keeps parent="gone" as its attribute.
    pugi::xml_node under = holder;
    if (gf().strtointz(x->fieldbyname("levelno").AsString()) != 0)
      if (pugi::xml_node found = FindPage(holder, parent)) under = found;
    pugi::xml_node page = AppendElement(under, x->fieldbyname("name").AsString());
    if (x->fieldbyname("type").AsString() == "h") SetAttribute(page, "type", "parent");
    SetAttribute(page, "parent", parent);
    Mark(page, sRole == "default");
    SetAttribute(page, "cap", x->fieldbyname("caption").AsString());
    SetAttribute(page, "sname", x->fieldbyname("pagetype").AsString());
  }
  x->close();
}

void TQvProvider::LoadAccess(pugi::xml_node mNode, const std::string& sRole) {
  gf().DoDebug.Msg("Executing LoadAccess");
  OpenOn(*x, "select sname,stype from qvuseraccess where rname = :rname order by stype",
         {TextParam("rname", sRole)});
  // A role without rows gets an explicit false on all three holders. A role with rows has only the
  // holders of its own kinds marked, and the others stay as they were.
  if (x->isempty()) {
    for (const char* name : {"Tstructs", "Iviews", "Pages"}) Mark(ChildOrAdded(mNode, name), false);
    x->close();
    return;
  }
  std::string previous;
  pugi::xml_node holder;
  for (; !x->eof(); x->next()) {
    const std::string kind = x->fieldbyname("stype").AsString();
    // List-view rows are no grant of their own; other unknown kinds have no holder.
    const char* name = kind == "t" ? "Tstructs" : kind == "p" ? "Pages" : kind == "i" ? "Iviews" : nullptr;
    if (!name) continue;
    // Ordering by stype brings the rows of a kind together, so the holder is looked up and checked
    // once per kind.
    if (kind != previous) {
      holder = ChildOrAdded(mNode, name);
      Mark(holder, true);
      previous = kind;
    }
    const std::string sname = x->fieldbyname("sname").AsString();
    // Pages are nested and need a search at every depth, while forms and reports are direct
    // children of their holder. A row whose item is not in the tree is passed over.
    if (pugi::xml_node item = kind == "p" ? FindPage(holder, sname) : holder.child(sname.c_str())) Mark(item, true);
  }
  x->close();
}

// Expects sname and stype already in lower case, since only the request's side is lowered here.
bool TQvProvider::AccessItemListed(pugi::xml_node enode, const std::string& sname, const std::string& stype) {
  for (pugi::xml_node child = enode.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || IsGroupEntry(child)) continue;
    if (KindOf(child) == stype && LowerCase(child.name()) == sname) return true;
  }
  return false;
}

void TQvProvider::WriteRoleAccess(pugi::xml_node enode, const std::string& role, const std::string& act) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Deleting Roles");
  OpenOn(*x, "select rname,sname,stype from qvuseraccess where " + g.SQLLower + "(rname) = :rname",
         {TextParam("rname", LowerCase(role))});
  // The rows are copied out first so that x is closed before the deletes start and is free for the
  // writes further down.
  std::vector<std::pair<std::string, std::string>> held;
  for (; !x->eof(); x->next())
    held.emplace_back(x->fieldbyname("sname").AsString(), x->fieldbyname("stype").AsString());
  x->close();
  const std::string condition = "rname = :rname and sname = :sname and stype = :stype";
  auto remove = [&](const std::string& sname, const std::string& stype) {
    g.DoDebug.Msg("Where contition : rname =" + Quoted(role) + " and sname =" + Quoted(sname) +
                  " and stype = " + Quoted(stype));
    q->DeleteRecord("qvuseraccess", condition, AccessKey(role, sname, stype));
  };
  for (const auto& [sname, stype] : held) {
    // List-view rows are not compared with the request, which cannot name kind l; they go only
    // with their form. If the role holds sorder as t and l and the request lists just monthly,
    // both sorder rows are removed. A row of an unknown kind matches no entry and is deleted.
    if (stype == "l" || AccessItemListed(enode, LowerCase(sname), LowerCase(stype))) continue;
    g.DoDebug.Msg("deleting record sname = " + sname + " stype=" + stype);
    remove(sname, stype);
    if (stype == "t") remove(sname, "l");  // the form's list-view row goes with it
    q->close();
  }

  g.DoDebug.Msg("Adding Roles");
  // Read once, so all rows written for the role in this save carry the same time.
  const std::string updatedon = TGeneralFunctions::ConvertToDBDateTime(DbType(), dbm->GetServerDateTime());
  for (pugi::xml_node child = enode.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || IsGroupEntry(child)) continue;
    const std::string kind = KindOf(child);
    const std::string sname = child.name();
    x->ClearEdit();
    x->Submit("rname", role, "c");
    x->Submit("sname", sname, "c");
    x->Submit("stype", kind, "c");
    x->Submit("actflag", act, "c");
    x->Submit("updatedon", updatedon, "c");
    // The key decides between a new row and an update, so saving the same request again changes
    // act and time without adding duplicates.
    x->AddOrEdit("qvuseraccess", g.SQLLower + "(rname) = :rname and sname = :sname and stype = :stype",
                 AccessKey(LowerCase(role), sname, kind));
    g.DoDebug.Msg("Where contition : " + g.SQLLower + "(rname) =" + Quoted(LowerCase(role)) +
                  " and sname =" + Quoted(sname) + " and stype = " + Quoted(kind));
  }
  x->close();
}

std::string TQvProvider::AddRoles(pugi::xml_node enode) {
  const std::string roles = std::string(enode.attribute("role").value()) + ",";
  const std::string act = enode.attribute("act").value();
  std::string failures;
  bool any = false;
  // The list ends at the first empty item: "fresh,,clerk" saves fresh alone. Names are not
  // trimmed, so "fresh, clerk" saves a role named " clerk".
  for (int i = 1;; ++i) {
    const std::string role = TGeneralFunctions::GetNthString(roles, i);
    if (role.empty()) break;
    any = true;
    try {
      // One transaction per role: if a write fails, that role's deletes are undone with it, and
      // the roles before and after are still saved.
      InOwnTransaction(*dbm, [&] { WriteRoleAccess(enode, role, act); });
    } catch (const std::exception& e) {
      // The exception may have left either dataset open, and the next role uses both again.
      x->close();
      q->close();
      gf().DoDebug.Msg(std::string("Error Message : ") + e.what());
      // A later role's success does not hide this failure.
      failures += (failures.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  // An empty role attribute gives an empty answer, which is neither success nor an error text.
  if (!any) return "";
  return failures.empty() ? "success" : failures;
}

// A role counts as existing only through its access rows, in any letter case; one whose rows have
// all been deleted is reported as missing.
bool TQvProvider::RoleExists(const std::string& rName) {
  OpenOn(*x, "select distinct rname from qvuseraccess where " + gf().SQLLower + "(rname) = :rname",
         {TextParam("rname", LowerCase(rName))});
  return !x->isempty();
}

void TQvProvider::LoadTstructDetails(pugi::xml_node enode, const std::string& transid) {
  gf().DoDebug.Msg("Loading Tstruct Details");
  TXmlDoc definition = GetStructure("tstructs", transid, "", "");
  pugi::xml_node root = definition ? definition->document_element() : pugi::xml_node();
  // Returning here leaves enode without the three holders below; past this point they exist even
  // when the form has no frames or fields.
  if (!root) return;
  pugi::xml_node dcs = ChildOrAdded(enode, "dcs");
  pugi::xml_node fields = ChildOrAdded(enode, "fields");
  pugi::xml_node tcfld = ChildOrAdded(enode, "tcfld");
  bool listView = false, grid = false;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string cat = child.attribute("cat").value();
    if (cat == "tstruct") {
      listView = LowerCase(child.child("a20").text().get()) == "true";
    } else if (cat == "dc") {
      pugi::xml_node dc = AppendElement(dcs, child.name());
      SetAttribute(dc, "cap", child.child("a2").text().get());
      // Only the exact text "True" makes a grid, unlike a20 above, which is read in any case. The
      // flag holds until the next frame: fields after a frame with a6 "true" enter tcfld, those
      // after one with "True" do not.
      grid = std::string_view(child.child("a6").text().get()) == "True";
      Viewable(dc);
    } else if (cat == "field") {
      // A field belongs to the frame before it; grid fields are no condition fields.
      pugi::xml_node field = AppendElement(fields, child.name());
      SetAttribute(field, "cap", child.child("a2").text().get());
      if (!grid) AppendElement(tcfld, child.name());
      Viewable(field);
    }
  }
  // The holder is added only when there is a comps element, so a form without one gets no empty
  // buttons element.
  if (pugi::xml_node comps = root.child("comps")) LoadButtons(comps, ChildOrAdded(enode, "buttons"));
  if (listView) LoadListViewButtons(enode, transid);
}

void TQvProvider::LoadListViewButtons(pugi::xml_node enode, const std::string& transid) {
  gf().DoDebug.Msg("Loading ListView buttons");
  TXmlDoc definition = GetStructure("lviews", transid, "", "", gf().username);
  pugi::xml_node root = definition ? definition->document_element() : pugi::xml_node();
  // With no definition root is a null node, and pugixml returns a null child from it, so no
  // separate check is needed.
  if (pugi::xml_node comps = root.child("comps")) LoadButtons(comps, ChildOrAdded(enode, "listviewbuttons"));
}

void TQvProvider::LoadIviewDetails(pugi::xml_node enode, const std::string& ivname) {
  gf().DoDebug.Msg("Loading Iview Details");
  TXmlDoc definition = GetStructure("iviews", ivname, "", "");
  pugi::xml_node root = definition ? definition->document_element() : pugi::xml_node();
  if (pugi::xml_node comps = root.child("comps")) LoadButtons(comps, ChildOrAdded(enode, "buttons"));
}

void TQvProvider::LoadButtons(pugi::xml_node comps, pugi::xml_node target) {
  gf().DoDebug.Msg("Loading buttons");
  for (pugi::xml_node comp = comps.first_child(); comp; comp = comp.next_sibling()) {
    if (comp.type() != pugi::node_element || std::string_view(comp.attribute("cat").value()) != "btn") continue;
    pugi::xml_node button = AppendElement(target, comp.name());
    const std::string caption = comp.attribute("caption").value();
    const std::string hint = comp.attribute("hint").value();
    // The caption wins and the hint stands in for it; a button with neither gets no cap attribute
    // at all.
    if (!caption.empty() || !hint.empty()) SetAttribute(button, "cap", caption.empty() ? hint : caption);
    Viewable(button);
  }
}

}  // namespace qv
