// TDbCall: loading a record with its edit lock, its after-load actions and
// load-mode validation, the approval node, and the FillOnLoad handler.
#include <exception>
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// The approval-bar letter of a workflow action; "" for other actions.
std::string ActionLetter(const std::string& action) {
  // Case and surrounding spaces are ignored, so " Approve " gives "a". An action with no letter
  // gets no button in BuildApprovalNode.
  const std::string a = LowerCase(Trim(action));
  if (a == "approve") return "a";
  if (a == "reject") return "r";
  if (a == "return") return "t";
  if (a == "review") return "v";
  return {};
}

// Overwrites an attribute the node already has, so rebuilding a kept node does not give it the
// same name twice.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

const char* TrueFalse(bool on) { return on ? "true" : "false"; }

}  // namespace

void TDbCall::LoadData(double ModifyRecordId) { LoadSteps(ModifyRecordId, false); }

void TDbCall::LoadDataForWeb(double ModifyRecordId) { LoadSteps(ModifyRecordId, true); }

// Both public loads come here; forWeb picks the store's load call and turns on Validate->Loading.
// The read comes first, because the lock, the registered variables, the after-load actions and the
// row lists all work from the loaded record.
void TDbCall::LoadSteps(double id, bool forWeb) {
  if (!StoreData) throw QvException("No form is set for the transaction engine");
  TGeneralFunctions& g = gf();
  const std::string idText = IdText(id);
  if (Traced()) {
    Trace("Transid:" + fTransid);
    Trace("recordid:" + idText);
    Trace("primarytable:" + Struct->PrimaryTable);
  }
  g.ClearAutoGenData(true);
  if (forWeb)
    StoreData->LoadTransForWeb(id);
  else
    StoreData->LoadTrans(id);
  // The lock follows the read, so that a record the user may not see (which
  // only its values tell) is never registered as opened in his name.
  RecordLocked = false;
  // The prefix test exempts user names that begin with "portal" in any case from locking. When no
  // RecordMayBeLocked callback is set, the record may be locked.
  if (LowerCase(g.username).rfind("portal", 0) != 0 && (!RecordMayBeLocked || RecordMayBeLocked())) {
    // True means an entry for this record was already there, and then none is added. False after a
    // load means either that the entry was made here or that no lock was sought.
    RecordLocked = qvprovider->CheckExistanceInTransControl(idText, StoreData->TransType());
    if (!RecordLocked) qvprovider->InsertIntoTransControl(StoreData->TransType(), id);
  }
  // Registered before the after-load actions and the validation, so that expressions evaluated
  // there can read them.
  Parser->RegisterVar("ChildDoc", 'c', StoreData->ChildDoc);
  Parser->RegisterVar(RecordIdVar(), 'n', idText);
  if (forWeb) Validate->Loading = true;
  // FillOnLoad adds names to this list, so it is emptied before the after-load actions; emptied
  // later, it would lose the names a fill among them had added.
  Validate->FillOnLoadFlds.Clear();
  RunEventActions("After DBLoad", "");
  if (dataval) DataValidate("l", false);

  const bool applies = WorkFlow->EnableToolbar(fTransid, idText, Struct->PrimaryTable);
  Trace("Assigning approval bar");
  if (applies) {
    Trace("Assigned approval bar");
    BuildApprovalNode(true, true);
  }
  // Counted after the actions and the validation, so that rows they add to the store are in
  // maxrows.
  FillRowLists();
  ReadFolders();
  if (Traced()) Trace("newmaxrow count=" + std::to_string(NewMaxRows.Count()));
}

// Builds the approval node without loading the record. Unlike LoadSteps, it keeps the status and
// buttons when StoreData is marked cancelled, and it does not write dlgusr.
bool TDbCall::EnableApprovalBar(double ModifyRecordId) {
  const bool applies =
      WorkFlow->EnableToolbar(fTransid, IdText(ModifyRecordId), Struct->PrimaryTable);
  Trace("Assigning approval bar");
  if (applies) {
    Trace("Assigned approval bar");
    BuildApprovalNode(false, false);
  }
  return applies;
}

void TDbCall::BuildApprovalNode(bool clearCancelled, bool withDelegation) {
  TWorkflowRuntime& wf = *WorkFlow;
  // The node is created once and then reused, each build overwriting its attributes.
  if (!ApprovalNode) ApprovalNode = approvalDoc_.append_child("approval");
  // Has to come before the button loop: with the list emptied, a cancelled record gets an empty
  // btn and an empty status.
  if (clearCancelled && StoreData->Cancelled) {
    wf.StrStatus.clear();
    wf.WActList.Clear();
  }
  Trace("Before Constructing WActList");
  const bool traced = Traced();
  if (traced) Trace("Value:" + std::to_string(wf.WActList.Count()));
  std::string buttons;
  for (const std::string& action : wf.WActList.Items()) {
    if (traced) Trace("ApprovalNode : " + action);
    const std::string letter = ActionLetter(action);
    // Each letter is followed by a tilde, the last one too: the actions Approve and Return give
    // "a~t~".
    if (!letter.empty()) buttons += letter + "~";
  }
  SetAttribute(ApprovalNode, "btn", buttons);
  SetAttribute(ApprovalNode, "status", wf.StrStatus);
  SetAttribute(ApprovalNode, "appstatus", wf.AppStatus);
  SetAttribute(ApprovalNode, "lno", std::to_string(wf.Wapplevel));
  SetAttribute(ApprovalNode, "elno", std::to_string(wf.EnblAppLevel));
  if (withDelegation) SetAttribute(ApprovalNode, "dlgusr", TrueFalse(wf.ProcessForDelegatedUser));
  SetAttribute(ApprovalNode, "allowedit", TrueFalse(wf.AllowEdit));
  SetAttribute(ApprovalNode, "allowcancel", TrueFalse(wf.AllowCancel));
  // An approved record that may not be edited is read-only whatever EnabledTrans says. In the
  // other cases EnabledTrans alone decides, so an approved record with AllowEdit is still
  // read-only when EnabledTrans is false.
  const bool readOnly =
      LowerCase(wf.AppStatus) == "approved" && !wf.AllowEdit ? true : !wf.EnabledTrans;
  SetAttribute(ApprovalNode, "readonlyform", TrueFalse(readOnly));
  // The node is complete here; turning it into text serves the trace only.
  if (!traced) return;
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
      text.append(static_cast<const char*>(data), size);
    }
  } out;
  ApprovalNode.print(out, "", pugi::format_raw);
  Trace("ApprovalNode : " + out.text);
}

// The position in gridstring is the frame number less one. With "ftf" and four rows in frame 2,
// maxrows becomes *,4,* and NewMaxRows *,0,*. SubmitValue later raises the "0" entries, and the
// emptied fnames makes its grid rows start again at 1.
void TDbCall::FillRowLists() {
  maxrows.Clear();
  NewMaxRows.Clear();
  fnames.Clear();
  const std::string grids = LowerCase(Trim(Struct->gridstring));
  for (size_t i = 0; i < grids.size(); ++i) {
    if (grids[i] == 't') {
      maxrows.Add(std::to_string(StoreData->GetRowCount(static_cast<int>(i + 1))));
      NewMaxRows.Add("0");
    } else {
      maxrows.Add("*");
      NewMaxRows.Add("*");
    }
  }
}

// Each row of the result goes into the store under the same row number, counted from 1, with the
// column names taken as field names. Nothing is undone on failure, so rows submitted before an
// error stay in the store.
void TDbCall::FillOnLoad(const std::string& SQLText) {
  Trace("Executing FillOnLoad");
  std::unique_ptr<TXDS> q = Dbm->GetXDS();
  try {
    q->SetBuffered(true);
    q->SetSqlText(SQLText);
    Validate->DynamicSQL = SQLText;
    Validate->QueryOpen(*q, 1);
    // The parameters again, by position, from the variables of their names.
    const std::vector<std::string> names = q->GetParamNames();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string value = Parser->GetVarValue(names[i]);
      // LastVarType belongs to the variable just read, so it must be taken before the next
      // GetVarValue. A variable without a type is bound as character.
      const std::string type = Parser->LastVarType.empty() ? "c" : Parser->LastVarType;
      q->AssignParam(static_cast<int>(i), value, type);
    }
    // The query is already open from QueryOpen; it is run again so that the values just assigned
    // take effect.
    q->close();
    q->open();
    int row = 1;
    for (q->first(); !q->eof(); q->next(), ++row) {
      for (size_t c = 0; c < q->FieldCount(); ++c) {
        const TXField column = q->Fields(c);
        StoreData->SubmitValue(column.FieldName(), row, column.AsString(), "", 0, 0, 0);
        // Names are noted on the first row only, so each column is listed once per fill, and an
        // empty result adds none.
        if (row == 1) Validate->FillOnLoadFlds.Add(column.FieldName());
      }
    }
  } catch (const std::exception& e) {
    q->close();
    throw QvException(e.what());
  }
  q->close();
  Trace("FillOnLoad completed");
}

}  // namespace qv
