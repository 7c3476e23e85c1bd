/*
 * Runs the part of an import that does not depend on its source. StartRun resets the counts,
 * builds a fresh engine and opens the report; each record group then ends in Save or Validate, and
 * EndRun writes the totals and closes the report. Save looks up the stored record to update inside
 * the same transaction that saves the group. The group being built lives in DbCall and statupd
 * tells whether it counts as an update, so both are cleared before the next group.
 */
#include "import/uImport.h"

#include <algorithm>
#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The position of `part` in `text` ignoring case; npos when absent.
size_t FindNoCase(const std::string& text, const std::string& part) {
  // The position is found in a lowered copy but used on the original text, so it relies on
  // LowerCase keeping lengths.
  return LowerCase(text).find(LowerCase(part));
}

}  // namespace

// The provider is read at once for the report's folder, so it must be non-null and have its dbm
// set.
TImport::TImport(TQvProvider* provider)
    : ReportFile(JoinPath(provider->dbm->gf.StartPath, "Results.txt")), qvp(provider) {}

// Defined here because the header only declares TDbCall and TXDS, and unique_ptr needs the full
// types to delete them.
TImport::~TImport() = default;

void TImport::Trace(const std::string& text) const { qvp->dbm->gf.DoDebug.Msg(text); }

void TImport::LogError(const std::string& routine, const std::string& message) const {
  qvp->dbm->gf.DoDebug.Log(qvp->dbm->gf.Qvp_logstr + "\\uImport\\" + routine + " - " + message);
}

// ---- One run

void TImport::StartRun(const std::string& transname, const std::string& primaryfield,
                       bool append, TXDS* source, bool writeLog) {
  // A run never inherits an earlier run's counts: a file is judged on its own.
  curLine = errLine = sucLine = updLine = curind = 0;
  statupd = false;
  status.clear();
  grpName.clear();
  grpField.clear();
  CheckColumnMap();
  // The form must be set before InitDbCall, which reads it, and the refusal is then asked of the
  // engine just built.
  fTransType = transname;
  pField = primaryfield;
  InitDbCall();
  refusal_ = AskSaveRefusal();
  if (!refusal_.empty()) throw QvException(refusal_);
  if (!fromTarn) {
    Rep.Open(RequestFile(qvp->dbm->gf, ReportFile, "Import report"), append);
  }
  if (writeLog) InitImportLog(transname, PrimaryId, source);
}

void TImport::CheckColumnMap() const {
  for (size_t i = 0; i < CSFList.Count(); ++i) {
    const std::string entry = Trim(CSFList[i]);
    // Blank entries pass, and so does "Qty=col_3", but "Qty" alone raises: GetColumnValue would
    // skip it and read the field as empty.
    if (!entry.empty() && entry.find('=') == std::string::npos)
      throw QvException("Import map entry '" + entry + "' has no \"=\" (target=source)");
  }
}

void TImport::EndRun(const TStringList& summary) {
  UpdateImportDetails();
  // StartRun opens no report for a fromTarn run, yet its log row has had its totals by now.
  if (!Rep.IsOpen()) return;
  Rep.Prepend(summary);
  Rep.Close();
}

// ---- The engine

std::string TImport::AskSaveRefusal() {
  if (!SaveRefusal) return {};
  try {
    return SaveRefusal(*DbCall);
  } catch (const std::exception& x) {
    // An empty result means the save is allowed, so an exception without a message needs this text
    // to count as a refusal.
    return *x.what() ? x.what() : "The record may not be saved";
  }
}

void TImport::InitDbCall() {
  // The old engine goes first, so a failure while the new one is set up leaves DbCall null and not
  // an engine of the previous form.
  DbCall.reset();
  pegAttached = false;
  if (fTransType.empty()) throw QvException("The import names no form");
  auto e = std::make_unique<TDbCall>();
  e->Dbm = qvp->dbm;
  e->qvprovider = qvp;
  e->SetTransid(fTransType);
  // A value the source brings for an auto-numbered field is kept.
  e->Validate->FromMap = true;
  // The engine's own scripts post only where the user may save, as the import.
  e->SaveRefusal = SaveRefusal;
  DbCall = std::move(e);
  CheckQvProcessDef();
}

void TImport::SetTransType(const std::string& value) {
  // Setting the present form again keeps its engine and whatever that holds.
  if (value.empty() || value == fTransType) return;
  fTransType = value;
  InitDbCall();
}

// Marks the form's XML root, its Struct and the engine as attached when the provider returns
// process rows for the form. It works on DbCall, so the engine must be in place. A failure is
// logged and the import goes on; if the query itself fails, pegAttached stays at the false
// InitDbCall gave it.
void TImport::CheckQvProcessDef() {
  Trace("CheckQvProcessDef starts...");
  if (!DbCall) {
    Trace("CheckQvProcessDef/dbcall object not assigned.");
    return;
  }
  try {
    std::unique_ptr<TXDS> defs = qvp->CheckQvProcessDef(fTransType, "");
    if (defs) {
      const bool attached = !defs->isempty();
      if (DbCall->Struct && DbCall->Struct->XML()) {
        pugi::xml_node root = DbCall->Struct->XML()->document_element();
        if (root) {
          pugi::xml_attribute a = root.attribute("peg");
          if (!a) a = root.append_attribute("peg");
          a.set_value(attached ? "true" : "false");
        }
        DbCall->Struct->isPegAttached = attached;
      }
      pegAttached = attached;
      DbCall->bCallFromImport = attached;
      defs->close();
    }
  } catch (const std::exception& x) {
    LogError("CheckQvProcessDef", x.what());
  }
  Trace("CheckQvProcessDef ends.");
}

void TImport::ResetGroupVars() {
  DbCall->Parser->RegisterVar("ChildDoc", 'c', "F");
  DbCall->Parser->RegisterVar("recordid", 'n', "0");
  if (DbCall->Validate && DbCall->Validate->Parser) DbCall->Validate->Parser->RegisterVar("recordid", 'n', "0");
}

void TImport::AppendPkt(const std::string& text) {
  // curind indexes pktslist directly: with two lines, 1 adds to the second. An empty list or an
  // index outside it is ignored, so callers need not check.
  if (pktslist.Empty() || curind < 0 || static_cast<size_t>(curind) >= pktslist.Count()) return;
  pktslist[static_cast<size_t>(curind)] += text;
}

// The error block of a refused group (`exception`: a failure, not a refusal,
// with the message in place of the engine's).
void TImport::ReportBlock(const std::string& message, bool exception) {
  if (fromTarn) {
    AppendPkt(seperator + message);
    return;
  }
  if (exception) WriteReportLine("[Message start]");
  WriteImportException(curind, message);
  WriteReportLine("Error at Transactions no : " + std::to_string(curind));
  // At curind 3 and curLine 9 this adds ",3" when SkipLines is above 0 and ",9" otherwise.
  if (!ValidateBeforeImpFlag) errorrows += "," + std::to_string(SkipLines > 0 ? curind : curLine);
  TValidate* v = DbCall->Validate;
  WriteReportLine("Row No : " + (v ? v->error_row : std::string()));
  WriteReportLine("Field : " + (v ? v->error_fieldname : std::string()));
  WriteReportLine("Value : " + (v ? v->error_value : std::string()));
  WriteReportLine("Reason : Invalid data");
  WriteReportLine("Error Message : " + message);
  WriteReportLine(" ");
  if (FromCsv) AppendPkt(seperator + "Error - " + message);
}

bool TImport::Save(bool fromSource) {
  TDBManager& m = *qvp->dbm;
  TGeneralFunctions& g = m.gf;
  const bool inTrans = m.InTransaction();
  // Only a user-defined task joins a transaction already open; it is then neither committed nor
  // rolled back here, which is left to the caller.
  const bool joined = AsUserDefinedTask && inTrans;
  // True only from the start of this call's own transaction to its commit or rollback, so the
  // handler below never rolls back one that is finished or the caller's.
  bool ownOpen = false;
  try {
    g.RaiseErrOnDBReconnect = true;
    if (!joined) {
      // With GenMapTrans the delete runs before the transaction starts and again once it has
      // ended, while the insert runs inside it.
      if (g.GenMapTrans) qvp->DeleteFromTransCheck();
      m.StartTransaction(g.connectionname);
      ownOpen = true;
    }
    DbCall->sqlpostkeyfld = sqlpostkeyfld;
    if (g.GenMapTrans) qvp->InsertIntoTransCheck();
    // The stored record the group updates is read here, under its lock to
    // the commit: what the save keeps of it is what the writes before it left.
    TakeExistingRecord(fromSource);
    // The record as the user may save it, as any save asks.
    if (const std::string refusal = AskSaveRefusal(); !refusal.empty())
      DbCall->ErrorStr = refusal;
    else
      DbCall->ValidateAndSave();
    // Every group of a form with an approval process is saved as an
    // import's, not only the first one an engine saves.
    DbCall->bCallFromImport = pegAttached;
    // ErrorStr alone decides, so a refused permission and a failed validation take the same path.
    bool saved = DbCall->ErrorStr.empty();
    if (saved) {
      // The stored count passed to the log row adds 1 for this group, which the counters take in
      // only further down: after 4 new and 2 updated records it says 7.
      if (!joined) {
        // The log row is stored with the record, so that after a killed run
        // it tells how far the stored records go.
        UpdateImportDetails(curind, sucLine + updLine + 1);
        m.Commit(g.connectionname);
        ownOpen = false;
        if (g.GenMapTrans) qvp->DeleteFromTransCheck();
      }
      DbCall->Clear();
      if (fromTarn) {
        if (!pktslist.Empty()) AppendPkt(seperator + "success");
        else if (FromCsv) status = statupd ? "Updated" : "Inserted";
      }
      // FindExistingRecord sets statupd when the group matches a stored record.
      if (statupd) ++updLine;
      else ++sucLine;
      statupd = false;
      Trace("Saving ");
    } else {
      std::string err = DbCall->ErrorStr;
      if (!grpName.empty()) err += " for the Group - " + grpName;
      DbCall->ErrorStr = err;
      status = "Error - " + err;
      if (!joined) {
        m.RollBack(g.connectionname);
        ownOpen = false;
        if (g.GenMapTrans) qvp->DeleteFromTransCheck();
      } else if (!fromTarn) {
        // This throw lands in the handler below, which clears the engine and raises the message
        // again for the task. Only with actSqlpost set and breakonerror unset is the refusal
        // reported and the run continued.
        if (!actSqlpost || breakonerror) throw QvException(err);
        if (!sqlpostkeyfld.empty() && DbCall->sqlpostkeyfld != sqlpostkeyfld)
          WriteReportLine(DbCall->sqlpostkeyfld);
      }
      ReportBlock(err, false);
      DbCall->Clear();
      statupd = false;
      ++errLine;
    }
    ResetGroupVars();
    return saved;
  } catch (const std::exception& x) {
    const std::string msg = x.what();
    LogError("Save", msg);
    status = "Error - " + msg;
    if (ownOpen) {
      m.RollBack(g.connectionname);
      if (g.GenMapTrans) qvp->DeleteFromTransCheck();
    }
    statupd = false;
    // A task gets the failure as an exception; it is not written to the report or counted in
    // errLine here.
    if (AsUserDefinedTask) {
      DbCall->Clear();
      ResetGroupVars();
      throw QvException(msg);
    }
    DbCall->MakeDetailStr();
    ReportBlock(msg, true);
    DbCall->Clear();
    ResetGroupVars();
    ++errLine;
    return false;
  }
}

// A valid group returns early, counted as new or updated just as Save counts it. A refusal and an
// exception both fall through to the common end, which clears the engine, counts the error and
// returns false.
bool TImport::Validate() {
  try {
    DbCall->DataValidate("s", true);
    if (DbCall->ErrorStr.empty()) {
      DbCall->Clear();
      if (fromTarn) AppendPkt(seperator + "success");
      if (statupd) ++updLine;
      else ++sucLine;
      statupd = false;
      Trace("Validating ");
      return true;
    }
    // With grpField set the number is one less than curLine: at curLine 6 the refused group is
    // reported as 5, without it as 6.
    const int n = grpField.empty() ? curLine : curLine - 1;
    if (!fromTarn) {
      TValidate* v = DbCall->Validate;
      WriteReportLine("Error at record no : " + std::to_string(n));
      errorrows += "," + std::to_string(n);
      WriteReportLine("Field : " + v->error_fieldname);
      WriteReportLine("Value : " + v->error_value);
      WriteReportLine("Reason : Invalid data");
      WriteReportLine("Error Message : " + DbCall->ErrorStr);
      WriteReportLine(" ");
    } else {
      AppendPkt(DbCall->ErrorStr);
    }
  } catch (const std::exception& x) {
    const std::string msg = x.what();
    LogError("Validate", msg);
    // Writing the details can fail in turn; that is logged, so the cleanup at the end still runs.
    try {
      DbCall->MakeDetailStr();
      if (!fromTarn) {
        WriteReportLine("[Message start]");
        WriteReportLine("Error at record no : " + std::to_string(curLine));
        errorrows += "," + std::to_string(curLine);
        WriteReportLine("Row No : " + DbCall->Validate->error_row);
        WriteReportLine("Field : ");
        WriteReportLine("Value : ");
        WriteReportLine("Reason : Invalid data");
        WriteReportLine("Error Message : " + msg);
        WriteReportLine(" ");
      } else {
        AppendPkt(msg);
      }
    } catch (const std::exception& y) {
      LogError("Validate", y.what());
    }
  }
  DbCall->Clear();
  statupd = false;
  ++errLine;
  // A group passes only with an empty ErrorStr, so this one's message must not stay behind.
  DbCall->ErrorStr.clear();
  return false;
}

void TImport::TakeExistingRecord(bool fromSource) {
  // Without a primary field nothing is looked up and the group counts as a new record.
  if (!pField.empty()) FindExistingRecord();
  // A posted record remembers its source; the load above reads the stored one's.
  if (fromSource && AsUserDefinedTask && PrimaryId > 0 && !SQLName.empty()) {
    DbCall->StoreData->SourceId = PrimaryId;
    DbCall->StoreData->MapName = SQLName;
  }
}

// Searches in up to two steps: a key field's own SQL first turns the submitted value into an id,
// then the field's table is searched by that id, or by the value itself when there is none. On a
// match the stored record is loaded and the submitted values are laid over it; otherwise the group
// stays as it was and is saved as new.
void TImport::FindExistingRecord() {
  TStoreData& sd = *DbCall->StoreData;
  const int index = sd.GetFieldIndex(pField, 1);
  if (index < 0) return;
  const TFieldRec& rec = *sd.FieldList[static_cast<size_t>(index)];
  const std::string value = rec.Value;
  // An empty value ends the search only for a date; other types go on and look for the empty
  // value.
  if (value.empty() && rec.DataType == "d") return;
  const std::string table = rec.TableName;
  if (SameText(table, pTable)) return;
  // Only a field of the form names a column of the lookups below.
  pFld fd = DbCall->Struct->GetField(pField);
  if (!fd || table.empty()) return;
  const std::string bindType = rec.DataType == "d" ? "d" : "c";
  std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
  double id = 0;
  if (fd->SourceKey && fd->SQL && !fd->SQL->Empty()) {
    std::string sql;
    for (size_t i = 0; i < fd->SQL->Count(); ++i) sql += (*fd->SQL)[i] + " ";
    // The condition is appended at the end, so an ordering has to go first: "select tid, nm from t
    // order by nm" becomes "select tid, nm from t where nm=:v".
    const size_t cut = FindNoCase(sql, "order by");
    if (cut != std::string::npos) sql = sql.substr(0, cut);
    q->SetSqlText(sql + " where " + pField + "=:v");
    q->AssignParam(0, value, bindType);
    q->open();
    // The id must be the first column of the field's SQL; no row, or an id of 0, falls back to the
    // search by value.
    if (!q->isempty()) id = q->Fields(0).AsFloat();
    q->close();
  }
  const std::string lower = LowerCase(table);
  const std::string head = "Select " + lower + "id from " + sd.CompanyName() + lower + " where " + pField;
  if (id > 0) {
    q->SetSqlText(head + "=:v");
    // The cast binds an id of 15 as "15"; to_string of the double would give "15.000000".
    q->AssignParam(0, std::to_string(static_cast<long long>(id)), "n");
  } else {
    q->SetSqlText(head + "=:v");
    q->AssignParam(0, value, bindType);
  }
  q->open();
  if (q->isempty()) {
    q->close();
    return;
  }
  const double recordId = q->Fields(0).AsFloat();
  q->close();
  statupd = true;
  // Loading the stored record refills the field list, so the submitted values are moved aside and
  // submitted again afterwards. They win over the stored ones, and fields the source did not bring
  // keep what was stored.
  std::vector<std::unique_ptr<TFieldRec>> kept = std::move(sd.FieldList);
  sd.ClearFieldList();
  // A write reads the record under its lock; the validation pass only reads it.
  if (qvp->dbm->InTransaction()) sd.TakeRecordLock(recordId);
  DbCall->LoadData(recordId);
  for (const auto& r : kept) {
    DbCall->SubmitValue(r->FieldName, r->Value, "", r->IdValue, 0, 0);
    sd.SetParentRowNo(r->FieldName, r->RowNo, r->ParentRowNo);
  }
}

// ---- Column values of text sources

std::string TImport::GetColumnValue(const std::string& fieldname) {
  for (size_t i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (!SameText(Trim(entry.substr(0, eq)), fieldname)) continue;
    const std::string source = Trim(entry.substr(eq + 1));
    // The first entry for the field wins. "Qty=col_12" loses its first four source characters and
    // reads column 12; a source of four characters or fewer gives column 0, which reads as empty.
    return ColumnOfLine(source.size() > 4 ? qvp->dbm->gf.strtointz(source.substr(4)) : 0);
  }
  return {};
}

// ReadsDataExport is not looked at here, so the caller decides when a value passes through.
std::string TImport::ExportedValue(const std::string& value, bool textMark) const {
  if (value == " ") return {};
  return textMark ? WithoutSpreadsheetMark(value, seperator) : value;
}

// Qcsv starts as "no", so quotes mean nothing until a caller sets it to something else.
TCsvRules TImport::TextRules() const { return {seperator, FileType != "excel" && Qcsv != "no"}; }

// Copies the line, so the caller can reuse its record for the next read.
void TImport::TakeLine(const TCsvRecord& line) {
  OneLine = line.text;
  OneValues = line.fields;
  OneLineNumber = line.line;
}

std::string TImport::ColumnOfLine(int n) const {
  // The lower bound is tested before the cast, since a negative number would turn into a huge
  // size_t. With three values, 3 gives the last one, while 0 and 4 give "".
  return n >= 1 && static_cast<size_t>(n) <= OneValues.size() ? OneValues[static_cast<size_t>(n) - 1] : std::string();
}

}  // namespace qv
