// The table-data import of TImportDiff: a "<table>.tab" data packet with its
// "<table>.fld" width file creates the table or its missing columns, removes
// the rows its records replace and adds or edits one row per record. Names
// that become DDL are checked as plain SQL names; every value is bound.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "structureimport/uDataPacket.h"
#include "structureimport/uImportDiff.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// The name is shared by the clause that creates the key, the constraint the upgrade adds and the
// test that recognises an upgraded table. A change in one place alone would make every later
// import upgrade the key again.
const char kAttachKey[] = "pk__qvattach_wkidtransid";

// "<folder>/<name up to its first point>" in lower case, or "" without a point.
std::string StemOf(const std::string& filename) {
  // Lower case matters because the stem becomes the table name that the key and condition methods
  // compare with lower-case literals: "QvUsers.tab" gives "qvusers".
  const std::string name = LowerCase(FileNameOfPath(filename));
  const size_t dot = name.find('.');
  // An empty stem, from "qvusers" as well as from ".tab", makes ImportTableData return without
  // doing anything.
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

}  // namespace

// The comparison is exact, so the caller lowers the name first. An unknown type gives "", which
// leads to width 0 and so to no column.
std::string TImportDiff::GetTypeLetter(const std::string& typeName) {
  if (typeName == "character") return "c";
  if (typeName == "numeric") return "n";
  if (typeName == "date") return "d";
  if (typeName == "text") return "t";
  if (typeName == "image") return "i";
  return "";
}

// Needs FCDS to be loaded and the index to be in range. A field without a kind gets the same empty
// letter as one of an unknown type.
std::string TImportDiff::FieldLetter(size_t field) const {
  const auto& kind = FCDS->Fields()[field].kind;
  return kind ? GetTypeLetter(LowerCase(TGeneralFunctions::GetDataType(*kind))) : std::string();
}

// Looks the width up in the records of the ".fld" packet; the column name must already be in lower
// case. The first matching record wins, and a fraction is cut off, so "12.7" gives 12. The result
// 0 stands for "no width known": no packet, another letter than c or n, a missing packet column or
// no matching record. A text that is no number throws instead.
int TImportDiff::GetFieldWidth(const std::string& column, const std::string& letter) const {
  if (!WCDS || (letter != "c" && letter != "n")) return 0;
  const auto name = WCDS->FieldIndex("name");
  const auto width = WCDS->FieldIndex(letter == "c" ? "cwidth" : "nwidth");
  if (!name || !width) return 0;
  for (size_t r = 0; r < WCDS->RecordCount(); ++r)
    if (LowerCase(Trim(WCDS->Value(r, *name))) == column) {
      const std::string text = Trim(WCDS->Value(r, *width));
      double value = 0;
      if (!TryTextToFloat(text, value)) throw QvException("'" + text + "' is not a valid width of " + column);
      return static_cast<int>(value);
    }
  return 0;
}

// Texts and dates have no entry to look up. The 1 only lets them pass the callers' test for a
// width above 0.
int TImportDiff::ColumnWidth(size_t field, const std::string& letter) const {
  if (letter == "t" || letter == "d") return 1;
  return GetFieldWidth(LowerCase(FCDS->Fields()[field].name), letter);
}

// The clause is appended to the column list by CreateDataTable, so it must read as one more list
// item. An empty result creates the table without a primary key.
std::string TImportDiff::GetTablePrimaryKey(const std::string& table) {
  if (table == "qvusers") return " primary key (username) ";
  if (table == "qvuseraccess") return " primary key (rname,sname,stype) ";
  if (table == "qvusergroups") return " primary key (groupname) ";
  if (table == "qvworkflow") return " primary key(name) ";
  if (table == "qvattachworkflow") return std::string(" CONSTRAINT ") + kAttachKey + " primary key(wkid,transid) ";
  if (table == "qvpages" || table == "qvprops") return " primary key (name, blobno) ";
  return "";
}

// Builds one comparison per column, joined by "and", for the record FRecord points at. For
// username "Bob" the text compares the lowered column with :username and binds "bob". The column
// name doubles as the marker, so a list must not name a column twice. A column the packet lacks is
// bound as an empty text.
TImportDiff::TRowCondition TImportDiff::Condition(const std::vector<const char*>& columns) const {
  TRowCondition c;
  for (const char* column : columns) {
    const auto field = FCDS->FieldIndex(column);
    c.where += std::string(c.where.empty() ? "" : " and ") + gf().SQLLower + "(" + column + ") = :" + column;
    // Past the last record the condition only ends the walk.
    const bool value = field && FRecord < FCDS->RecordCount();
    c.params.push_back(TextParam(column, LowerCase(value ? FCDS->Value(FRecord, *field) : std::string())));
  }
  return c;
}

// Chooses how a record is written. A condition on its key columns edits the row that has them or
// adds one; " 1=2 " matches no row, so the record is inserted. An empty condition ends the walk in
// ImportTableData, which means that without a ptransid a table not named here gets no records.
TImportDiff::TRowCondition TImportDiff::GetRecordCondition(const std::string& table) const {
  if (table == "qvusers") return Condition({"username"});
  if (table == "qvusergroups") return Condition({"groupname"});
  if (table == "qvuserlevelgroups") return Condition({"username", "usergroup"});
  if (table == "qvuseraccess" || table == "qvworkflow" || table == "qvattachworkflow" || table == "qvpages" ||
      table == "qvprops")
    return {" 1=2 ", {}};
  return {};
}

// Names the rows that a record of an inserting table replaces; WriteTableRecord also uses it to
// find the row it has just inserted. For pages and properties it covers the name without the part
// number, so one delete removes all parts of the old value. Tables that are edited in place give
// an empty condition and have nothing deleted.
TImportDiff::TRowCondition TImportDiff::GetKeyCondition(const std::string& table) const {
  if (table == "qvuseraccess") return Condition({"rname", "sname", "stype"});
  if (table == "qvworkflow" || table == "qvpages" || table == "qvprops") return Condition({"name"});
  if (table == "qvattachworkflow") return Condition({"wkid", "transid"});
  return {};
}

// Takes the table name from the file name, makes the table fit the packet and then writes record
// by record. A failure in the preparation is traced and thrown again, while a failing record is
// counted and the walk goes on. The page table is the exception, since ReplacePages fails as a
// whole.
void TImportDiff::ImportTableData(const std::string& filename, const std::string& ptransid) {
  std::string table = StemOf(filename);
  // Kept before the table name is shortened, because the width file carries the full stem:
  // "orditems_ord.tab" with ptransid "ord" fills table "orditems" but reads its widths from
  // "orditems_ord.fld".
  std::string widthName = table;
  if (!ptransid.empty()) {
    const size_t at = table.find("_" + LowerCase(ptransid));
    table = at == std::string::npos ? std::string() : table.substr(0, at);
  }
  if (table.empty()) return;
  const std::string widthFile = JoinPath(FolderOfPath(filename), widthName + ".fld");
  try {
    // The name is joined into SQL text below, where a marker cannot stand for it, so it has to
    // pass before the first statement is built.
    if (!IsSqlTableName(table)) throw QvException("The table name " + table + " of " + filename + " is not a plain SQL name");
    // Both packets are members. Without the reset a missing file would leave the packet of an
    // earlier import in place, and the tests for records below would accept it.
    FCDS.reset();
    WCDS.reset();
    if (std::filesystem::exists(filename)) FCDS = TDataPacket::LoadFromFile(filename);
    if (std::filesystem::exists(widthFile)) WCDS = TDataPacket::LoadFromFile(widthFile);
    if (!FCDS || FCDS->RecordCount() == 0) throw QvException("No records found in " + filename);
    if (!WCDS || WCDS->RecordCount() == 0) throw QvException("No records found in " + widthFile);
    for (const TDataPacket::TField& f : FCDS->Fields())
      if (!IsSqlColumnName(f.name))
        throw QvException("The column name " + f.name + " of " + filename + " is not a plain SQL name");

    // True means that the table was already dealt with, either upgraded or created. False leaves
    // the usual steps to this branch: probe the table, then create it or add the columns it lacks.
    if (!UpgradeAttachWorkflowKey(table)) {
      x1->close();
      // The condition selects no row; the open is wanted for the column names, and its failure is
      // taken to mean that the table does not exist. The savepoint keeps that failure from
      // spoiling a transaction that is already open.
      x1->SetSqlText("Select * from " + table + " where 1=2 ");
      std::string error;
      if (!Qvpro->dbm->TryUnderSavepoint([&] { x1->open(); }, &error)) {
        x1->close();
        CreateDataTable(table);
      } else {
        TStringList names;
        for (size_t i = 0; i < x1->FieldCount(); ++i) names.Add(LowerCase(x1->Fields(i).FieldName()));
        x1->close();
        CreateMissingFields(table, names);
      }
    }
    size_t failed = 0;
    if (table == "qvpages") {
      ReplacePages();
    } else {
      // Must be set before the conditions are built, since Condition reads its values from the
      // record FRecord points at.
      FRecord = 0;
      TRowCondition condition = ptransid.empty()
                                    ? GetRecordCondition(table)
                                    : TRowCondition{"transid = :transid", {TextParam("transid", LowerCase(ptransid))}};
      TRowCondition key = GetKeyCondition(table);
      const auto blobno = FCDS->FieldIndex("blobno");
      while (FRecord < FCDS->RecordCount() && !condition.where.empty()) {
        // One record's delete and write stand or fall together, without
        // touching what the connection's caller has open.
        std::string error;
        const bool written = Qvpro->dbm->TryUnderSavepointEverywhere(
            [&] {
              // A value may be spread over several records numbered by blobno, and only part 1, or
              // a record without a number, clears the old rows. With parts 1, 2 and 3 of one name
              // the first deletes and inserts and the others insert; a delete at part 2 would take
              // away the part 1 just written.
              const std::string part = blobno ? Trim(FCDS->Value(FRecord, *blobno)) : std::string();
              if (!key.where.empty() && (part.empty() || part == "1")) DeleteTableRows(table, key);
              WriteTableRecord(table, condition, ptransid);
            },
            &error);
        if (!written) {
          ++failed;
          Trace("Record " + std::to_string(FRecord + 1) + " of " + table + " not imported : " + error);
        }
        // The step comes before the two conditions because both read the new record. Moved below
        // them, each record would be written under the key of the one before it.
        ++FRecord;
        condition = GetRecordCondition(table);
        key = GetKeyCondition(table);
      }
    }
    Trace("***********************************");
    Trace("Tablename :" + table);
    Trace("Total no.records :" + std::to_string(FCDS->RecordCount()));
    Trace("No.records failed to import :" + std::to_string(failed));
    Trace("***********************************");
    x1->close();
    FCDS.reset();
    WCDS.reset();
  } catch (const std::exception& e) {
    // The dataset and the packets are released on this way out too, so that the next import does
    // not start with an open query or old records.
    x1->close();
    FCDS.reset();
    WCDS.reset();
    Trace(e.what());
    throw QvException(e.what());
  }
}

void TImportDiff::ReplacePages() {
  // The menu reads the page table: it is replaced whole or not at all, in a
  // transaction of its own or under a savepoint of the caller's.
  TDBManager& dbm = *Qvpro->dbm;
  // Decides who ends the work: a transaction started here is committed or rolled back here, while
  // the caller's stays open and only the savepoint is undone.
  const bool own = !dbm.InTransaction();
  auto replace = [this] {
    // The empty condition deletes every row of the table.
    DeleteTableRows("qvpages", {});
    // The loop counts in the member FRecord because WriteTableRecord reads the record from it. It
    // also keeps its value when a write throws, which gives the message its record number: 4 is
    // reported as record 5.
    for (FRecord = 0; FRecord < FCDS->RecordCount(); ++FRecord) WriteTableRecord("qvpages", {" 1=2 ", {}}, "");
  };
  std::string error;
  if (own) {
    dbm.StartTransaction(gf().connectionname);
    try {
      replace();
      dbm.Commit(gf().connectionname);
    } catch (const std::exception& e) {
      dbm.RollBack(gf().connectionname);
      error = e.what();
    }
  } else if (!dbm.TryUnderSavepointEverywhere(replace, &error) && error.empty()) {
    // An empty text means success to the test below, so a failure that came without a message
    // needs one.
    error = "the write failed";
  }
  if (!error.empty())
    throw QvException("The page table was not replaced: record " + std::to_string(FRecord + 1) + " of qvpages.tab: " +
                      error);
}

// Adds the packet's columns that the table lacks; the names passed in must be in lower case. Every
// column is tried before the method throws, so one message lists all that failed. The throw comes
// before the first record is written.
void TImportDiff::CreateMissingFields(const std::string& table, const TStringList& names) {
  std::string failures;
  for (size_t i = 0; i < FCDS->Fields().size(); ++i) {
    const std::string name = LowerCase(FCDS->Fields()[i].name);
    if (names.IndexOf(name) >= 0) continue;
    try {
      const std::string letter = FieldLetter(i);
      const int width = ColumnWidth(i, letter);
      // Thrown into the handler of the same loop pass: the column is noted as failed and the next
      // one is tried.
      if (width <= 0) throw QvException("Datawidth '" + std::to_string(width) + "' is not valid");
      Qvpro->CreateField(table, name, letter, width, 0);
    } catch (const std::exception& e) {
      failures += (failures.empty() ? "" : ",") + name;
      Trace("Failed to create field " + name + " :" + e.what());
    }
  }
  if (!failures.empty())
    throw QvException("No records imported due to the following fields were not Created in " + table + "\r\n" +
                      "Fields : " + failures);
}

// Builds the column list from the packet. Unlike CreateMissingFields it passes over a column
// without a letter or a width in silence, and if none is left it creates no table.
void TImportDiff::CreateDataTable(const std::string& table) {
  std::string columns;
  for (size_t i = 0; i < FCDS->Fields().size(); ++i) {
    const std::string name = LowerCase(FCDS->Fields()[i].name);
    const std::string letter = FieldLetter(i);
    if (name.empty() || letter.empty()) continue;
    const int width = ColumnWidth(i, letter);
    if (width <= 0) continue;
    columns += (columns.empty() ? "" : ",") + Qvpro->GetJoinStr(name, letter, width, 0, false);
  }
  if (columns.empty()) return;
  const std::string key = GetTablePrimaryKey(table);
  // The key follows the columns as the last list item, so the list for "qvusers" ends in ",
  // primary key (username) ".
  if (!key.empty()) columns += "," + key;
  Qvpro->CreateTable(table, columns);
}

// Writes the record at FRecord in two steps: the short values through AddOrEdit, then each long
// text into the row that now exists. The order cannot be turned round, because WriteCLOB finds its
// row by a condition. The caller supplies the savepoint that joins the steps.
void TImportDiff::WriteTableRecord(const std::string& table, const TRowCondition& condition,
                                   const std::string& ptransid) {
  try {
    Cxds->close();
    // Drops the values submitted for the previous record, which would otherwise be written again
    // with this one.
    Cxds->ClearEdit();
    std::vector<size_t> longTexts;
    for (size_t i = 0; i < FCDS->Fields().size(); ++i) {
      const std::string name = FCDS->Fields()[i].name;
      if (!ptransid.empty() && LowerCase(name) == "design_id") continue;
      const std::string letter = FieldLetter(i);
      if (letter == "t") {
        longTexts.push_back(i);
        continue;
      }
      std::string value = FCDS->Value(FRecord, i);
      // The same default is used when the long texts look for their row. If the two differed, the
      // texts of a record without a part number would miss it.
      if (LowerCase(name) == "blobno" && value.empty()) value = "1";
      Cxds->Submit(name, value, letter);
    }
    Cxds->AddOrEdit(table, condition.where, condition.params);
    Cxds->close();
    if (longTexts.empty()) return;
    // The long texts go to the row just written: the record's own
    // condition, or for inserted records their key, and their part.
    TRowCondition row = condition;
    if (ptransid.empty()) {
      const TRowCondition key = GetKeyCondition(table);
      // The " 1=2 " of an inserted record matches no row, so its key takes over. A page "Home"
      // without a part number is then found by name "home" and blobno "1".
      if (!key.where.empty()) row = key;
      if (const auto blobno = FCDS->FieldIndex("blobno")) {
        const std::string part = Trim(FCDS->Value(FRecord, *blobno));
        row.where += " and blobno = :blobno";
        row.params.push_back(TextParam("blobno", part.empty() ? "1" : part));
      }
    }
    for (size_t i : longTexts)
      Qvpro->dbm->WriteCLOB(LowerCase(FCDS->Fields()[i].name), table, row.where, FCDS->Value(FRecord, i), row.params);
  } catch (const std::exception& e) {
    Cxds->close();
    throw QvException(e.what());
  }
}

// An empty condition removes all rows, so a caller that means a single record has to test its
// condition first, as ImportTableData does.
void TImportDiff::DeleteTableRows(const std::string& table, const TRowCondition& condition) {
  try {
    x1->close();
    x1->SetSqlText(condition.where.empty() ? " delete from " + table : " delete from " + table + " where " + condition.where);
    x1->AssignParams(condition.params);
    x1->execsql();
    x1->close();
  } catch (const std::exception& e) {
    x1->close();
    throw QvException(e.what());
  }
}

// Reads the key from the engine's catalogue, one row per key column with the constraint's name
// repeated. An engine without such a query gives an empty key, as does a table that has none. It
// uses a dataset of its own and leaves x1 alone.
TImportDiff::TPrimaryKey TImportDiff::PrimaryKeyOf(const std::string& table) {
  TPrimaryKey key;
  const std::string sql = PrimaryKeyColumnsSql(Qvpro->dbm->Connection->DbType);
  if (sql.empty()) return key;
  std::unique_ptr<TXDS> q = Qvpro->dbm->GetXDS();
  q->SetSqlText(sql);
  q->AssignParams({TextParam("tname", LowerCase(table))});
  q->open();
  for (q->first(); !q->eof(); q->next()) {
    key.name = q->Fields(0).AsString();
    key.columns.push_back(LowerCase(q->Fields(1).AsString()));
  }
  return key;
}

// Brings the attachment workflow table to the key (wkid, transid). False means "not handled":
// another table, or an empty one that has the key already. An exception inside leads to the
// handler, which creates the table from the packet and reports it as handled.
bool TImportDiff::UpgradeAttachWorkflowKey(const std::string& table) {
  if (table != "qvattachworkflow") return false;
  Trace("Upgrade Constraint for " + table);
  try {
    x1->close();
    x1->SetSqlText("Select wkid from " + table + " where wkid is not null");
    std::string error;
    if (!Qvpro->dbm->TryUnderSavepoint([&] { x1->open(); }, &error)) throw QvException(error);
    const size_t n = x1->RecordCount();
    x1->close();
    const TPrimaryKey pk = PrimaryKeyOf(table);
    Trace("Constraint name :" + pk.name);
    // MySQL and MariaDB call every primary key PRIMARY: the key's columns
    // tell an upgraded table too.
    const bool keyed = SameText(pk.name, kAttachKey) || pk.columns == std::vector<std::string>{"wkid", "transid"};
    if (n == 0 && Qvpro->dbm->Connection->DbType != "oracle") {
      if (keyed) return false;
      // Without rows to keep, dropping the table is simpler than changing its key. The exception
      // that follows is the way to the handler that creates it again.
      Qvpro->DropTable(table);
      throw QvException("table not found");
    }
    if (!keyed) {
      // A primary key column cannot hold null, so these rows have to go before the constraint is
      // added. The old key must go first as well, since a table has one primary key at most.
      x1->SetSqlText("Delete from " + table + " where wkid is null");
      x1->execsql();
      x1->close();
      if (!pk.name.empty()) Qvpro->DropConstraint(table, pk.name);
      Qvpro->AddConstraint(table, std::string(" ") + kAttachKey + " Primary key(wkid,transid) ");
      if (!Qvpro->ErrorStr.empty()) throw QvException(Qvpro->ErrorStr);
    }
    return true;
  } catch (const std::exception& e) {
    x1->close();
    Trace(std::string("Upgrade Constraint for ") + table + " : " + e.what());
    CreateDataTable(table);
    return true;
  }
}

}  // namespace qv
