/*
 * Makes, copies and drops the tables behind a form, at once or as lines for a later run.
 * CompareOnly turns creations and copies into lines, while CreateLog does so for drops that go
 * through RunOrScript, which reads its statement from the shared member s. The methods that take a
 * script list store it in SQLScriptList before any work, because AddLine throws without one.
 * Tables made at once are reported to Journal when it is set. A failed creation ends the import by
 * an exception, except for a DC image table, whose method answers false.
 */
#include <stdexcept>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "definitions/uDiffScript.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uSchemaJournal.h"
#include "structureimport/uTransTableColumns.h"
#include "metadata/uQvProvider.h"
#include "metadata/uRecordIndex.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

// The provider must already have its database manager and connection, since both are dereferenced
// here, and it must outlive this object, which works through it in nearly every step.
TImportStructDef::TImportStructDef(TQvProvider* PQvpro) : Qvpro(PQvpro), DbType(PQvpro->dbm->Connection->DbType) {}

TGeneralFunctions& TImportStructDef::gf() const { return Qvpro->dbm->gf; }

void TImportStructDef::Trace(const std::string& line) const {
  if (gf().DoDebug.Msg) gf().DoDebug.Msg(line);
}

std::string TImportStructDef::Quoted(const std::string& text) const { return QuotedSqlText(DbType, text); }
std::string TImportStructDef::LowerQuoted(const std::string& text) const { return Quoted(LowerCase(text)); }

// Throws rather than dropping the line, since a lost line would be a schema change that nobody
// carries out.
void TImportStructDef::AddLine(const std::string& line) {
  if (!SQLScriptList) throw QvException("No script list for the line " + line);
  SQLScriptList->Add(line);
}

// Runs the statement under a savepoint: a failure comes back as false with its text in error, and
// the surrounding transaction can go on.
bool TImportStructDef::Run(const std::string& statement, std::string& error) {
  return Qvpro->dbm->TryUnderSavepoint([&] { Qvpro->ExecSQL(statement, "", "", false); }, &error);
}

// The caller picks the flag that decides. True for a scripted statement says just that the line
// was added; whether it works shows when the line is run. A statement run at once that fails is
// traced and answers false, so a caller that needs it to succeed must look at the result.
bool TImportStructDef::RunOrScript(bool scripted) {
  if (scripted) {
    AddLine("Query=" + s);
    return true;
  }
  std::string error;
  if (Run(s, error)) return true;
  Trace("Statement failed: " + s + " - " + error);
  return false;
}

// The line holds the table, kScriptArgSeparator and the column list. When the table is made at
// once a failure throws, since later steps build on the table, and the journal hears of it after
// it exists.
void TImportStructDef::CreateOrScript(const std::string& table, const std::string& columns) {
  if (CompareOnly) {
    AddLine("CreateTable=" + table + std::string(kScriptArgSeparator) + columns);
    return;
  }
  Qvpro->CreateTable(table, columns);
  if (!Qvpro->ErrorStr.empty()) throw QvException("Cannot create table " + table, Qvpro->ErrorStr);
  if (Journal) Journal->TableMade(table);
}

void TImportStructDef::RecordIndexStep(const std::string& table, const std::string& column) {
  if (CompareOnly) {
    AddLine("Query=" + RecordIndexSql(table, column));
    return;
  }
  MakeRecordIndex(*Qvpro, table, column);
}

// A missing table is no error. A failed drop throws, because the copy that follows needs the name
// to be free.
void TImportStructDef::DropAtOnce(const std::string& table) {
  if (!Qvpro->TableFound(TSqlName::Checked(table))) return;
  Qvpro->DropTable(table);
  if (!Qvpro->ErrorStr.empty()) throw QvException("Cannot drop table " + table, Qvpro->ErrorStr);
}

// Type P gets the header columns of a primary table; other types get an id, the record column and,
// for a grid, a row number. With schema s1, primary table xord and table xitems, this makes
// s1.xitems and an index on its column xordid.
void TImportStructDef::CreateTransTable(const std::string& SchemaName, const std::string& PrimaryTable,
                                        const std::string& TableName, const std::string& TableType,
                                        const std::string& AsGrid) {
  tname = SchemaName.empty() ? TableName : SchemaName + "." + TableName;
  CreateOrScript(tname, TableType == "P" ? GetPrimaryTableColumns(TableName)
                                         : GetDCTableColumns(TableName, PrimaryTable, AsGrid));
  // A save reads and locks its record's rows by the record column.
  if (TableType != "P") RecordIndexStep(tname, PrimaryTable + "id");
}

// The setting N switches the Unicode column types on; it does not mean no.
std::string TImportStructDef::GetPrimaryTableColumns(const std::string& TableName) const {
  return PrimaryTableColumns(DbType, gf().MsSql_Unicode_Char == "N", TableName);
}

// Any spelling of true counts as a grid; other text gives a table without the row number column.
std::string TImportStructDef::GetDCTableColumns(const std::string& TableName, const std::string& PrimaryTable,
                                                const std::string& AsGrid) const {
  return DCTableColumns(DbType, TableName, PrimaryTable, LowerCase(AsGrid) == "true");
}

bool TImportStructDef::CreateImageTable(const std::string& TableName) {
  CreateOrScript(TableName, ImageTableColumns(DbType));
  return true;
}

// Runs at once whatever the mode flags say. A refusal by the server is logged and answered with
// false, and WriteLog gets the text just when CreateLog is on.
bool TImportStructDef::CreateDCimageTable(const std::string& TableName) {
  Qvpro->CreateTable(TableName, DCImageTableColumns(DbType));
  if (Qvpro->ErrorStr.empty()) {
    if (Journal) Journal->TableMade(TableName);
    return true;
  }
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uImportStructDef\\CreateDCimageTable - " + Qvpro->ErrorStr);
  if (CreateLog && WriteLog) WriteLog(Qvpro->ErrorStr);
  return false;
}

// Brings one side table in line with a flag of the form. Creating does nothing when the table is
// there, and a cleared flag drops it if mayDrop allows. The name joins schema, trimmed transid and
// suffix, so " xord " with attach gives xordattach. Existence is read from the database, so a
// creation or drop still waiting as a script line is not taken into account.
void TImportStructDef::SideTable(bool create, bool mayDrop, const std::string& schemaname,
                                 const std::string& transid, const char* suffix, const std::string& columns,
                                 TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  const std::string table = (schemaname.empty() ? "" : schemaname + ".") + Trim(transid) + suffix;
  const bool found = Qvpro->TableFound(TSqlName::Checked(table));
  if (create) {
    if (!found) CreateOrScript(table, columns);
  } else if (mayDrop && found) {
    s = "drop table " + table;
    RunOrScript(CreateLog);
  }
}

bool TImportStructDef::DoCreateorDeleteAttachTable(bool Attach, const std::string& schemaname,
                                                   const std::string& transid, TStringList* PSQLScriptList) {
  SideTable(Attach, true, schemaname, transid, "attach", AttachTableColumns(DbType), PSQLScriptList);
  return true;
}

bool TImportStructDef::DoCreateorDeleteHistoryTable(bool Track, const std::string& schemaname,
                                                    const std::string& transid, TStringList* PSQLScriptList) {
  SideTable(Track, true, schemaname, transid, "history",
            HistoryTableColumns(DbType, gf().MsSql_Unicode_Char == "N"), PSQLScriptList);
  return true;
}

bool TImportStructDef::DoCreateorDeleteTraceabilityTable(bool Track, const std::string& schemaname,
                                                         const std::string& transid, TStringList* PSQLScriptList) {
  SideTable(Track, true, schemaname, transid, "trace", TraceTableColumns(DbType, gf().MsSql_Unicode_Char == "N"),
            PSQLScriptList);
  return true;
}

bool TImportStructDef::DoCreateorDeleteWorkflowTable(bool WFlow, const std::string& schemaname,
                                                     const std::string& transid, TStringList* PSQLScriptList) {
  // mayDrop is false here: clearing the flag leaves an existing workflow table and its rows in
  // place.
  SideTable(WFlow, false, schemaname, transid, "workflow", WorkflowTableColumns(DbType), PSQLScriptList);
  return true;
}

// DC tables are copied and the old ones left standing; the side and image tables go through
// MoveTable, which also removes the old one.
void TImportStructDef::MoveTablesToSchema(TStructDef* OldStruct, const std::string& NewSchemaName,
                                          TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  const std::string NewPrefix = NewSchemaName.empty() ? "" : NewSchemaName + ".";
  const std::string OldPrefix = OldStruct->SchemaName.empty() ? "" : OldStruct->SchemaName + ".";
  // The old rows go at once, before the new ones are written: as a script
  // line the delete would run later and take the new rows with it.
  s = "delete from qvschema where transid = " + Quoted(OldStruct->Transid);
  RunOrScript(false);
  TDBManager& dbm = *Qvpro->dbm;
  for (const auto& frame : OldStruct->frames) {
    const std::string& T = frame->TableName;
    // A copy made by an earlier, ended publication holds the rows already.
    if (CompareOnly || !Qvpro->TableFound(TSqlName::Checked(NewPrefix + T))) {
      s = CopyTableSql(DbType, NewPrefix + T, OldPrefix + T);
      // The last branch copies through InOwnTransaction, which fits the check above: a copy can
      // remain from a publication that ended before it was complete.
      if (CompareOnly) AddLine("Query=" + s);
      else if (gf().RemoteLogin) Qvpro->ExecSQL(s, "", "", false);
      else TQvProvider::InOwnTransaction(dbm, [&] { Qvpro->ExecSQL(s, "", "", false); });
      if (!CompareOnly && Journal) Journal->TableMade(NewPrefix + T);
    }
    // Needed even when the copy was skipped, since the form's rows were deleted above.
    InsertSchemaRow(OldStruct->Transid, T, NewSchemaName);
  }
  MoveAttachTable(NewPrefix, OldPrefix, OldStruct->Transid);
  MoveHistoryTable(NewPrefix, OldPrefix, OldStruct->Transid);
  MoveTraceTable(NewPrefix, OldPrefix, OldStruct->Transid);
  MoveImageTables(NewPrefix, OldPrefix, OldStruct);
}

// Replaces New with a copy of Old and then drops Old. The order protects the rows: the target is
// cleared first, the copy must succeed, and the drop comes last.
void TImportStructDef::MoveTable(const std::string& New, const std::string& Old) {
  // Without the old table the new one is all that holds the rows.
  if (!Qvpro->TableFound(TSqlName::Checked(Old))) return;
  // The target goes at once, before the copy: as a script line it would
  // drop the copy afterwards.
  if (!CompareOnly) DropAtOnce(New);
  else if (Qvpro->TableFound(TSqlName::Checked(New))) AddLine("DropTable=" + New);
  s = CopyTableSql(DbType, New, Old);
  if (CompareOnly) AddLine("Query=" + s);
  else Qvpro->ExecSQL(s, "", "", false);  // a failed copy ends the import; the old table stays
  if (!CompareOnly && Journal) Journal->TableMade(New);
  // A failed drop is traced and not raised; the rows are then in both tables.
  s = "drop table " + Old;
  RunOrScript(CreateLog);
}

void TImportStructDef::MoveAttachTable(const std::string& NewPrefix, const std::string& OldPrefix,
                                       const std::string& Transid) {
  MoveTable(NewPrefix + Transid + "attach", OldPrefix + Transid + "attach");
}

void TImportStructDef::MoveHistoryTable(const std::string& NewPrefix, const std::string& OldPrefix,
                                        const std::string& Transid) {
  MoveTable(NewPrefix + Transid + "history", OldPrefix + Transid + "history");
}

void TImportStructDef::MoveTraceTable(const std::string& NewPrefix, const std::string& OldPrefix,
                                      const std::string& Transid) {
  MoveTable(NewPrefix + Transid + "trace", OldPrefix + Transid + "trace");
}

// Fields of type i keep their images in a table named after the transid and the lower-cased field
// name: xord with Photo gives xordphoto. Fields without such a table are passed over by MoveTable.
void TImportStructDef::MoveImageTables(const std::string& NewPrefix, const std::string& OldPrefix,
                                       TStructDef* OldStruct) {
  for (const auto& fld : OldStruct->flds) {
    if (fld->DataType != "i") continue;
    const std::string name = OldStruct->Transid + LowerCase(fld->FieldName);
    MoveTable(NewPrefix + name, OldPrefix + name);
  }
}

}  // namespace qv
