// Page import and the menu order: a page's definition and menu columns, the
// items it shows (qvpagedetail), and the place of every imported page in
// the one numbering of the menu (ordno, levelno).
#include <algorithm>
#include <exception>
#include <set>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// A whole number from the menu, 0 when empty; anything else fails naming it.
int MenuNumber(const std::string& value, const std::string& what, const std::string& page) {
  // Trimming first makes a value of blanks count as empty. The whole text must be used up: "12"
  // gives 12, while "12a" stops after two of its three characters and fails.
  const std::string text = Trim(value);
  if (text.empty()) return 0;
  size_t used = 0;
  int number = 0;
  try {
    number = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size())
    throw QvException("The " + what + " \"" + text + "\" of the page " + page + " is not a whole number");
  return number;
}

// The entries as one comma-separated text, for the trace.
std::string CommaText(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) text += (text.empty() ? "" : ",") + ("\"" + entry + "\"");
  return text;
}

}  // namespace

std::string TImportDiff::Q(const std::string& text) const {
  return QuotedSqlText(Qvpro->dbm->Connection->DbType, text);
}

void TImportDiff::ExecPageSQL(const std::string& Text) {
  std::unique_ptr<TXDS> x1 = Qvpro->dbm->GetXDS();
  x1->SetSqlText(Text);
  x1->execsql();
}

// Reads the first row alone, so a query that can match several rows needs an order by when the
// choice matters. Empty text can mean no row or an empty column; found tells the two apart.
std::string TImportDiff::GetPageValue(const std::string& Text, const std::string& Column, bool* found) {
  std::unique_ptr<TXDS> x1 = Qvpro->dbm->GetXDS();
  x1->SetBuffered(true);
  x1->SetSqlText(Text);
  x1->open();
  const bool any = !x1->isempty();
  if (found) *found = any;
  return any ? x1->fieldbyname(Column).AsString() : std::string();
}

// Stores the page held in FXML. The numbers are checked before SetStructure, so a bad ordno or
// levelno fails before this method stores anything. The page gets no menu place here: it is queued
// in pinfo, and ArrangePageOrder places the whole batch.
void TImportDiff::ImportPage(const std::string& FileName) {
  pugi::xml_node root = FXML ? FXML->document_element() : pugi::xml_node();
  if (!root) throw QvException("The page definition " + FileNameOfPath(FileName) + " has no root element");
  const std::string name = root.attribute("name").value();
  if (!FromService && !Selected(SelectedPage, name)) return;
  if (!FromService && StepIt) StepIt();
  if (Selected(&ImportedPages, name)) return;
  const std::string caption = root.attribute("caption").value();
  if (!pinfo) pinfo = std::make_unique<TStringList>();
  // The settled parent is written back into the document, so the definition given to SetStructure
  // and the qvpages update below agree on it.
  const std::string parent = ResolvePageParent(name, root.attribute("parent").value());
  (root.attribute("parent") ? root.attribute("parent") : root.append_attribute("parent")).set_value(parent.c_str());
  const int ordno = MenuNumber(root.attribute("ordno").value(), "ordno", name);
  // Called for its check alone: the stored level is worked out later by SetPageLevel from the
  // parent.
  MenuNumber(root.attribute("levelno").value(), "levelno", name);
  ConvertDateStamps(*FXML);
  Qvpro->SetStructure("qvpages", name, caption, *FXML, true);
  CleanUpImported(FileName, IsQvpDefStructure);
  ImportedPages.Add(name);
  // Read now: an existing page keeps its stored look.
  const std::string img = root.attribute("img").value();
  const std::string visible = root.attribute("visible").value();
  const std::string ptype = root.attribute("ptype").value();
  const std::string pgtype = root.attribute("pgtype").value();
  Trace("updating qvpages...");
  const std::string update = "update qvpages set parent=" + Q(parent) + ",img=" + Q(img) + ",visible=" + Q(visible) +
                             ",type=" + Q(ptype) + ",pagetype=" + Q(pgtype) + " where name=" + Q(name);
  std::string error;
  if (!Qvpro->dbm->TryUnderSavepoint([&] { ExecPageSQL(update); }, &error)) {
    Trace("Error: " + error);
    Trace(update);
  }
  if (ptype == "p") SavePageStruct(*FXML, name);
  Trace("Adding page info");
  // The number stands first because the sort reads up to the first comma. Page Sales with ordno 3
  // under Main becomes "3,Sales,Main"; a page without ordno starts with 0.
  pinfo->Add(std::to_string(ordno) + "," + name + "," + parent);
  selected_struct = true;
}

// Takes the document's parent when such a page exists, ignoring case, and otherwise the parent
// already stored for the page, which is empty for a new one. found is needed because a top-level
// parent has an empty parent column itself and would look like a missing row.
std::string TImportDiff::ResolvePageParent(const std::string& Name, const std::string& Parent) {
  const std::string sql = "select parent from qvpages where " + gf().SQLLower + "(name)=";
  bool found = false;
  if (!Parent.empty()) {
    GetPageValue(sql + Q(LowerCase(Parent)), "parent", &found);
    if (found) return Parent;
  }
  return GetPageValue(sql + Q(LowerCase(Name)), "parent");
}

// Adds the rows still lacking and deletes none, so an item dropped from the document keeps its
// row. An item listed twice is inserted once, since the check before the second insert finds the
// first.
void TImportDiff::SavePageStruct(pugi::xml_document& Doc, const std::string& PageName) {
  for (pugi::xml_node child : Doc.document_element().children()) {
    const std::string cat = child.attribute("cat").value();
    std::string kind, item;
    if (cat == "iview") kind = "i", item = child.attribute("name").value();
    else if (cat == "tstruct") kind = "t", item = child.attribute("transid").value();
    else if (cat == "tree") kind = "r", item = child.attribute("transid").value();
    else continue;
    if (item.empty() || CheckInPageDetails(PageName, kind, item)) continue;
    const std::string insert = "insert into qvpagedetail(name,sname,stype) values (" + Q(PageName) + "," + Q(item) +
                               "," + Q(kind) + ")";
    std::string error;
    // The first failure ends the walk; it is logged, not raised.
    if (!Qvpro->dbm->TryUnderSavepoint([&] { Qvpro->ExecSQL(insert, "", "", false); }, &error)) {
      if (!gf().IsService) gf().DoDebug.Log(gf().Qvp_logstr + "\\uPagedesign\\SavePageStruct - " + error);
      return;
    }
  }
}

// A failed query counts as not found, so SavePageStruct goes on to try the insert.
bool TImportDiff::CheckInPageDetails(const std::string& PageName, const std::string& Kind, const std::string& Item) {
  const std::string& lower = gf().SQLLower;
  bool found = false;
  std::string error;
  const bool ran = Qvpro->dbm->TryUnderSavepoint(
      [&] {
        GetPageValue("select name from qvpagedetail where " + lower + "(name)=" + Q(LowerCase(PageName)) + " and " +
                         lower + "(sname)=" + Q(LowerCase(Item)) + " and stype=" + Q(Kind),
                     "name", &found);
      },
      &error);
  if (!ran) gf().DoDebug.Log(gf().Qvp_logstr + "\\uPagedesign\\CheckInPageDetails - " + error);
  return ran && found;
}

void TImportDiff::ArrangePageOrder() {
  if (!pinfo) return;
  Trace("");
  Trace("Before Sorting page order from xml : ");
  Trace("");
  std::vector<std::string> entries = pinfo->Items();
  Trace(CommaText(entries));
  // Compared as numbers, so 2 comes before 10. Entries with equal numbers keep the order in which
  // they were imported.
  auto ordOf = [](const std::string& entry) { return std::stoi(entry.substr(0, entry.find(','))); };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const std::string& a, const std::string& b) { return ordOf(a) < ordOf(b); });
  Trace("");
  Trace("After Sorting page order from xml : ");
  Trace("");
  Trace(CommaText(entries));
  Trace("");
  // One run's placement stands or falls together; a failed one keeps the
  // list for the next call.
  TQvProvider::InOwnTransaction(*Qvpro->dbm, [&] {
    for (const std::string& entry : entries) {
      const size_t first = entry.find(',');
      const size_t second = entry.find(',', first + 1);
      PlacePage(entry.substr(first + 1, second - first - 1), entry.substr(second + 1));
    }
  });
  pinfo.reset();
}

// Gives a page its number and then its level. The order matters: AppendPage clears the stored
// parent, and SetPageLevel reads that column.
void TImportDiff::PlacePage(const std::string& Name, const std::string& Parent) {
  std::unique_ptr<TXDS> x1 = Qvpro->dbm->GetXDS();
  x1->SetBuffered(true);
  x1->SetSqlText("select parent, ordno from qvpages where " + gf().SQLLower + "(name)=" + Q(LowerCase(Name)));
  x1->open();
  if (x1->isempty()) return;
  const std::string parent = x1->fieldbyname("parent").AsString();
  const std::string ordno = Trim(x1->fieldbyname("ordno").AsString());
  x1->close();
  // A numbered page whose stored parent agrees with the entry keeps its place, so importing it
  // again does not move it.
  if (parent == Parent && !ordno.empty()) return;
  if (!Parent.empty() && !GetPageValue("select * from qvpages where name= " + Q(Parent), "name").empty())
    PlaceUnderParent(Parent, Name);
  else
    AppendPage(Name);
  SetPageLevel(Name);
}

// Puts the page right behind the last entry below its heading. Take heading 4 without children, so
// last is 4: if the next heading is 7 there is room and the page gets 5; if it is 5, the pages
// from 5 on first move up by one and the page gets the freed 5. Without a number on the heading,
// the page goes to the end as a top-level one.
void TImportDiff::PlaceUnderParent(const std::string& Parent, const std::string& Name) {
  const std::string row = "select ordno,levelno from qvpages where name= " + Q(Parent);
  const std::string ptext = Trim(GetPageValue(row, "ordno"));
  if (ptext.empty()) {
    AppendPage(Name);
    return;
  }
  const int p = MenuNumber(ptext, "ordno", Parent);
  // A heading without a level is a top-level one.
  const int pl = MenuNumber(GetPageValue(row, "levelno"), "levelno", Parent);
  int last = GetLastOrdNo(p);
  if (last == 0) last = p;
  // The first other visible page from p on that is no deeper than the heading ends its block. If
  // there is none, next is 0, the difference falls below 2 and the shift runs too.
  const int next = MenuNumber(
      GetPageValue("select ordno from qvpages where ordno >= " + std::to_string(p) + " and levelno <= " +
                       std::to_string(pl) + " and " + gf().SQLLower + "(name) <> " + Q(LowerCase(Parent)) +
                       " and visible = 'T' order by ordno",
                   "ordno"),
      "ordno", Parent);
  if (next - last < 2) ExecPageSQL("update qvpages set ordno=ordno+1 where ordno>" + std::to_string(last));
  ExecPageSQL("update qvpages set ordno = " + std::to_string(last + 1) + " where name = " + Q(Name));
}

// Follows the child with the highest number down, level by level. With 5 and 6 below 4, and 8
// below 6, a runs 4, 6, 8 and the result is 8. It is 0 when the heading has no numbered child; the
// caller then uses the heading's own number.
int TImportDiff::GetLastOrdNo(int a) {
  int result = 0;
  std::set<int> seen;
  do {
    // Numbers that come round again would never end the descent.
    if (!seen.insert(a).second)
      throw QvException("The menu order cannot be arranged: the order number " + std::to_string(a) +
                        " is reached twice below one heading");
    const std::string h = GetPageValue("Select name from qvpages where ordno = " + std::to_string(a) +
                                           " and (name not like 'PageTs%' and name not like 'PageIv%' )",
                                       "name");
    const std::string m =
        h.empty() ? "" : Trim(GetPageValue("select max(ordno) cnt from qvpages where parent=" + Q(h), "cnt"));
    a = h.empty() ? 0 : MenuNumber(m, "ordno", h);
    if (a != 0) result = a;
  } while (a != 0);
  return result;
}

// Puts the page behind the highest number in use, 15 after 14 or 1 in a menu without numbers, and
// makes it top-level by clearing its parent.
void TImportDiff::AppendPage(const std::string& Name) {
  const int m = MenuNumber(GetPageValue("select max(ordno) cnt from qvpages where " + gf().SqlNull + "(ordno,0)>0",
                                        "cnt"),
                           "ordno", Name);
  ExecPageSQL("update qvpages set ordno = " + std::to_string(m + 1) + ",Parent='' where name = " + Q(Name));
}

// The level is one more than the parent's: 3 below a parent at 2, 1 below a parent without a
// level. No parent, or one without a row, gives 0.
void TImportDiff::SetPageLevel(const std::string& Name) {
  const std::string P = GetPageValue("select parent from qvpages where name= " + Q(Name), "parent");
  int level = 0;
  if (!P.empty()) {
    bool found = false;
    const std::string lv = GetPageValue("Select levelno from qvpages where name = " + Q(P), "levelno", &found);
    // A heading without a level counts as a top-level one.
    if (found) level = MenuNumber(lv, "levelno", P) + 1;
  }
  ExecPageSQL("update qvpages set levelno = " + std::to_string(level) + " where name =" + Q(Name));
}

}  // namespace qv
