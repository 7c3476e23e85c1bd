/*
 * Writes and removes the rows a form owns in qvschema, qvrelations and sequence, checks whether
 * other forms still use a column or table, and keeps the list of numeric columns waiting to be set
 * to 0. The row methods build one statement in the shared member s and pass it to RunOrScript.
 * Inserts go by CompareOnly and deletes by CreateLog, so one publication can run an insert at once
 * while its deletes become script lines. AddNumericField and DropNumericField edit
 * AddedNumericFields, which ZeroFillNumericFields turns into updates and then empties.
 */
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "structureimport/uImportStructDef.h"
#include "metadata/uQvProvider.h"

namespace qv {

// A kind not listed gives an empty word. CheckField takes that as not numeric, so a column of such
// a kind is removed and made again too.
std::string TImportStructDef::GetDataTypeName(qv::sql::FieldKind kind) {
  switch (kind) {
    case qv::sql::FieldKind::Character: return "Character";
    case qv::sql::FieldKind::Numeric: return "Numeric";
    case qv::sql::FieldKind::DateTime: return "Date";
    case qv::sql::FieldKind::Memo: return "Text";
    case qv::sql::FieldKind::Blob: return "Image";
    default: return "";
  }
}

bool TImportStructDef::FieldMissing(TXDS& TX, const std::string& FieldName, const std::string&,
                                    const std::string&) const {
  return !TX.FindField(FieldName);
}

// True tells the caller to make the column: it was absent, or it had another type and was dropped
// here. False means a numeric column is there and keeps its values. A failed drop is logged, not
// raised.
bool TImportStructDef::CheckField(TXDS& TX, const std::string& FieldName, const std::string& TableName,
                                  const std::string& Transid) {
  const auto field = TX.FindField(FieldName);
  if (!field) return true;
  const std::string word = GetDataTypeName(field->DataType());
  if (LowerCase(word) == "numeric") return false;
  if (CreateLog) Trace(word + " field already exists with the name of " + FieldName + " in the table " + TableName);
  // At once even when removals are script lines: the caller makes the
  // column again right after, and a later drop would take the new one.
  Qvpro->DropConstraint(TableName, "FK_" + FieldName + "_" + Transid);
  // Comes after the constraint's removal because an engine such as MySQL refuses to drop a column
  // that a foreign key still needs.
  Qvpro->Deletefields(TableName, FieldName);
  if (!Qvpro->ErrorStr.empty())
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uImportStructDef\\CheckField - " + Qvpro->ErrorStr);
  return true;
}

// The result of RunOrScript is not passed on: a failed insert is traced and the import continues.
void TImportStructDef::InsertSchemaRow(const std::string& Transid, const std::string& TableName,
                                       const std::string& SchemaName) {
  s = "insert into qvschema(transid,tablename,schemaname) values(" + Quoted(Transid) + "," + Quoted(TableName) + "," +
      Quoted(SchemaName) + ")";
  RunOrScript(CompareOnly);
}

void TImportStructDef::DeleteSchemaRows(const std::string& Transid) {
  s = "delete from qvschema where transid = " + Quoted(Transid);
  RunOrScript(CreateLog);
}

void TImportStructDef::DeleteSchemaRow(const std::string& Transid, const std::string& TableName,
                                       const std::string& SchemaName) {
  s = "delete from qvschema where transid = " + Quoted(Transid) + " and tablename = " + Quoted(TableName) +
      " and schemaname = " + Quoted(SchemaName);
  RunOrScript(CreateLog);
}

// The list is stored before the statement is handed on, since a scripted RunOrScript writes to it.
// It stays set for later calls that take no list, such as DeleteMasterFieldRelations.
bool TImportStructDef::DoDeleteDetailRelations(const std::string& strans, TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  s = "delete from qvrelations where dstruct =" + Quoted(strans) + " and rtype = 'md'";
  return RunOrScript(CreateLog);
}

bool TImportStructDef::DeleteMasterFieldRelations(const std::string& FieldName, const std::string& Transid) {
  s = "delete from qvrelations where mstruct =" + Quoted(Transid) + " and mfield =" + Quoted(FieldName) +
      " and rtype = 'md'";
  return RunOrScript(CreateLog);
}

// An empty FieldName widens the delete to all sequence rows of the form. Names are matched in
// lower case, so Num and F2 look for 'num' and 'f2'.
void TImportStructDef::DeleteSequenceRows(const std::string& FieldName, const std::string& SchemaName,
                                          const std::string& Transid) {
  const std::string& L = gf().SQLLower;
  s = "delete from " + (SchemaName.empty() ? "" : SchemaName + ".") + "sequence where " + L +
      "(transtype) = " + LowerQuoted(Transid);
  if (!FieldName.empty()) s += " and " + L + "(fieldname) = " + LowerQuoted(FieldName);
  RunOrScript(CreateLog);
}

namespace {

// True when sql answers at least one row.
bool AnyRow(TDBManager& dbm, const std::string& sql) {
  std::unique_ptr<TXDS> CX = dbm.GetXDS();
  CX->SetBuffered(true);
  CX->SetSqlText(sql);
  CX->open();
  const bool any = !CX->eof();
  CX->close();
  return any;
}

}  // namespace

// The join is by form alone: a field of this name in another form counts once that form has a DC
// on the table, even if the field sits in a different DC.
bool TImportStructDef::FieldNotUsedByOtherForms(const std::string& FieldName, const std::string& TableName,
                                                const std::string& Transid) {
  const std::string& L = gf().SQLLower;
  return !AnyRow(*Qvpro->dbm, "select dc.tstruct as structname, dc.tablename, fld.fname from qvpflds fld, qvpdc dc where " +
                                  L + "(fld.tstruct)=" + L + "(dc.tstruct) and " + L + "(dc.tstruct)<>" +
                                  LowerQuoted(Transid) + " and " + L + "(dc.tablename)=" + LowerQuoted(TableName) +
                                  " and " + L + "(fld.fname)=" + LowerQuoted(FieldName));
}

bool TImportStructDef::TableNotUsedByOtherForms(const std::string& TableName, const std::string& Transid) {
  const std::string& L = gf().SQLLower;
  return !AnyRow(*Qvpro->dbm, "select tablename, tstruct from qvpdc where " + L + "(tablename)=" +
                                  LowerQuoted(TableName) + " and " + L + "(tstruct)<>" + LowerQuoted(Transid));
}

// Keeps one entry per table, such as xz=netamt,amt,qty, and adds a name just once.
void TImportStructDef::AddNumericField(const std::string& TableName, const std::string& FieldName) {
  Trace("Adding numeric field " + FieldName + " in table " + TableName);
  const int at = AddedNumericFields.IndexOfName(TableName);
  if (at < 0) {
    AddedNumericFields.Add(TableName + "=" + FieldName);
    return;
  }
  const std::string v = Trim(AddedNumericFields.ValueFromIndex(at));
  // Whole names only: "amt" is not in "netamt".
  if (("," + v + ",").find("," + FieldName + ",") == std::string::npos)
    AddedNumericFields[at] = AddedNumericFields.Names(at) + "=" + v + "," + FieldName;
}

// Rebuilds the entry without the column: xz=netamt,amt less netamt leaves xz=amt. When no name is
// left the entry itself goes.
void TImportStructDef::DropNumericField(const std::string& TableName, const std::string& FieldName) {
  const int at = AddedNumericFields.IndexOfName(TableName);
  if (at < 0) return;
  std::string rest;
  for (const std::string& column : SplitAt(AddedNumericFields.ValueFromIndex(at), ','))
    if (!Trim(column).empty() && Trim(column) != FieldName) rest += (rest.empty() ? "" : ",") + Trim(column);
  if (rest.empty()) AddedNumericFields.Delete(at);
  else AddedNumericFields[at] = AddedNumericFields.Names(at) + "=" + rest;
}

// Runs one update per table: xz=netamt,amt becomes update xz set netamt=0,amt=0. There is no where
// clause, so a listed column loses whatever values it holds; list newly made columns and nothing
// else. If an update throws, the list is not cleared.
void TImportStructDef::ZeroFillNumericFields() {
  for (size_t i = 0; i < AddedNumericFields.Count(); ++i) {
    std::string sets;
    for (const std::string& column : SplitAt(AddedNumericFields.ValueFromIndex(i), ','))
      if (!Trim(column).empty()) sets += (sets.empty() ? "" : ",") + Trim(column) + "=0";
    if (sets.empty()) continue;
    Qvpro->ExecSQL("update " + AddedNumericFields.Names(i) + " set " + sets, "", "", false);
  }
  AddedNumericFields.Clear();
}

}  // namespace qv
