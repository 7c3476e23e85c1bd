// The version log of TImportDiff: one qvp_versions row per published
// version, one Qvp_versionchanges row per imported definition and one
// qvp_versionchangedetails row per compared item or property. Each table is
// created on first use; every value is bound.
#include <memory>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// One column of a table to be created, in the terms GetJoinStr takes. The long text columns,
// letter "T", carry width 0.
struct TColumnDef {
  const char* name;
  const char* letter;
  int width;
};

// The order of the entries is the order of the columns in the created table. A column added here
// reaches new tables only, since EnsureVersionTable does not compare the columns of a table that
// exists.
const std::vector<TColumnDef> kVersions = {{"verno", "c", 50},         {"domainname", "c", 50},
                                           {"servername", "c", 50},    {"publishedon", "c", 50},
                                           {"publishedby", "c", 30},   {"publishedfrom", "c", 20},
                                           {"comments", "T", 0},       {"blobno", "n", 3}};
const std::vector<TColumnDef> kChanges = {{"verno", "c", 50},     {"stype", "c", 20},     {"name", "c", 20},
                                          {"caption", "c", 50},   {"createdby", "c", 25}, {"createdon", "c", 25},
                                          {"updatedby", "c", 25}, {"updatedon", "c", 25}};
// The status holds "Failed due to exception - " and the comparison's
// message, so it is as wide as a value column.
constexpr int kStatusWidth = 250;
const std::vector<TColumnDef> kDetails = {
    {"verno", "c", 50},        {"transid", "c", 50},      {"name", "c", 200},       {"stype", "c", 100},
    {"status", "c", kStatusWidth}, {"property", "c", 100}, {"oldvalue", "c", 250},  {"newvalue", "c", 250},
    {"blobno", "n", 3},        {"oldvalueclob", "T", 0},  {"newvalueclob", "T", 0}};
// Counted in bytes and kept below the 250 of the value columns. A value of exactly 200 bytes still
// goes to the short column, one of 201 to the long one.
constexpr size_t kShortValue = 200;
// Also the mark by which WriteVersionChangeDetails recognises a failure row when it builds the
// row's condition, so the text written and the text tested must stay the same.
const char kFailedStatus[] = "Failed due to exception - ";

// Lowers the bound value to match the conditions, which apply the engine's lower function to the
// column.
std::string KeyValue(const std::string& v) { return LowerCase(Trim(v)); }

// The first `width` bytes of text, not cutting a UTF-8 sequence.
std::string CutToWidth(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // Steps back while the first byte left out continues a character. If a two-byte character fills
  // bytes 249 and 250, counted from 0, a cut at 250 would split it, so the cut moves to 249.
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// Probes the table with a query that selects no row and creates it when the probe fails. It works
// on x1, so a caller must not have a query open there. The details flag chooses the column list
// and also has an existing table's status column checked.
void TImportDiff::EnsureVersionTable(const std::string& table, const std::string& createName, bool details) {
  const std::vector<TColumnDef>& columns =
      table == "qvp_versions" ? kVersions : details ? kDetails : kChanges;
  x1->close();
  x1->SetSqlText("Select * from " + table + " where 1=2");
  std::string error;
  if (Qvpro->dbm->TryUnderSavepoint([&] { x1->open(); }, &error)) {
    x1->close();
    if (details) WidenStatusColumn(table);
    return;
  }
  x1->close();
  std::string definitions;
  for (const TColumnDef& c : columns)
    definitions += (definitions.empty() ? "" : ",") + Qvpro->GetJoinStr(c.name, c.letter, c.width, 0, false);
  Qvpro->CreateTable(createName, definitions);
}

// Brings a status column that was created narrower up to kStatusWidth. It does its best and no
// more: an engine without a width query is passed over, and a failed query or a refused change is
// traced, after which the log is written all the same.
void TImportDiff::WidenStatusColumn(const std::string& table) {
  const std::string sql = ColumnWidthSql(Qvpro->dbm->Connection->DbType);
  if (sql.empty()) return;
  x1->close();
  x1->SetSqlText(sql);
  x1->AssignParams({TextParam("tname", LowerCase(table)), TextParam("cname", "status")});
  std::string error;
  if (!Qvpro->dbm->TryUnderSavepoint([&] { x1->open(); }, &error)) {
    Trace("Width of " + table + ".status not read : " + error);
    x1->close();
    return;
  }
  // No row in the answer counts as 0, which the test below reads as "width unknown" and leaves
  // alone. A width of 100 is raised to 250, while 250 or more stays as it is.
  const int width = x1->eof() ? 0 : static_cast<int>(x1->Fields(0).AsFloat());
  x1->close();
  if (width > 0 && width < kStatusWidth) {
    const std::string refused = Qvpro->EditField(table, "status", "c", kStatusWidth, 0);
    if (!refused.empty()) Trace("Widening " + table + ".status : " + refused);
  }
}

// Writes the row of the version in hand, found by its number without regard to case, so publishing
// "V1" again as "v1" edits the row and adds no second one.
void TImportDiff::WriteVersion() {
  EnsureVersionTable("qvp_versions", "qvp_versions", false);
  const std::string dbtype = Qvpro->dbm->Connection->DbType;
  Cxds->close();
  Cxds->ClearEdit();
  Cxds->Submit("verno", Verno, "c");
  Cxds->Submit("domainname", domain, "c");
  Cxds->Submit("servername", "", "c");
  Cxds->Submit("publishedon", TGeneralFunctions::ConvertToDBDateTime(dbtype, Qvpro->dbm->GetServerDateTime()), "c");
  Cxds->Submit("publishedby", Publishedby, "c");
  Cxds->Submit("publishedfrom", publishedfrom, "c");
  const std::string where = gf().SQLLower + "(verno) = :verno";
  const qv::sql::Params key{TextParam("verno", LowerCase(Verno))};
  Cxds->AddOrEdit("qvp_versions", where, key);
  Cxds->close();
  // The comments are a long text and go to the row by the same condition, so that row has to be
  // written first.
  Qvpro->dbm->WriteCLOB("comments", "qvp_versions", where, comments, key);
}

void TImportDiff::WriteVersionChanges() {
  if (!ImportedTStructs.Empty()) AddVersionChanges("tstructs", ImportedTStructs);
  if (!ImportedIViews.Empty()) AddVersionChanges("iviews", ImportedIViews);
  if (!ImportedPages.Empty()) AddVersionChanges("qvpages", ImportedPages);
}

// Copies the stamps of the named definitions from their own table into the log. The table name
// goes into the SQL text as it is; the callers pass three fixed names. Names must not be empty,
// because the list would then be "in ()", which is why WriteVersionChanges tests each list
// beforehand.
void TImportDiff::AddVersionChanges(const std::string& Table, const TStringList& Names) {
  std::string list;
  qv::sql::Params names;
  for (size_t i = 0; i < Names.Count(); ++i) {
    // Each name gets its own marker: two names give the list ":n0,:n1" and the parameters n0 and
    // n1.
    const std::string marker = "n" + std::to_string(i);
    list += (i ? "," : "") + (":" + marker);
    names.push_back(TextParam(marker.c_str(), LowerCase(Names[i])));
  }
  // Has to come before the query below, because the probe inside uses x1 as well and would close
  // it.
  EnsureVersionTable("Qvp_versionchanges", "Qvp_versionchanges", false);
  const std::string stype = Table == "tstructs" ? "tstruct" : Table == "iviews" ? "iview" : "page";
  x1->close();
  x1->SetSqlText("Select name,caption,createdby,createdon,updatedby,updatedon from " + Table + " where " +
                 gf().SQLLower + "(name) in (" + list + ")");
  x1->AssignParams(names);
  x1->open();
  // x1 stays open as the source while Cxds writes, so the two datasets cannot be merged into one.
  for (x1->first(); !x1->eof(); x1->next()) {
    const std::string name = x1->Fields(0).AsString();
    Cxds->close();
    Cxds->ClearEdit();
    Cxds->Submit("verno", Verno, "c");
    Cxds->Submit("stype", stype, "c");
    // Paired with the select list above by position; a column added to one must be added to the
    // other at the same place.
    const char* columns[] = {"name", "caption", "createdby", "createdon", "updatedby", "updatedon"};
    for (size_t c = 0; c < 6; ++c) Cxds->Submit(columns[c], x1->Fields(c).AsString(), "c");
    Cxds->AddOrEdit("Qvp_versionchanges", gf().SQLLower + "(name) = :name", {TextParam("name", LowerCase(name))});
  }
  Cxds->close();
  x1->close();
}

// Writes the comparison results as rows, and no failure gets out. If the table cannot be prepared
// nothing is written, and a row that fails is traced while the rest go on.
void TImportDiff::WriteVersionChangeDetails() {
  const std::string table = "qvp_versionchangedetails";
  try {
    EnsureVersionTable(table, table, true);
  } catch (const std::exception& e) {
    Trace(std::string(" Exception in updating Qvp_versionchangedetails :") + e.what());
    return;
  }
  const std::string& lower = gf().SQLLower;
  struct TRow {
    std::string name, stype, status, property, oldvalue, newvalue;
    // Set for rows that describe one property. An item has many of those, so the property must
    // then be part of the row's condition, or each would overwrite the one before.
    bool withProperty = false;
  };
  for (const auto& diff : StructDiffList) {
    TRow last;
    // Reads `last` by reference at the time of the call, so the trace shows the row most recently
    // handed to `write`.
    auto describe = [&] {
      return " Transid :" + diff->Transid + " Name :" + last.name + " Status :" + last.status + " Property :" +
             last.property + " Oldvalue :" + last.oldvalue + " Newvalue :" + last.newvalue;
    };
    auto write = [&](const TRow& row, const char* what) {
      last = row;
      try {
        std::string where = lower + "(verno) = :verno and " + lower + "(transid) = :transid";
        qv::sql::Params key{TextParam("verno", KeyValue(Verno)), TextParam("transid", KeyValue(diff->Transid))};
        // A failure row is found by version and form alone, as there is one for each form. The
        // other rows add the item's name.
        if (row.status.rfind(kFailedStatus, 0) != 0) {
          where += " and " + lower + "(name) = :name";
          key.push_back(TextParam("name", KeyValue(row.name)));
        }
        if (row.withProperty) {
          where += " and " + lower + "(property) = :property";
          key.push_back(TextParam("property", KeyValue(row.property)));
        }
        // One long value sends both to the long columns: with an old value of 10 bytes and a new
        // one of 300, oldvalue and newvalue stay empty and both texts are found in the clob
        // columns.
        const bool longValues = row.oldvalue.size() > kShortValue || row.newvalue.size() > kShortValue;
        Cxds->close();
        Cxds->ClearEdit();
        Cxds->Submit("verno", Verno, "c");
        Cxds->Submit("transid", diff->Transid, "c");
        Cxds->Submit("name", row.name, "c");
        Cxds->Submit("stype", row.stype, "c");
        Cxds->Submit("status", CutToWidth(row.status, kStatusWidth), "c");
        Cxds->Submit("property", row.property, "c");
        Cxds->Submit("oldvalue", longValues ? "" : row.oldvalue, "c");
        Cxds->Submit("newvalue", longValues ? "" : row.newvalue, "c");
        Cxds->AddOrEdit(table, where, key);
        Cxds->close();
        if (longValues) {
          Qvpro->dbm->WriteCLOB("oldvalueclob", table, where, row.oldvalue, key);
          Qvpro->dbm->WriteCLOB("newvalueclob", table, where, row.newvalue, key);
        }
      } catch (const std::exception& e) {
        // Closed here so that the next row starts with a dataset that is free, whatever state the
        // failed write left.
        Cxds->close();
        Trace(std::string(what) + e.what());
        Trace(describe());
      }
    };
    try {
      // A form whose comparison failed gets this single row, and its detail lists are not looked
      // at.
      if (!Trim(diff->ErrorMsg).empty()) {
        write({diff->Transid, "TStruct", kFailedStatus + diff->ErrorMsg, "", "", ""},
              " Exception in updating Qvp_versionchangedetails by ErrorMsgList :");
        continue;
      }
      for (const TCreatedDetail& d : diff->CreatedDetailList)
        write({d.SName, d.SType, "New", "", "", ""},
              " Exception in updating Qvp_versionchangedetails by CreatedDetailList :");
      for (const TDeletedDetail& d : diff->DeletedDetailList)
        write({d.SName, d.SType, "Deleted", "", "", ""},
              " Exception in updating Qvp_versionchangedetails  by DeletedDetailList :");
      for (const TUnModifiedDetail& d : diff->UnModifiedDetailList)
        write({d.SName, d.SType, "Same", d.SProperty, d.SValue, "", true},
              " Exception in updating Qvp_versionchangedetails  by UnModifiedDetailList :");
      for (const TModifiedDetail& d : diff->ModifiedDetailList)
        write({d.SName, d.SType, "Modified", d.SProperty, d.OldValue, d.NewValue, true},
              " Exception in updating Qvp_versionchangedetails  by ModifiedDetailList :");
    } catch (const std::exception& e) {
      // Catches what `write` does not handle itself, such as a failure while a row is being put
      // together, and moves on to the next form.
      Trace(std::string(" Exception in updating Qvp_versionchangedetails :") + e.what());
      Trace(describe());
    }
  }
}

}  // namespace qv
