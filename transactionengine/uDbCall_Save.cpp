// TDbCall: the ordered save of a record inside its caller's transaction, and
// the validation, trimming and map posting around it.
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uAfterSaveRules.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uTreeObj.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// Validates, saves and posts one record inside a transaction that the caller has opened.
// ValidateAndSave trims surplus rows, validates, and goes on to SaveData, which wraps SaveSteps
// and turns a failure with a vanished transaction into the connection-lost error. SaveSteps stores
// the record first, because the workflow, maps, history and tree node need its record id, and
// checks the transaction again between stages. Validation errors come back as text, while a failed
// save leaves as an exception. MapData posts the maps again without storing the record.
constexpr char kConnectionLost[] = "Error in posting data. Please resave the transaction.";

// The frame number of a changed-rows entry "dc<n>"; -1 for another name.
int ChangedRowsFrame(const std::string& entry) {
  const std::string frame = LowerCase(Trim(entry));
  if (frame.size() < 3 || frame.rfind("dc", 0) != 0) return -1;
  const std::string number = frame.substr(2);
  // At most three digits pass, which keeps stoi in range: " DC12 " gives 12, while "dcx" and
  // "dc1234" give -1.
  if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 3) return -1;
  return std::stoi(number);
}

// The rows of a changed-rows list as the validator holds it ("'1','3',").
std::vector<std::string> ChangedRowItems(const std::string& list) {
  std::vector<std::string> items;
  for (const std::string& item : SplitAt(list, ',')) {
    std::string row = Trim(TGeneralFunctions::FindAndReplace(item, "'", ""));
    if (!row.empty()) items.push_back(std::move(row));
  }
  return items;
}

// The number a changed row names; 0 unless the text is the number's very
// text, as the validator compares rows.
int ChangedRowNumber(const std::string& row) {
  // Eight digits at most keep stoi within an int. "12" gives 12, but "007" gives 0, since 7
  // written out again is another text.
  if (row.empty() || row.size() >= 9 || row.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(row);
  return std::to_string(n) == row ? n : 0;
}

// Doubles each quote inside the value, so it's becomes 'it''s'.
std::string Quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

// ---- Validation

void TDbCall::DataValidate(const std::string& context, bool DoValidation) {
  DoEvalExprSet("", "onpostgenmap");
  Validate->Validation = DoValidation;
  // The on-save variable holds the context while the validator runs and is set to "f" after it.
  // Context "s" makes the run a save pass and "l" a load pass.
  Validate->Parser->RegisterVar(OnSaveVar(), 'c', context);
  Validate->Loading = context == "l";
  Validate->FillAndValidate(context == "s");
  ErrorStr = Validate->ErrorStr;
  Validate->Parser->RegisterVar(OnSaveVar(), 'c', "f");
}

std::string TDbCall::ValidateAndSave() {
  TransDetails.clear();
  ErrorStr.clear();
  // Trimmed before validation, so that rows the user no longer has are not validated or stored.
  TrimExtraRows();
  DataValidate("s", true);
  if (!ErrorStr.empty()) {
    const std::string result = ErrorStr;
    Trace("Validate error msg : " + result);
    // The detail text and the key value are read from StoreData, so both are taken before Clear.
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    const std::string keyValue =
        sqlpostkeyfld.empty() ? std::string() : StoreData->GetFieldValue(sqlpostkeyfld, 1);
    Clear();
    Trace("Validate error msg2 : " + result);
    // From here sqlpostkeyfld holds a message such as "key field : docno = ORD-0001" and no longer
    // a field name.
    sqlpostkeyfld = "key field : " + sqlpostkeyfld + " = " + keyValue;
    return result;
  }
  TraceElapsed("Time elapsed for validate = ");
  const std::string result = SaveData();
  TraceElapsed("Time elapsed for Save = ");
  return result;
}

void TDbCall::TrimExtraRows() {
  if (maxrows.Empty()) return;
  Trace("Trimming extra rows");
  for (size_t n = 1; n <= maxrows.Count(); ++n) {
    if (maxrows[n - 1] == "*") continue;
    const int before = gf().strtointz(maxrows[n - 1]);
    // Entry n - 1 of either list belongs to frame n. A frame that NewMaxRows does not reach counts
    // as 0 rows and loses all it had.
    const int after = n - 1 < NewMaxRows.Count() ? gf().strtointz(NewMaxRows[n - 1]) : 0;
    if (Traced())
      Trace("Frame " + std::to_string(n) + " No of Rows Before =" + std::to_string(before) +
            " After = " + std::to_string(after));
    // The same position is deleted each time, relying on the later rows moving up: with 5 rows
    // before and 3 after, row 4 is deleted twice.
    for (int i = after; i < before; ++i) StoreData->DeleteRow(static_cast<int>(n), after + 1);
  }
  // With the lists empty, a second call returns at once and cannot trim the same rows again.
  maxrows.Clear();
  NewMaxRows.Clear();
}

// Describes the failed record for the error display. With ErrorDisplay "transid, custcode" the
// text is ">>transid='ord', custcode='C1'"; without a list it names the visible fields of frame 1.
// Values come from row 1.
void TDbCall::MakeDetailStr() {
  TransDetails.clear();
  if (!ErrorDisplay.empty()) {
    for (const std::string& item : SplitAt(LowerCase(ErrorDisplay), ',')) {
      const std::string name = Trim(item);
      if (name.empty()) continue;
      const std::string value = name == "transid" ? fTransid : StoreData->GetFieldValue(name, 1);
      TransDetails += name + "=" + Quoted(value) + ", ";
    }
    // Cuts the last ", ". A list of nothing but commas and blanks added no text, and the result is
    // then just ">>".
    if (TransDetails.size() >= 2) TransDetails.resize(TransDetails.size() - 2);
    TransDetails = ">>" + TransDetails;
    return;
  }
  for (const auto& f : Struct->flds) {
    if (f->FrameNo != 1 || f->hidden) continue;
    TransDetails += f->FieldName + " = " + StoreData->GetFieldValue(f->FieldName, 1) + "  ";
  }
}

// ---- Saving

void TDbCall::RaiseConnectionLost(const char* where) {
  Trace(std::string("uDBCall\\SaveData\\ ") + where + " - False .");
  Trace("uDBCall\\SaveData\\ Database connection lost. Please resave the transaction.");
  gf().Db_Conn_Lost = true;
  throw QvException(kConnectionLost);
}

void TDbCall::CheckConnection(const char* where) {
  // Checked on every engine: a save must never go on outside its transaction.
  if (!Dbm->InTransaction()) RaiseConnectionLost(where);
}

// Reads a script's verdict. Empty and "t" in either case let the work go on, and so does a text
// starting with an underscore, which can also become the answer: "_fine" answers "fine". Anything
// else is thrown as the error message, so "No" stops the save with the message "No".
void TDbCall::CheckStatus(const TVarSpot& variable, bool underscoreAnswers, std::string* answer) {
  const std::string status(Parser->SpotValue(variable));
  if (status.empty()) return;
  if (status[0] == '_') {
    if (underscoreAnswers && answer) *answer = status.substr(1);
    return;
  }
  if (LowerCase(status) != "t") throw QvException(status);
}

std::string TDbCall::SaveData() {
  // Noted before the steps run, to tell a transaction that vanished during the save from one that
  // was never open.
  const bool opened = Dbm && Dbm->InTransaction();
  const TransCheckGuard check(gf());
  try {
    return SaveSteps();
  } catch (const std::exception& e) {
    // Leftovers of a failed save must not reach the next one: its row deletions may be rolled
    // back, and a later save would then remove files that are still in use.
    FilesOfDeletedRows.clear();
    aheadRulesForm_.clear();
    // Whatever failed, a transaction that is gone means the connection died.
    if (opened && !Dbm->InTransaction() && std::string(e.what()) != kConnectionLost)
      RaiseConnectionLost("InTransaction");
    throw;
  }
}

// Hands the file list to the transaction's end instead of deleting now. The callback owns the list
// and captures the database manager rather than this engine, so it does not depend on the engine
// still existing.
void TDbCall::RemoveFilesOfDeletedRowsAtCommit() {
  if (FilesOfDeletedRows.empty() || !Dbm) return;
  TDBManager* dbm = Dbm;
  Dbm->OnTransactionEnd([dbm, files = std::move(FilesOfDeletedRows)] {
    for (const std::string& file : files) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      dbm->gf.DoDebug.Msg(std::filesystem::exists(file) ? "File not deleted: " + file : "Deleted file: " + file);
    }
  });
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  FilesOfDeletedRows.clear();
}

// Reads the form's after-save rules before the transaction opens, so that SaveSteps need not read
// them inside it. Called within a transaction, it only drops what was read earlier.
void TDbCall::ReadAfterSaveRulesAhead() {
  aheadRulesForm_.clear();
  if (!Dbm || !StoreData || Dbm->InTransaction()) return;
  const std::string form = StoreData->TransType();
  if (form.empty()) return;
  aheadRules_ = FormAfterSaveRuleTables(*Dbm, form, [this](const std::string& t) { Trace(t); });
  // Set last: if the read throws, the form name stays empty and SaveSteps reads the rules itself.
  aheadRulesForm_ = form;
}

// True only for the record inserted by the latest save, and only while both the blob counter and
// the statement counter stand where they stood after the insert. A single statement sent since
// then makes it false.
bool TDbCall::InsertedWithoutAttachments(double recordId) const {
  // What ran since the insert (a script's own SQL, a blob) may have stored some.
  return recordId > 0 && recordId == insertedRecord_ && Dbm && Dbm->BlobWrites() == blobWritesAtInsert_ &&
         Dbm->gf.statementsSent == statementsAtInsert_;
}

std::string TDbCall::SaveSteps() {
  std::string result;
  // Cleared first, so a save that fails early does not leave the previous record marked as
  // inserted.
  insertedRecord_ = 0;
  CreateMapObjects();
  WorkFlowProcessed = false;
  // Nothing is written outside the caller's transaction.
  CheckConnection("InTransaction");
  TGeneralFunctions& g = gf();
  TStoreData& s = *StoreData;

  if (g.timezone_diff == 0) {
    static const TVarSpot kTimeZone("qvp_timezone");
    const std::string zone(Parser->SpotValue(kTimeZone));
    if (Traced()) Trace("time zone difference  = " + zone);
    s.timezone_diff = Trim(zone).empty() ? 0 : g.strtofloatz(zone);
  }
  const bool targets = !ProvideLink->StoreDataList.empty();
  // A count above 0 is what makes the ValidateTransCheck step further down run for a save with
  // linked targets.
  if (targets && g.TransCheckCount == 0) {
    g.TransCheckCount = 1;
    Trace("TransCheckCount inc in dbcall SaveData");
  }
  ExecuteEventAction("Before save transaction", "");
  g.ClearAutoGenData(false);
  g.AutoMemNo = 1;
  if (bCallFromImport) {
    s.SDEvaluateExpr = [this](const std::string& x) { return SDEvaluateExpr(x); };
    s.SDRegVarToParser = [this](const std::string& n, const std::string& t, const std::string& v) {
      SDRegVarToParser(n, t, v);
    };
    s.Object_NexoDataObj = nullptr;
    s.ParserObject = Parser.get();
  }

  // The store reads the record as stored under its lock: the history and
  // the maps compare with that, whatever old values the client sent.
  s.StoreTrans();
  // The numbers the store drew replace the provisional ones in the engine,
  // for the scripts and notifications that follow the save.
  if (Validate) Validate->RegisterAfterSave();
  WorkFlow->Parser = Parser.get();
  TraceElapsed("Time elapsed for insert/update = ");
  CallWorkFlowApproval = false;
  CheckConnection("InTransaction");
  // An amended record skips the maps, the aftersave script, the history, the attachments and
  // images, and the after-save event. The status check, the tree node and the rule hooks still
  // run.
  const bool amended = s.QvDataAmended;
  const bool isNew = s.NewTrans;
  const double savedId = s.LastSavedRecordId;
  insertedRecord_ = isNew ? savedId : 0;
  // Taken right after the store; InsertedWithoutAttachments compares the later counts with these.
  blobWritesAtInsert_ = Dbm->BlobWrites();
  statementsAtInsert_ = Dbm->gf.statementsSent;

  bool processed = false, reset = false;
  SaveWorkflowStep(processed, reset);
  if (!CallFromSaveDataInWFAction && (isNew || processed || reset)) {
    // The parser's save hook goes to the workflow for the next two calls and then back to the
    // engine's own SaveTrans.
    Parser->OnSaveTrans = [this] { return WorkFlow->SaveTrans(); };
    RegWFFields();
    WorkFlow->UpdatePrimaryTable(Struct->Transid, Struct->PrimaryTable, IdText(savedId));
    Parser->OnSaveTrans = SaveTrans;
    WorkFlowProcessed = true;
    const std::string status = LowerCase(WorkFlow->AppStatus);
    if ((status == "approved" || status == "approve") && WorkFlow->ToBeSaved)
      CallWorkFlowApproval = true;
  }
  const std::string status = LowerCase(WorkFlow->AppStatus);
  if (status == "approved" || status == "rejected") {
    // The decision reaches both map objects before they post below, as "approve" or "reject".
    const std::string state = status == "approved" ? "approve" : "reject";
    ProvideLink->WorkFlow = state;
    MDMap->WorkFlow = state;
    MDMap->SubmitOnApprove(s.TransType(), false);
  }

  if (!amended) {
    ProvideLink->Modify = !isNew;
    ProvideLink->SaveLinkTrans(savedId);
    TraceElapsed("Time elapsed for Gen Map = ");
    MDMap->DoUpdate();
    TraceElapsed("Time elapsed for MD Map = ");
  }
  if (g.PostAutoGen) PostAutoGenData();
  if (!amended) DoEvalExprSet("", "aftersave");

  Trace("uDBCall\\SaveData\\ checking InTransaction...");
  CheckConnection("InTransaction");
  static const TVarSpot kAfterSave("aftersavestatus");
  // The record is already stored at this point, so a script that refuses throws and leaves the
  // undoing to the caller's transaction.
  CheckStatus(kAfterSave, true, &result);

  if (!Struct->tree.empty() && isNew) AddTreeNode();
  if (!amended) {
    SaveHistory(false, false, nullptr);
    SaveHistoryTable(false);
    TraceElapsed("Time elapsed for Save History = ");
  }
  LastSavedId = s.LastSavedRecordId;
  Parser->RegisterVar(RecordIdVar(), 'n', IdText(LastSavedId));
  // When a display field is named, its value replaces the answer a script gave above.
  DescribeSaved(result);

  if (!amended) {
    if (attNode) {
      if (SaveAttach) SaveAttach();
    } else {
      SaveAttachments();
    }
    if (imgNode && SaveImages) SaveImages();
    if (Struct->HasImage) SaveImageFields();
    TraceElapsed("Time elapsed for Save Attachment = ");
    if (targets && g.TransCheckCount > 0) {
      const bool counted = qvprovider->ValidateTransCheck();
      Trace("uDBCall\\SaveData\\ checking ValidateTransCheck.");
      if (!counted) RaiseConnectionLost("ValidateTransCheck");
    }
    CheckConnection("InTransaction");
    ExecuteEventAction("After save transaction", "");
    // Queued after the steps that can still refuse. If one of those throws, SaveData drops the
    // list and the files stay.
    RemoveFilesOfDeletedRowsAtCommit();
  }

  s.EndSave();
  if (CallWorkFlowApproval || (WorkFlowProcessed && WorkFlow->chkmailcont)) s.SetRecid(LastSavedId);
  TraceElapsed("Time elapsed for After Save WF Exec = ");
  CheckConnection("InTransaction");

  if (bCallFromImport) ProcessRMQMessages();
  // Most forms have no rules: their hooks need not read their tables each.
  const bool readAhead = !aheadRulesForm_.empty() && aheadRulesForm_ == s.TransType();
  const TAfterSaveRuleTables rules =
      readAhead ? aheadRules_
                : FormAfterSaveRuleTables(*Dbm, s.TransType(), [this](const std::string& t) { Trace(t); });
  aheadRulesForm_.clear();
  if (rules.prints) ProcessAutoPrints();
  if (rules.queue) ProcessDataExch(Struct.get(), StoreData.get(), Parser.get());
  if (rules.notify) ProcessFormNotifications(isNew ? "n" : "e", nullptr, nullptr, nullptr, 0);

  if (ClearFields && !CallWorkFlowApproval && !(WorkFlowProcessed && WorkFlow->chkmailcont))
    s.ClearFieldList();
  MDMap->ClearDataList();

  if (g.WebAppConXML && (g.actionName == "isave" || (g.actionName == "nextclk" && fTransid == "ad_i"))) {
    SaveDataToAppDB(fTransid, LastSavedId, "");
  } else if (g.actionName == "usave" && fTransid == "ad_pr" && CreateAndSaveAppProps()) {
    Trace("Updating Qvprops in App Schema...");
    if (g.AppXML) qvprovider->SetStructure("qvprops", "app", "", *g.AppXML, false);
    Trace("Updating Qvprops in App Schema done...");
  }
  // A connection lost in the hooks above must not be reported as a successful save.
  CheckConnection("InTransaction");
  return result;
}

// Maps each frame to the row numbers the validator lists as changed: "dc2" with "'1','3'," gives
// frame 2 the rows 1 and 3. A frame whose list is empty or contains "*" gets no entry, so a
// missing frame does not mean that nothing changed.
std::map<int, std::set<int>> TDbCall::ChangedRowsNamed() const {
  std::map<int, std::set<int>> rows;
  if (!Validate) return rows;
  for (size_t i = 0; i < Validate->chgrowdcs.Count() && i < Validate->chgrownos.Count(); ++i) {
    const int frameNo = ChangedRowsFrame(Validate->chgrowdcs[i]);
    if (frameNo < 0) continue;
    std::set<int> named;
    bool all = false, any = false;
    for (const std::string& row : ChangedRowItems(Validate->chgrownos[i])) {
      any = true;
      if (row == "*") all = true;
      else if (const int n = ChangedRowNumber(row); n > 0) named.insert(n);
    }
    // A list holding only texts that are no row numbers still yields an entry, with an empty set.
    if (any && !all) rows[frameNo] = std::move(named);
  }
  return rows;
}

// Lets the store join its rows with the stored ones, then renumbers the validator's lists to
// match. If row 2 of a frame moved to 5, "'1','2'," becomes "'1','5',"; rows that did not move,
// and "*", keep their text.
void TDbCall::JoinStoredRows() {
  const std::map<int, std::map<int, int>> moved = StoreData->JoinStoredRows(ChangedRowsNamed());
  if (moved.empty() || !Validate) return;
  // The validator finds the changed rows by their numbers: now the joined ones.
  for (size_t i = 0; i < Validate->chgrowdcs.Count() && i < Validate->chgrownos.Count(); ++i) {
    const auto frame = moved.find(ChangedRowsFrame(Validate->chgrowdcs[i]));
    if (frame == moved.end()) continue;
    std::string rows;
    for (const std::string& row : ChangedRowItems(Validate->chgrownos[i])) {
      const auto to = frame->second.find(ChangedRowNumber(row));
      rows += "'" + (to == frame->second.end() ? row : std::to_string(to->second)) + "',";
    }
    Validate->chgrownos[i] = rows;
  }
}

// After this, ChangedRowsNamed returns no frame at all, since each list is just "*".
void TDbCall::CountEveryRowChanged() {
  if (!Validate) return;
  for (size_t i = 0; i < Validate->chgrownos.Count(); ++i) Validate->chgrownos[i] = "'*',";
}

// Leaves both flags as the caller set them when the record is new or the workflow is inactive. A
// reset is tried only for a record already approved whose workflow allows approving again.
void TDbCall::SaveWorkflowStep(bool& processed, bool& reset) {
  TWorkflowRuntime& wf = *WorkFlow;
  if (StoreData->NewTrans || !wf.Active) return;
  const std::string id = IdText(StoreData->LastSavedRecordId);
  processed = wf.DoWorkflowProcess(Struct->Transid, StoreData->PrimaryTableName(), id);
  if (wf.Wwkid.empty()) return;
  wf.CheckOptionsAfterApproval(Struct->Transid, wf.Wwkid);
  if (wf.AllowReApprove && LowerCase(wf.AppStatus) == "approved")
    reset = wf.ResetWorkFlowProcess(StoreData->PrimaryTableName(), Struct->Transid, id);
}

// The field holds pairs of variable and form field: "amt=total,who=custcode" registers amt with
// the value of total and who with that of custcode, both from row 1. Pairs with a missing side or
// an unknown field are skipped.
void TDbCall::RegWFFields() {
  if (!Struct->GetField("Qvp_WorkFlowFields")) return;
  for (const std::string& item : SplitAt(StoreData->GetFieldValue("Qvp_WorkFlowFields", 1), ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string variable = Trim(item.substr(0, eq));
    const std::string field = Trim(item.substr(eq + 1));
    if (variable.empty() || field.empty()) continue;
    const pFld f = Struct->GetField(field);
    if (!f) continue;
    Parser->RegisterOutsideVar(variable, VarTypeLetter(f->DataType), StoreData->GetFieldValue(field, 1));
  }
}

void TDbCall::AddTreeNode() {
  TStoreData& s = *StoreData;
  const double parent = gf().strtofloatz(s.GetFieldValue("treeparentid", 1));
  const double treeId = Dbm->Gen_id(Dbm->Connection);
  const std::string name = s.GetFieldValue(Struct->primaryfield, 1);
  // Checked after the record was stored: a name already present under the same parent throws, and
  // the caller's rollback must take the new record with it.
  if (TreeObj->duplicate(name, parent)) throw QvException("Unable to Create Node");
  TreeObj->TreeAdd(name, "i", s.TransType(), Struct->PrimaryTable, Struct->primaryfield, parent,
                   treeId, s.LastSavedRecordId);
}

void TDbCall::DescribeSaved(std::string& result) {
  AutoGenString.clear();
  static const TVarSpot kDisplayField("displayfieldname");
  const std::string display(Parser->SpotValue(kDisplayField));
  if (!display.empty()) {
    result = StoreData->GetFieldValue(display, 1);
    const pFld f = Struct->GetField(display);
    AutoGenString = (f ? f->Caption : std::string()) + "-" + result;
    return;
  }
  for (const auto& f : Struct->flds)
    if (f->ModeofEntry == "autogenerate")
      AutoGenString += f->Caption + "-" + StoreData->GetFieldValue(f->FieldName, 1) + ",";
  if (!AutoGenString.empty()) AutoGenString.pop_back();
}

// ---- Posting the maps of a saved record again

void TDbCall::MapData() {
  CreateMapObjects();
  TStoreData* s = StoreData.get();
  // The record exists already, so its links are posted as a change and the maps are told it is not
  // new.
  ProvideLink->Modify = true;
  ProvideLink->SaveLinkTrans(s->LastSavedRecordId);
  // The callbacks hold the bare store pointer, so they are valid only as long as this StoreData
  // object lives.
  MDMap->GetFieldData = [s](const std::string& f, int r, pFieldData d) { s->GetFieldData(f, r, d); };
  MDMap->GetRowCount = [s](int frame) { return s->GetRowCount(frame); };
  MDMap->NewTrans = false;
  MDMap->Submit(s->TransType(), false);
  MDMap->DoUpdate();
  if (ClearFields && !(WorkFlowProcessed && WorkFlow->chkmailcont)) Clear();
}

// Returns nothing: a failure shows in ErrorStr and TransDetails. Unlike ValidateAndSave it does
// not trim surplus rows.
void TDbCall::ValidateAndMap() {
  TransDetails.clear();
  ErrorStr.clear();
  DataValidate("s", true);
  if (ErrorStr.empty()) {
    MapData();
  } else {
    // Read before Clear, because the details come from the store's values.
    MakeDetailStr();
    Clear();
  }
}

}  // namespace qv
