/*
 * Builds the base of a list-view document from a property template, then stores, spreads, reads
 * back and deletes the view. Init takes the root node that the column, toolbar and save code works
 * on, so it comes before the builders. Save refreshes the hyperlinks and then takes one of two
 * paths: an own view is written under the session user, while the shared view first passes through
 * the other users' own views and is then written under "all". Database work goes through the
 * borrowed provider, and cached copies on disk are deleted as views change.
 */
#include "definitions/uListView.h"

#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uSqlClauses.h"
#include "database/uXDS.h"
#include "definitions/uIViewTables.h"
#include "definitions/uiViewXML.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Raw format adds no indentation or line breaks, so two nodes with the same content give the same
// text and can be compared as strings.
std::string NodeText(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// The columns the view builders add themselves; a form never lists them as
// its own fields, so pruning must not take them for removed fields.
bool IsFixedColumn(std::string_view column) {
  // The transparent comparator lets a string_view be looked up without building a std::string.
  static const std::set<std::string, std::less<>> kFixed = {
      "recordid", "wkstatus", "createdby", "createdon", "username", "modifiedon", "cancel", "cancelremarks"};
  return kFixed.count(column) > 0;
}

}  // namespace

// Overwrites in place, so a property copied from the template and then set here stays a single
// element.
void SetViewProperty(pugi::xml_node node, const char* code, const std::string& value) {
  pugi::xml_node property = node.child(code);
  if (!property) property = node.append_child(code);
  property.text().set(value.c_str());
}

TListView::TListView(TListViewVariant variant) : variant_(variant) {
  // Only the Form variant passes false. dnode points into dxml, so the template must live as long
  // as this object.
  dxml = TiViewXML().ConstructXML(variant != TListViewVariant::Form);
  dnode = dxml->document_element();
}

TListView::~TListView() = default;

// Checks the provider and its database manager in one place. Save, Remove and DeleteCacheFile call
// it first, so a missing provider raises before they touch anything.
TGeneralFunctions& TListView::gf() const {
  if (!Qvp || !Qvp->dbm) throw QvException("The list view has no provider.");
  return Qvp->dbm->gf;
}

void TListView::Init() {
  if (!xml) throw QvException("The list view has no document.");
  enode = xml->document_element();
  if (!enode) enode = xml->append_child("root");
  if (uname == "all") {
    AddToolbar();
    AddTasksNode();
  }
}

// Appends without looking for existing properties, so it is meant for a node just created; a
// second call on the same node would double them. A kind the template lacks adds nothing.
void TListView::CopyDefaultProperties(const std::string& kind, pugi::xml_node node) {
  pugi::xml_node defaults = dnode.child(kind.c_str());
  if (!defaults) return;
  for (pugi::xml_node property : defaults.children()) {
    if (property.type() != pugi::node_element) continue;
    pugi::xml_node copy = node.append_child(property.name());
    // A default without text still leaves its empty element, which keeps the template's property
    // order.
    if (*property.text().get()) copy.text().set(property.text().get());
  }
}

void TListView::ViewDefaultProperties(const std::string& tname) {
  pnode = enode.append_child("iview");
  pnode.append_attribute("cat") = "iview";
  pnode.append_attribute("block") = block.c_str();
  CopyDefaultProperties("iview", pnode);
  SetViewProperty(pnode, "a0", name);
  SetViewProperty(pnode, "a2", caption);
  if (!tname.empty()) {
    SetViewProperty(pnode, "a3", name);
    // SetViewProperty has just made sure that a3 exists. With an empty tname, a3 keeps whatever
    // the template gave it.
    pugi::xml_node a3 = pnode.child("a3");
    if (!a3.attribute("ptable")) a3.append_attribute("ptable");
    a3.attribute("ptable") = tname.c_str();
  }
  SetViewProperty(pnode, "a55", "select row");
  SetViewProperty(pnode, "a15", "IView");
  SetViewProperty(pnode, "a11", "false");
}

void TListView::Save() {
  TGeneralFunctions& g = gf();
  // The provider would skip this name without a word; the caller must know
  // the view was not stored.
  if (LowerCase(name) == "resource")
    throw QvException("Resource is an reserved word..Use another name to save the structure..");
  if (!xml) throw QvException("The list view has no document.");
  if (!enode) enode = xml->document_element();
  // Done before the branch, so own and shared views are both stored with current links.
  RefreshHyperlinks(enode);
  if (uname != "all") {
    Qvp->SetStructure("lviews", name, caption, g.username, *xml, false);
    return;
  }
  // The own views are written first; an exception in there leaves the shared view unstored.
  PropagateToUserViews();
  // The shared view carries the form's caption, as every user's own view does.
  Qvp->SetStructure("lviews", name, caption, "all", name, *xml, false);
  // The cache files stay only when the Action variant runs in service mode; in the other cases
  // both are deleted.
  if (!Extended() || !g.IsService) {
    DeleteCacheFile("all");
    DeleteCacheFile(g.username);
  }
}

void TListView::PropagateToUserViews() {
  pugi::xml_document compare;
  std::unique_ptr<TXDS> users = Qvp->dbm->GetXDS();
  users->SetBuffered(true);
  // A user whose view is stored in several parts is one user.
  users->SetSqlText("select distinct username from lviews where name = :vname and username <> :vall");
  users->AssignParams({TextParam("vname", name), TextParam("vall", "all")});
  users->open();
  // The names are collected and the query closed before the loop below starts its own loads and
  // stores.
  std::vector<std::string> owners;
  for (users->first(); !users->eof(); users->next()) owners.push_back(users->fieldbyname("username").AsString());
  users->close();
  for (const std::string& owner : owners) {
    TXmlDoc doc = Qvp->GetStructure("lviews", name, caption, "", owner);
    compare.reset();
    // A deep copy taken before pruning, because the next two calls change doc itself.
    compare.append_copy(doc->document_element());
    PruneUserColumns(*doc);
    RefreshHyperlinks(doc->document_element());
    // A view that neither pruning nor the link refresh changed is not rewritten, and its cache
    // file stays.
    if (NodeText(compare.document_element()) == NodeText(doc->document_element())) continue;
    Qvp->SetStructure("lviews", name, caption, owner, *doc, false);
    DeleteCacheFile(owner);
  }
}

// Drops the query columns the form no longer has, together with their items in the SQL of row1.
// Without orgNode no column counts as the form's own and all but the fixed ones go, so it must be
// set before a shared view is saved.
void TListView::PruneUserColumns(pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  pugi::xml_node row1 = root.child("row1");
  std::string sql = row1 ? row1.child("a2").text().get() : "";
  for (pugi::xml_node child = root.last_child(); child;) {
    // Taken before the removal, since a removed node can no longer lead to its neighbour.
    pugi::xml_node previous = child.previous_sibling();
    const std::string column = child.name();
    if (std::string_view(child.attribute("cat").value()) == "querycol" && !IsFixedColumn(column) &&
        !(orgNode && orgNode.child(column.c_str()))) {
      root.remove_child(child);
      // Only the whole select-list item goes; a name inside a longer word
      // or an expression stays untouched.
      sql = RemoveSelectListItem(sql, column);
    }
    child = previous;
  }
  // Written back once after the loop, when every removed column has left the text; a view without
  // row1 gets none.
  if (row1) SetViewProperty(row1, "a2", sql);
}

// For name "ord" and user "all" the file is "ord.lviews.all" under Structures and the
// application's folder. A name that fails the check below is skipped without an exception.
void TListView::DeleteCacheFile(const std::string& user) {
  TGeneralFunctions& g = gf();
  const std::string file = name + ".lviews." + user;
  // Names from definitions and requests must not lead out of the folder.
  if (!IsPlainFileName(file) || name.find("..") != std::string::npos ||
      (!g.AppName.empty() && !IsPlainFileName(g.AppName)))
    return;
  const std::string path = NormalizePath(JoinPath(JoinPath(JoinPath(g.StartPath, "Structures"), g.AppName), file));
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  // remove returns false without an error code when the file has vanished since the check above,
  // which is fine here; only a real error raises.
  if (!fs::remove(path, ec) && ec)
    throw QvException("Could not delete the cached list view " + file + ".", ec.message());
}

void TListView::Remove() {
  TGeneralFunctions& g = gf();
  std::unique_ptr<TXDS> rows = Qvp->dbm->GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText("delete from lviews where name = :vname");
  rows->AssignParams({TextParam("vname", name)});
  if (g.RemoteLogin)
    rows->open();
  else
    rows->execsql();
  rows->close();
  // Reached only after the delete statement succeeded, so a failed delete leaves the cache files
  // in place.
  DeleteCacheFile(g.username);
  DeleteCacheFile("all");
}

pugi::xml_document& TListView::GetXML() {
  if (!xml) throw QvException("The list view has no document.");
  // Lets a caller read the document without Init; the toolbar and tasks are then not added.
  if (!enode) enode = xml->document_element();
  RefreshHyperlinks(enode);
  ColumnHyperlinks();
  return *xml;
}

// Hands over enode as it stands, so Init, Save or GetXML must have set it before.
void TListView::SaveIntoTable() {
  TIViewTables tables(Qvp);
  tables.enode = enode;
  tables.InsertIntoIViewTables();
}

}  // namespace qv
