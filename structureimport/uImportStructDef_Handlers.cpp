#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "definitions/uDiffScript.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uSchemaJournal.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {
namespace {

std::string Args(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : kScriptArgSeparator) + p;
  return out;
}

}  // namespace

void TImportStructDef::CreateFieldStep(const std::string& table, const std::string& field, const std::string& type,
                                       int width, int dec) {
  if (CompareOnly) {
    AddLine("CreateField=" + Args({table, field, type, std::to_string(width), std::to_string(dec)}));
    return;
  }
  Qvpro->CreateField(table, field, type, width, dec);
  if (!Qvpro->ErrorStr.empty())
    throw QvException("Cannot create column " + field + " in table " + table, Qvpro->ErrorStr);
  if (Journal) Journal->ColumnMade(table, field);
  if (type == "n") AddNumericField(table, field);
}

std::string TImportStructDef::DoCreateDC(TFrm* frm, const std::string& schemaname, const std::string& primarytable,
                                         const std::string& transid, TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("Create DC dc" + std::to_string(frm->FrameNo) + "in transid " + transid);
  const bool primary = LowerCase(frm->TableName) == LowerCase(primarytable);
  tname = frm->TableName;
  if (!schemaname.empty()) {
    tname = schemaname + "." + frm->TableName;
    InsertSchemaRow(transid, frm->TableName, schemaname);
  }
  const std::string table = tname;  // CreateTransTable rewrites tname
  const bool existed = Qvpro->TableFound(TSqlName::Checked(table));
  if (!existed)
    CreateTransTable(schemaname, primarytable, frm->TableName, primary ? "P" : "S", frm->AsGrid ? "True" : "False");
  else if (!primary && !CompareOnly && Qvpro->FieldFound(primarytable + "id", TSqlName::Checked(table)))
    RecordIndexStep(table, primarytable + "id");
  if (primary || !frm->AsGrid) return "";  // a table that stops being a grid keeps its row numbers
  const std::string row = frm->TableName + "row";
  // A table just made already has its row column; an older one may not,
  // and its rows get their numbers.
  if (!Qvpro->FieldFound(row, TSqlName::Checked(table)) && (existed || !CompareOnly)) {
    CreateFieldStep(table, row, "n", 4, 0);
    DropNumericField(table, row);
    if (existed) NumberGridRows(table, row, primarytable + "id");
  }
  return "";
}

std::string TImportStructDef::DoDeleteDC(TFrm* frm, const std::string& schemaname, const std::string& primarytable,
                                         const std::string& transid, TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("Delete DC dc" + std::to_string(frm->FrameNo) + "from transid " + transid);
  tname = frm->TableName;
  if (!schemaname.empty()) {
    tname = schemaname + "." + frm->TableName;
    DeleteSchemaRow(transid, frm->TableName, schemaname);
  }
  // The table keeps its rows and row numbers until they are carried into
  // the frame's new table; it goes then only when the caller asked.
  (void)primarytable;
  return "";
}

std::string TImportStructDef::DoAsGridChange(TFrm* frm, const std::string& schemaname,
                                             const std::string& primarytable, const std::string& transid,
                                             TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("AsGrid Change for DC dc" + std::to_string(frm->FrameNo));
  (void)transid;
  tname = schemaname.empty() ? frm->TableName : schemaname + "." + frm->TableName;
  if (primarytable == frm->TableName) return "";
  // A frame that stops being a grid keeps its row column: its records hold
  // one row each, and their numbers stand when it is a grid again.
  if (!frm->AsGrid) return "";
  const std::string row = frm->TableName + "row";
  if (!Qvpro->FieldFound(row, TSqlName::Checked(tname))) {
    CreateFieldStep(tname, row, "n", 4, 0);
    DropNumericField(tname, row);
  }
  NumberGridRows(tname, row, primarytable + "id");
  return "";
}

std::string TImportStructDef::DoSchemaNameChange(TStructDef* nstruct, TStructDef* ostruct,
                                                 TStringList* PSQLScriptList) {
  Trace("SchemaName Change for Tstruct " + nstruct->Transid);
  MoveTablesToSchema(ostruct, nstruct->SchemaName, PSQLScriptList);
  return "";
}

std::string TImportStructDef::DoModeOfEntryChange(TFld* nfd, TFld* ofd, const std::string& nschemaname,
                                                  const std::string& oschemaname, const std::string& ntransid,
                                                  const std::string& otransid, TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("ModeOfEntry Change for Field " + nfd->FieldName + "in transid " + ntransid);
  const bool wasNumbered = LowerCase(ofd->ModeofEntry) == "autogenerate";
  const bool isNumbered = LowerCase(nfd->ModeofEntry) == "autogenerate";
  if (wasNumbered && isNumbered) return "";  // only the letter case changed
  if (wasNumbered) {
    // The rows stay: numbers given are not given again should the field be
    // numbered again.
    s = "update " + std::string(oschemaname.empty() ? "" : oschemaname + ".") + "sequence set activesequence = 'F' where " +
        gf().SQLLower + "(transtype) = " + LowerQuoted(otransid) + " and " + gf().SQLLower + "(fieldname) = " +
        LowerQuoted(ofd->FieldName);
    RunOrScript(CompareOnly);
  } else if (isNumbered) {
    LoadSeqIds(nfd, nschemaname, ntransid);
    SaveSeqInfo(nfd->SequenceNode, nschemaname, ntransid, nfd->FieldName);
    DeleteUnusedSeqs(nschemaname, oschemaname);
  }
  return "";
}

}  // namespace qv
