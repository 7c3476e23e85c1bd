/*
 * Builds a customised list view by editing two XML documents side by side: the list definition
 * held by the report engine, reached through ListRoot, and the settings document. The calls must
 * run in order: Init, then InputXml set by the caller, then SetQueryName, then Save. Save parses
 * the request into Custom_list, and BuildCustomView turns its first entry into settings nodes,
 * list columns and SQL. The SQL passes from Constring (the conditions) through cvsqltext and
 * chng_sqltext to sqltext, which ends up in the list's reportsql node.
 */
#include "services/report/uCustomizeViewObj.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "definitions/uListView.h"
#include "foundation/uCommaText.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "structure/uStructDef.h"
#include "structuretools/uFrameSQL.h"

namespace qv {
namespace {

// A list's SQL sits in the a2 child of the node whose a4 child reads "reportsql", in any letter
// case.
bool IsReportSql(pugi::xml_node n) { return LowerCase(ChildText(n, "a4")) == "reportsql"; }

void SetChildText(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node c = parent.child(name);
  if (!c) c = parent.append_child(name);
  c.text().set(text.c_str());
}

// Setting a value on a missing pugixml attribute does nothing, so the attribute is appended first;
// otherwise the write would be lost silently.
void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

pugi::xml_node ChildOrAdd(pugi::xml_node parent, const char* name) {
  pugi::xml_node c = parent.child(name);
  return c ? c : parent.append_child(name);
}

}  // namespace

TCustomizeViewObj::TCustomizeViewObj(TQvProvider* qvp) : Qvprovider(qvp) {}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full types.
TCustomizeViewObj::~TCustomizeViewObj() = default;

// Has to run before SetQueryName and Save, which use Dunmerequery and lview without checking them.
// fontCDS is handed over again in SetQueryName, so the caller may still set it after this call.
void TCustomizeViewObj::Init() {
  TDBManager* dbm = Qvprovider->dbm;
  Dunmerequery = std::make_unique<TDunmereQuery>(Qvprovider);
  Dunmerequery->SetStringGrid(nullptr);
  Dunmerequery->dbm = dbm;
  Dunmerequery->LevelList = nullptr;
  Dunmerequery->DirectView = false;
  Dunmerequery->purpose = "list";
  Dunmerequery->parser->RegisterVar("username", 'c', dbm->gf.username);
  Dunmerequery->fontCDS = fontCDS;
  Dunmerequery->DirectPrint = false;
  lview = std::make_unique<TListView>(TListViewVariant::Report);
}

// The engine loads the list first, because the name of the form comes from that list: the a3 child
// of its node with cat "iview". Only then can the form's definition be fetched.
void TCustomizeViewObj::SetQueryName(const std::string& name) {
  Dunmerequery->fontCDS = fontCDS;
  tname = name;
  Dunmerequery->SetQueryName(name);
  pugi::xml_node root = ListRoot();
  loadstruct = ChildText(root.find_child_by_attribute("cat", "iview"), "a3");
  if (!InputXml) throw QvException("The customised view has no request");
  customizenode = InputXml->document_element();
  cvnode = customizenode.child("customizeview");
  txml = Qvprovider->GetStructure("tstructs", loadstruct, "", "");
  // A definition whose root element has no children counts as undefined, just like a missing
  // document.
  if (!txml || !txml->document_element().first_child())
    throw QvException("The form [" + loadstruct + "] of list view " + name + " is not defined");
  sdef = std::make_unique<TStructDef>(Qvprovider, loadstruct, Dunmerequery->QueryCaption, "", txml);
}

// The result is a handle into the engine's own document, so whatever is written through it changes
// the definition the engine holds.
pugi::xml_node TCustomizeViewObj::ListRoot() const { return Dunmerequery->xml->document_element(); }

// Without a customizeview node nothing is added to Custom_list, and BuildCustomView then raises on
// the empty list. A node without conditions still makes an entry, with its name and save flag and
// empty lists.
void TCustomizeViewObj::ReadInputXML() {
  if (!cvnode) return;
  TCustomviews cv;
  cv.cus_view_name = cvnode.attribute("name").value();
  customviewname = cv.cus_view_name;
  cv.save_tag = LowerCase(cvnode.attribute("save").value()) == "true";
  can_save = cv.save_tag;
  if (pugi::xml_node conditions = cvnode.child("conditions")) {
    // The builder writes all three back: a node lacking one is refused
    // before anything is built or stored.
    for (const char* part : {"column", "norepeat", "cond"})
      if (!conditions.child(part))
        throw QvException(std::string("The customised view's conditions have no ") + part + " node");
    cv.cond_cols = conditions.child("column").text().get();
    SetCommaText(selectedcollist, cv.cond_cols);
    cv.norepeat = conditions.child("norepeat").text().get();
    pugi::xml_node cond = conditions.child("cond");
    cv.sortby = cond.attribute("orderby").value();
    cv.sortorder = cond.attribute("ordtype").value();
    cv.groupby = cond.attribute("groupby").value();
    // The status decides only whether the conditions reach the SQL; they are read and kept in the
    // settings either way.
    cv.Condition_status = LowerCase(cond.attribute("status").value()) == "on";
    for (pugi::xml_node c = cond.first_child(); c; c = c.next_sibling()) {
      // The subtotals node stands among the conditions, so it is passed over here and read by the
      // next loop. Text and comment nodes are skipped too.
      if (c.type() != pugi::node_element || LowerCase(c.name()) == "subtotals") continue;
      TConditions t;
      t.fcaption = c.attribute("fcaption").value();
      t.op = c.attribute("op").value();
      t.v1 = c.attribute("v1").value();
      t.v2 = c.attribute("v2").value();
      t.ftype = c.attribute("ftype").value();
      t.fname = c.attribute("fname").value();
      t.opr = c.attribute("lopr").value();
      cv.Conditions.push_back(std::move(t));
    }
    for (pugi::xml_node s = cond.child("subtotals").first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element) continue;
      TSubtotals t;
      t.name = s.name();
      t.blockedcol = ChildText(s, "a1");
      t.captioncol = ChildText(s, "a12");
      t.headercap = ChildText(s, "a4");
      t.footercap = ChildText(s, "a5");
      t.totorder = ChildText(s, "a13");
      t.linespace = ChildText(s, "a18");
      cv.Subtotals.push_back(std::move(t));
    }
  }
  Custom_list.push_back(std::move(cv));
}

// Ensures that the settings document has a root and at least one conditions entry, under the
// current view name. It therefore needs customviewname, which ReadInputXML sets.
void TCustomizeViewObj::LoadCustomViewXML(const std::string& name) {
  TDBManager* dbm = Qvprovider->dbm;
  TXmlDoc doc = Qvprovider->GetStructure("qvcustomviews", name, name, "", dbm->gf.username, loadstruct);
  QvCustomviewXMLdoc.reset();
  // Resetting from *doc makes a deep copy, so later edits do not touch the document the provider
  // returned.
  if (doc && doc->document_element()) QvCustomviewXMLdoc.reset(*doc);
  if (!QvCustomviewXMLdoc.document_element()) QvCustomviewXMLdoc.append_child("root");
  pugi::xml_node root = QvCustomviewXMLdoc.document_element();
  if (!root.child("conditions")) {
    pugi::xml_node cond = root.append_child("conditions").append_child("cond");
    cond.append_attribute("name") = customviewname.c_str();
    cond.append_attribute("type") = "c";
  }
}

// The order matters: ReadInputXML sets the view name and can_save, which the later steps use, and
// the list view is stored last, once BuildCustomView has put the new columns and SQL into the
// engine's document.
void TCustomizeViewObj::Save() {
  ReadInputXML();
  LoadCustomViewXML(customviewname);
  BuildCustomView();
  if (can_save) {
    Qvprovider->SetStructure("lviews", customviewname, customviewname, Qvprovider->dbm->gf.username, loadstruct, "",
                             *Dunmerequery->xml, false);
  }
}

// All captions are tried before any name, so a caption match wins even when an earlier field has
// that name. With a field city captioned "Town" and a field town captioned "Place", the text
// "town" finds city. The field stays owned by sdef; null means no match.
TFld* TCustomizeViewObj::FindField(const std::string& text) const {
  const std::string want = LowerCase(text);
  for (const auto& f : sdef->flds)
    if (LowerCase(f->Caption) == want) return f.get();
  for (const auto& f : sdef->flds)
    if (LowerCase(f->FieldName) == want) return f.get();
  return nullptr;
}

// List columns are compared with exact letter case, by node name or by their a2 text.
void TCustomizeViewObj::CheckColumn(const std::string& name, const std::string& what) const {
  if (sdef->GetField(name)) return;
  for (pugi::xml_node c = ListRoot().first_child(); c; c = c.next_sibling())
    if (std::string(c.attribute("cat").value()) == "querycol" && (name == c.name() || name == ChildText(c, "a2")))
      return;
  throw QvException("The " + what + " " + name + " is no field of " + loadstruct + " nor a column of its list");
}

std::vector<std::string> TCustomizeViewObj::AliasFields() const {
  std::vector<std::string> names;
  for (const auto& f : sdef->flds)
    if (!f->hidden) names.push_back(f->FieldName);
  return names;
}

// All request checks come first, so a refused request leaves both documents as they were. Then the
// settings nodes are written, the columns and SQL are built, and the engine is reopened on the
// result.
void TCustomizeViewObj::BuildCustomView() {
  TDBManager* dbm = Qvprovider->dbm;
  TGeneralFunctions& gf = dbm->gf;
  if (Custom_list.empty()) throw QvException("The request holds no customised view (customizeview)");
  const TCustomviews& cv = Custom_list.front();
  // Request names become SQL only as known columns.
  for (const TConditions& c : cv.Conditions) CheckColumn(c.fname, "condition column");
  if (!Trim(cv.sortby).empty()) CheckColumn(cv.sortby, "sort column");
  // The trimmed lower-case form goes into the SQL, while the settings keep the request's own
  // spelling. An empty order is accepted.
  const std::string order = LowerCase(Trim(cv.sortorder));
  if (!order.empty() && order != "asc" && order != "desc")
    throw QvException("The sort order " + cv.sortorder + " is neither asc nor desc");

  const std::vector<std::string> aliases = AliasFields();
  TStringList condColList;
  pugi::xml_node root = ListRoot();
  std::string S;
  // Read before the build, since the same a2 text is replaced with the customised SQL at the end.
  for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
    if (IsReportSql(n)) S = ChildText(n, "a2");
  // Remembers whether the list already had no-repeat columns. SetNoRepeatColumns needs this to
  // clear old flags when the request names none.
  for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
    if (!ChildText(n, "a59").empty() && std::string(n.attribute("cat").value()) == "querycol" &&
        LowerCase(ChildText(n, "a13")) == "true")
      if (TFld* f = sdef->GetField(n.name())) norepeatlist.Add(f->Caption);

  Constring.clear();
  pugi::xml_node docRoot = QvCustomviewXMLdoc.document_element();
  pugi::xml_node X, T;
  // The view's entry is found by the name on its cond child, ignoring case; the search stops at
  // the first match.
  for (pugi::xml_node c = docRoot.first_child(); c && !T; c = c.next_sibling())
    if (LowerCase(c.child("cond").attribute("name").value()) == LowerCase(customviewname)) {
      X = c;
      T = c.child("cond");
    }
  // An existing entry is reused: its old conditions and subtotals go, or they would stand beside
  // the new ones. Its attributes stay and are overwritten further down.
  if (T) {
    ClearChildNodes(T);
    ChildOrAdd(X, "norepeat");
    ChildOrAdd(X, "column");
  } else {
    X = docRoot.append_child("conditions");
    X.append_child("column");
    X.append_child("norepeat");
    T = X.append_child("cond");
    T.append_attribute("name") = customviewname.c_str();
    T.append_attribute("type") = "c";
  }
  customviewname = cv.cus_view_name;
  SetCommaText(Vflist, cv.cond_cols);

  TConditionContext context{aliases, gf.dbase, gf.DbDateString};
  int count = 0;
  for (const TConditions& c : cv.Conditions) {
    // Conditions are renumbered from one in request order, whatever their nodes were called: two
    // of them become c1 and c2. The joining operator of c1 is stored but left out of the SQL.
    pugi::xml_node e = T.append_child(("c" + std::to_string(++count)).c_str());
    e.append_attribute("fcaption") = c.fcaption.c_str();
    e.append_attribute("op") = c.op.c_str();
    e.append_attribute("v1") = c.v1.c_str();
    e.append_attribute("v2") = c.v2.c_str();
    e.append_attribute("ftype") = c.ftype.c_str();
    e.append_attribute("fname") = c.fname.c_str();
    e.append_attribute("lopr") = c.opr.c_str();
    condColList.Add(c.fname);
    // The first condition has nothing before it to join to.
    Constring += ConditionSQL(c, count == 1 ? std::string() : c.opr, context);
  }
  // With the status off the SQL gets no conditions, though they have just been written to the
  // settings and their columns still go to AddConditionFields.
  if (!cv.Condition_status) Constring.clear();
  pugi::xml_node subtotals = T.append_child("subtotals");
  for (const TSubtotals& s : cv.Subtotals) {
    pugi::xml_node e = subtotals.append_child(s.name.c_str());
    e.append_attribute("cat") = "subtotals";
    e.append_attribute("totalontop") = "False";
    SetChildText(e, "a1", s.blockedcol);
    SetChildText(e, "a12", s.captioncol);
    SetChildText(e, "a4", s.headercap);
    SetChildText(e, "a5", s.footercap);
    SetChildText(e, "a13", s.totorder);
    SetChildText(e, "a18", s.linespace);
    // Comes after the children are set, because the node is copied as it stands at this moment.
    PutSubtotalNode(e, s.name);
  }
  // A blank column or no-repeat list leaves the text already stored in a reused entry.
  if (!Trim(cv.cond_cols).empty()) X.child("column").text().set(cv.cond_cols.c_str());
  if (!Trim(cv.norepeat).empty()) X.child("norepeat").text().set(cv.norepeat.c_str());
  // The brackets keep the conditions one unit: "a or b" becomes "( a or b )", so an "and" placed
  // beside it applies to the whole and not just to b.
  if (cv.Conditions.size() >= 2 && !Trim(Constring).empty()) Constring = "( " + Constring + " )";
  const TFld* sortField = FindField(cv.sortby);
  // The grouping column goes only into the settings attributes here, not into the SQL, which is
  // why it has no CheckColumn call.
  const TFld* groupField = FindField(cv.groupby);
  SetAttr(T, "orderby", cv.sortby);
  // FindField may have matched by caption, so the caption is written only if the field's name
  // equals the request's text. For a field amt captioned "Amount", "amt" gives "Amount"; any other
  // match gives an empty text.
  SetAttr(T, "orderbycap", sortField && LowerCase(sortField->FieldName) == LowerCase(cv.sortby) ? sortField->Caption : "");
  SetAttr(T, "groupbycap",
          groupField && LowerCase(groupField->FieldName) == LowerCase(cv.groupby) ? groupField->Caption : "");
  SetAttr(T, "groupby", cv.groupby);
  SetAttr(T, "ordtype", cv.sortorder);
  SetAttr(T, "status", cv.Condition_status ? "on" : "off");
  SetCommaText(Repeatlist, cv.norepeat);

  // InitListView gives lview its document and table before columns are added to it.
  InitListView();
  AddViewColumns();
  // After the columns are added, so that a no-repeat column new to the list
  // gets its flag too.
  SetNoRepeatColumns();
  // Needs the ViewFields filled by AddViewColumns to see which tables are present, and must
  // precede MergeListSQL, which frames its select from the completed list.
  AddConditionFields(condColList);
  cvsqltext = BuildViewSQL(S, S, Trim(cv.sortby).empty() ? "" : cv.sortby, order, Constring);
  sqltext = chng_sqltext = MergeListSQL();
  TAliasSource source{chng_sqltext, root, [this](const std::string& t) -> const TFld* { return FindField(t); }};
  std::vector<std::string> aliasEntries;
  for (const std::string& a : aliases) aliasEntries.push_back(a + ",");
  sqltext = ReplaceFieldAliases(source, aliasEntries);
  ApplyToListView();
  if (can_save) {
    Qvprovider->SetStructure("qvcustomviews", customviewname, customviewname, gf.username, loadstruct, "",
                             QvCustomviewXMLdoc, false);
  }
  // lview works on this same document, so the final SQL is put in after ApplyToListView has
  // finished and before the engine opens the list again.
  for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
    if (IsReportSql(n)) {
      SetChildText(n, "a2", sqltext);
      break;
    }
  // The engine reads the customised definition again, so that the run
  // shows its columns and SQL.
  Dunmerequery->Open(Dunmerequery->QueryName(), Dunmerequery->QueryCaption);
}

// Frames a select over ViewFields and merges it with cvsqltext, so both must be complete before
// the call. The list's source becomes the form's first field.
std::string TCustomizeViewObj::MergeListSQL() {
  if (!sdef->flds.empty())
    if (TFld* f = FindField(sdef->flds.front()->Caption)) lview->source = f->FieldName;
  TFrameSQL frame(sdef.get(), &ViewFields, "", "");
  frame.Qvp = Qvprovider;
  frame.AskWorkflowColumns();
  frame.EmptyAppDesc = true;
  frame.ForListView = true;
  frame.block = Dunmerequery->block;
  return MergeAtViewFilter(frame.FrameListSQL(), cvsqltext);
}

void TCustomizeViewObj::SetNoRepeatColumns() {
  // Existing flags are left untouched only if neither the request nor the old list has no-repeat
  // columns. Otherwise each query column is rewritten: with "city" requested, city gets true and
  // the rest false.
  if (Repeatlist.Empty() && norepeatlist.Empty()) return;
  for (pugi::xml_node c = ListRoot().first_child(); c; c = c.next_sibling()) {
    if (std::string(c.attribute("cat").value()) != "querycol") continue;
    bool on = false;
    for (const std::string& r : Repeatlist.Items()) on = on || r == c.name();
    SetChildText(c, "a13", on ? "true" : "false");
  }
}

void TCustomizeViewObj::InitListView() {
  lview->Qvp = Qvprovider;
  lview->name = loadstruct;
  lview->caption = Dunmerequery->QueryCaption;
  lview->uname.clear();
  // A borrowed pointer: lview edits the engine's document directly rather than a copy.
  lview->xml = Dunmerequery->xml.get();
  // The first frame that names a table supplies the list's main table; frames without one are
  // passed over.
  for (const auto& f : sdef->frames)
    if (!f->TableName.empty()) {
      lview->ptable = f->TableName;
      break;
    }
  lview->Init();
}

// The outer loop runs over the form's fields, so ViewFields follows the form's order, not the
// request's: "amt,city" gives city, amt if the form defines city first. Requested names that are
// no field, compared with exact case, are ignored.
void TCustomizeViewObj::AddViewColumns() {
  pugi::xml_node root = ListRoot();
  for (const auto& field : sdef->flds)
    for (const std::string& v : Vflist.Items()) {
      if (v != field->FieldName) continue;
      const TFld* F = FindField(field->Caption);
      if (!F) F = field.get();
      ViewFields.Add(field->FieldName);
      std::string width = "80";
      // A column already in the list keeps its own width; a new one, or one with an empty a17,
      // gets 80.
      if (pugi::xml_node c = root.child(field->FieldName.c_str())) {
        width = ChildText(c, "a17");
        if (width.empty()) width = "80";
      }
      lview->ViewDefaultColProperties(field->FieldName, field->Caption, F->DataType, width, std::to_string(F->Dec),
                                      F->Tablename, F->ApplyComma ? "True" : "False", F->hidden ? "True" : "False");
    }
}

// A condition can name a field that is not shown. Such a field is added to ViewFields if no field
// there brings in its table, so that the framed select covers that table.
void TCustomizeViewObj::AddConditionFields(const TStringList& condcols) {
  for (const std::string& C : condcols.Items()) {
    const TFld* F = FindField(C);
    // A list column that is no form field adds no join.
    if (!F || ViewFields.IndexOf(C) >= 0) continue;
    // For a field with a source key, a view field from the source table counts as well as one from
    // the field's own table.
    const std::string table = F->SourceKey ? F->Sourcetable : F->Tablename;
    bool joined = false;
    for (const std::string& V : ViewFields.Items()) {
      const TFld* VF = FindField(V);
      joined = joined || (VF && (VF->Tablename == F->Tablename || VF->Tablename == table));
    }
    // The list grows inside the loop, so a second condition on a plain field of the same table
    // finds it joined: two conditions on a table cust add one field.
    if (!joined) ViewFields.Add(C);
  }
}

// Runs once sqltext is final, as both the SQL properties and the column reset take it. flist
// borrows Vflist, which keeps the columns in request order. GetXML comes last, after columns and
// record id are settled.
void TCustomizeViewObj::ApplyToListView() {
  lview->ViewDefaultSqlProperties(sqltext);
  lview->flist = &Vflist;
  lview->ColumnsReset(sqltext);
  lview->RecordidCol();
  lview->GetXML();
}

void TCustomizeViewObj::PutSubtotalNode(pugi::xml_node node, const std::string& name) {
  pugi::xml_node enode = ListRoot();
  // A copy goes into the list view, so the settings document keeps its own.
  if (pugi::xml_node old = enode.child(name.c_str())) {
    // The copy goes in before the old node is removed, because the old node marks the place; the
    // subtotal thus keeps its position in the list.
    enode.insert_copy_before(node, old);
    enode.remove_child(old);
  } else {
    enode.append_copy(node);
  }
}

// Only child nodes go. The attributes stay, among them the name by which BuildCustomView finds the
// entry.
void TCustomizeViewObj::ClearChildNodes(pugi::xml_node node) {
  if (!node) return;
  while (node.first_child()) node.remove_child(node.first_child());
}

}  // namespace qv
