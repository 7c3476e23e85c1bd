// TDunmereEVAL: the mass update of field properties, which applies one
// property change to every field listed in Qvp_AppMgr, form by form, in the
// forms' stored structure XML and in QvpFlds, and writes a summary file.
#include <cmath>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval_Packs.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// One row per property the update can change: its name in the request, its place in the structure
// XML and its database column. CodeOf compares against lowered text, so each changewhat in kCodes
// has to be written in lower case.
struct TPropertyCode {
  const char* changewhat;
  const char* attribute;  // "code,kind"
  const char* column;     // the QvpFlds column
};

constexpr TPropertyCode kCodes[] = {
    {"caption", "a2,field", "caption"},
    {"expression", "a13,field", "expression"},
    {"validation", "a14,field", "valexpr"},
    {"sql", "a22,field", "fldsql"},
    {"source field in genmap", "a8,genmap", "srcfld"},
    {"source field in mdmap", "a5,mdmap", "srcfld"},
    {"source field in fillgrid", "a7,fillgrid", "srcfld"},
};

// The answer points into the constant table, so nobody frees it. An unknown property gives
// nullptr, which the callers turn into an empty code or column; then just the readonly and visible
// flags are changed.
const TPropertyCode* CodeOf(const std::string& changewhat) {
  const std::string lower = LowerCase(changewhat);
  for (const TPropertyCode& c : kCodes)
    if (lower == c.changewhat) return &c;
  return nullptr;
}

// Every occurrence of `search` in `text` replaced, letter case ignored.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& search, const std::string& by) {
  // An empty search would match at the same position for ever, since the loop moves on by the
  // search's length. It also means that an empty search with an empty replacement leaves the
  // property as it was.
  if (search.empty()) return text;
  // Matches are looked up in the lowered copies but cut out of the original, so the text around
  // them keeps its letter case.
  const std::string lowerText = LowerCase(text), lowerSearch = LowerCase(search);
  std::string out;
  size_t from = 0;
  // The search goes on after the match and never looks at inserted text, so a replacement that
  // contains the search text is not replaced again. "Qty*rate+QTY" with "qty" by "amt" gives
  // "amt*rate+amt".
  for (size_t at; (at = lowerText.find(lowerSearch, from)) != std::string::npos; from = at + search.size())
    out += text.substr(from, at - from) + by;
  return out + text.substr(from);
}

// Adds the child when it is missing, so a call can change the document.
pugi::xml_node Child(pugi::xml_node node, const char* name) {
  pugi::xml_node c = node.child(name);
  return c ? c : node.append_child(name);
}

struct TChange {
  std::string changewhat, searchstr, replacestr, readonly, visible, code;
};

// The node's new value of the property (and its flags) written into the
// node; answers the new value ("" when nothing was computed).
std::string ChangeNode(pugi::xml_node node, const TChange& c) {
  std::string value;
  if (c.code == "a22") {
    // The SQL sits two levels down, in a7/a22, and both nodes are created when missing. The other
    // properties are changed just where their node exists.
    pugi::xml_node sql = Child(Child(node, "a7"), "a22");
    std::string current;
    for (pugi::xml_node l : sql.children())
      if (l.type() == pugi::node_element) current += std::string(l.text().get()) + "\n";
    current = Trim(current);
    // With no element children, the SQL is taken from the node's own text instead of from its line
    // elements.
    if (!sql.first_child() || !sql.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
      current = Trim(sql.text().get());
    // A search text replaces its matches, and an empty replacement then deletes them. With no
    // search text, a given replacement becomes the whole value: "a+b" with search "" and
    // replacement "c" turns into "c".
    value = !c.searchstr.empty() || c.replacestr.empty() ? ReplaceIgnoringCase(current, c.searchstr, c.replacestr)
                                                         : c.replacestr;
    while (sql.first_child()) sql.remove_child(sql.first_child());
    // Stored in pieces of at most 100 bytes, one "l" element each: 250 bytes become 100, 100 and
    // 50. An empty value leaves the node without lines.
    for (size_t at = 0; at < value.size(); at += 100)
      sql.append_child("l").text().set(value.substr(at, 100).c_str());
  } else if (!c.code.empty()) {
    if (pugi::xml_node target = node.child(c.code.c_str())) {
      const std::string current = target.text().get();
      value = !c.searchstr.empty() || c.replacestr.empty() ? ReplaceIgnoringCase(current, c.searchstr, c.replacestr)
                                                           : c.replacestr;
      target.text().set(value.c_str());
    }
  }
  const std::string readonly = LowerCase(c.readonly), visible = LowerCase(c.visible);
  // "n/a" leaves the flag alone; any text but "yes", an empty one included, counts as no. The same
  // holds for visible.
  if (readonly != "n/a")
    if (pugi::xml_node a10 = node.child("a10")) a10.text().set(readonly == "yes" ? "True" : "False");
  // a8 holds the opposite of visible, so "yes" writes "False". The hidden column in UpdateFieldRow
  // is turned round in the same way.
  if (visible != "n/a")
    if (pugi::xml_node a8 = node.child("a8")) a8.text().set(visible == "yes" ? "False" : "True");
  return value;
}

}  // namespace

std::string TDunmereEVAL::ChangeWhatToAttribute(const std::string& changewhat) {
  const TPropertyCode* c = CodeOf(changewhat);
  return c ? c->attribute : "";
}

void TDunmereEVAL::UpdateFieldRow(const std::string& tstruct, const std::string& fname, const std::string& value,
                                  const std::string& changewhat, const std::string& readonly,
                                  const std::string& visible) {
  // A failed row update is traced and the run goes on; the savepoint keeps
  // the form's open transaction usable on PostgreSQL.
  std::string error;
  const bool ok = Tolerate([&] {
    const TPropertyCode* code = CodeOf(changewhat);
    const std::string column = code ? code->column : "";
    const std::string where = "tstruct = :tstruct and fname = :fname";
    const qv::sql::Params keys = {{"tstruct", qv::sql::ParamType::Text, tstruct},
                                  {"fname", qv::sql::ParamType::Text, fname}};
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    q->Edit("QvpFlds", where, keys);
    bool any = false;
    // The SQL text is left out here because it is written as a stream further down.
    if (!column.empty() && column != "fldsql") q->Submit(column, value, "c"), any = true;
    if (LowerCase(visible) != "n/a") q->Submit("hidden", LowerCase(visible) == "yes" ? "F" : "T", "c"), any = true;
    if (LowerCase(readonly) != "n/a") q->Submit("readonly", LowerCase(readonly) == "yes" ? "T" : "F", "c"), any = true;
    // Posted just when a column was submitted: a change of SQL with both flags "n/a" goes through
    // the stream alone.
    if (any) q->Post();
    if (column == "fldsql") {
      std::istringstream stream(value);
      q->WriteStream("fldSQl", "qvpflds", where, stream, false, keys);
    }
  }, error);
  if (!ok) Trace("Error while updating QvpFlds table. " + error);
}

void TDunmereEVAL::DoMassUpdate() {
  if (!WorkOnStoreData || !fStoreData || !HasDatabase()) return;
  const std::string connection = dbm().Connection->ConnectionName;
  // Each run overwrites the last summary. Binary mode keeps the "\r\n" of the line helper from
  // being translated again on Windows.
  std::ofstream summary(JoinPath(gf().StartPath, "Results.txt"), std::ios::binary | std::ios::trunc);
  auto line = [&](const std::string& text) { summary << text << "\r\n"; };

  std::unique_ptr<TXDS> list = dbm().GetXDS();
  list->SetBuffered(true);
  // The order matters: a form is finished as soon as the name changes, so its rows must stand
  // together.
  list->SetSqlText("select * from Qvp_AppMgr order by tstruct");
  list->open();

  TChange change;
  change.changewhat = fStoreData->GetFieldValue("changewhat", 1);
  change.searchstr = fStoreData->GetFieldValue("searchstr", 1);
  change.replacestr = fStoreData->GetFieldValue("replacestr", 1);
  change.readonly = fStoreData->GetFieldValue("readonly", 1);
  change.visible = fStoreData->GetFieldValue("visible", 1);
  const std::string attribute = ChangeWhatToAttribute(change.changewhat);
  // The part before the comma: "a13,field" gives "a13". An unknown property gives an empty code.
  change.code = attribute.substr(0, attribute.find(','));

  line("Change Management Console Update Summary");
  line("************************************");

  std::string previous;
  TXmlDoc xml;
  bool open = false;  // a transaction of this run is open
  // Each form ends its own transaction: committed when the form was stored,
  // rolled back otherwise, so no half-done form stays open for later work.
  auto finish = [&](const std::string& form) {
    line("Updating Tstruct : " + form);
    std::string error;
    if (OnCallStoreDependency) {
      // An empty answer means success; any text is the error, and the structure is then not
      // stored.
      error = OnCallStoreDependency(*xml, form);
      if (error.empty()) {
        try {
          qvp->SetStructure("tstructs", form, "", *xml, false);
        } catch (const std::exception& e) {
          error = e.what();
        }
      }
    } else {
      error = "No dependency handler: the structure of " + form + " was not stored";
    }
    // Cleared before the commit or rollback, so that the outer catch does not roll back a
    // transaction that is already being ended here.
    open = false;
    if (error.empty()) {
      dbm().Commit(connection);
      line("Tstruct : " + form + " has been updated successfully.");
    } else {
      dbm().RollBack(connection);
      line("Error : " + error);
    }
    line("");
  };
  try {
    for (list->first(); !list->eof(); list->next()) {
      const std::string form = list->fieldbyname("tstruct").AsString();
      const std::string fname = LowerCase(list->fieldbyname("fname").AsString());
      // This has to come before the next structure is loaded, because finish stores whatever xml
      // holds at that moment.
      if (!previous.empty() && form != previous) finish(previous);
      if (form != previous || !xml) {
        xml = qvp->GetStructure("tstructs", form, "", "");
        pugi::xml_node root = xml->document_element();
        if (!root) root = xml->append_child("root");
        // append_attribute adds a second attribute of the same name if one is there, so the old
        // mark is removed first.
        root.remove_attribute("mupd");
        root.append_attribute("mupd") = "y";
        root.remove_attribute("mupddt");
        root.append_attribute("mupddt") = DateText(std::floor(Now())).c_str();
        dbm().StartTransaction(connection);
        open = true;
      }
      // Node names are matched by exact case, hence the lowered fname. A listed field without a
      // node is skipped in the XML and in QvpFlds alike.
      if (pugi::xml_node node = xml->document_element().child(fname.c_str())) {
        const std::string value = ChangeNode(node, change);
        UpdateFieldRow(form, fname, value, change.changewhat, change.readonly, change.visible);
      }
      previous = form;
    }
    // The last form has no following row to trigger its end. With an empty list nothing was opened
    // and there is nothing to finish.
    if (!previous.empty()) finish(previous);
  } catch (...) {
    // Undoes just the form in progress; forms finished earlier stay committed. The exception goes
    // on to the caller, and the report is not shown.
    if (open) dbm().RollBack(connection);
    throw;
  }
  // Closed first, so the whole summary is on disk when the report handler runs.
  summary.close();
  if (OnShowReport) OnShowReport();
}

}  // namespace qv
