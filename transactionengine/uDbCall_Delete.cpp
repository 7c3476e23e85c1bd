// TDbCall: deleting and cancelling a record, with its refusals, the reversal
// of what its save posted, its scripts, actions and history.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uProvideLink.h"
#include "transactionengine/uSignChains.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uTreeObj.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// Removes a saved record in one of two ways: DeleteData takes its rows away, while
// CancelTransaction and CancelData mark it cancelled. All of them create the posters first, ask
// the store for a refusal, change the record, and then reverse what its save posted through
// ProvideLink and MDMap. The form's after-scripts follow, and CheckPostedTargets comes near the
// end, once the writes are done. Refusals and failures leave as exceptions, so the steps behind
// them do not run.
constexpr char kDeleteLost[] = "Database connection lost. Please delete the transaction again.";
constexpr char kCancelLost[] = "Database connection lost. Please cancel the transaction again.";
constexpr char kLinkNotRemoved[] = "Could not delete link document(s)";

// The statuses a form's after-delete and after-cancel scripts leave.
const TVarSpot& AfterCancelStatusVar() {
  static const TVarSpot spot("aftercancelstatus");
  return spot;
}

}  // namespace

// Fills the fields with validation switched off, then asks the store whether the record may go.
// CanDeleteTrans answers with an empty text for yes; any other text becomes the exception's
// message. Validation is back on before the question is asked.
void TDbCall::ValidateForRemoval(bool loadingMode) {
  Validate->Validation = false;
  Validate->Loading = loadingMode;
  Validate->DeleteTrans = true;
  Validate->FillAndValidate(false);
  Validate->Validation = true;
  const std::string refusal = StoreData->CanDeleteTrans();
  if (!refusal.empty()) throw QvException(refusal);
}

// Passes a final workflow decision on to both posters: "Approved" is compared in lower case and
// becomes "approve", "Rejected" becomes "reject". Other statuses leave the posters' WorkFlow as it
// was. Both posters are used unchecked, so CreateMapObjects must have run.
void TDbCall::SetPosterWorkflow() {
  const std::string status = LowerCase(WorkFlow->AppStatus);
  if (status != "approved" && status != "rejected") return;
  const std::string state = status == "approved" ? "approve" : "reject";
  ProvideLink->WorkFlow = state;
  MDMap->WorkFlow = state;
}

// Has nothing to check when the record posts to no targets. Otherwise a failed check throws the
// caller's message, which asks the user to repeat the removal.
void TDbCall::CheckPostedTargets(const char* message) {
  if (!ProvideLink || ProvideLink->StoreDataList.empty()) return;
  if (!qvprovider->ValidateTransCheck()) throw QvException(message);
}

void TDbCall::ReverseCancelled(double id, const std::string& Rem) {
  // The posted targets are cancelled with this record's remarks.
  ProvideLink->CancelRemarks = Rem;
  // Set just for this call, the flag makes the links cancel instead of delete; DeleteData sets it
  // to false before its own call.
  ProvideLink->CancelTrans = true;
  if (!ProvideLink->DeleteLinkTrans(id)) throw QvException(kLinkNotRemoved);
  ProvideLink->CancelTrans = false;
  MDMap->DoUpdate();
}

std::string TDbCall::MissingRecordText(double RecordId) { return StoreData->MissingRecordText(RecordId); }

void TDbCall::DeleteData(double ModifyRecordId) {
  const TransCheckGuard check(gf());
  const double id = ModifyRecordId;
  const std::string idText = IdText(id);
  CreateMapObjects();
  TStoreData& s = *StoreData;
  // What the delete takes back is what is stored once the writes before it
  // are done.
  s.TakeRecordLock(id);
  if (!Struct->tree.empty()) {
    // A node that still has children is refused before the tree is touched, so no child is left
    // without its parent.
    if (TreeObj->isChildExists(0, id)) throw QvException("Unable to delete Node. Children Exists");
    TreeObj->TreeDel(0, 0, id);
  }
  if (qvprovider->CheckExistanceInTransControl(idText, s.TransType()))
    throw QvException("This transaction cannot be deleted,it is already opened by user - " +
                      gf().RecordLockedBy);
  // Loading comes before the variables and the validation: ChildDoc is read from the loaded store,
  // and the fill and the refusal work on the stored values.
  s.LoadTrans(id);
  Parser->RegisterVar("ChildDoc", 'c', s.ChildDoc);
  Parser->RegisterVar(RecordIdVar(), 'n', idText);
  ValidateForRemoval(true);
  const bool targets = !ProvideLink->StoreDataList.empty();
  // Counted under the same condition that CheckPostedTargets tests later, so a record without
  // targets neither raises the count nor is checked.
  if (targets) {
    ++gf().TransCheckCount;
    Trace("TransCheckCount inc in dbcall DeleteData");
  }
  SetPosterWorkflow();
  s.DeleteTrans(id);
  // Its documents sent for signature go with it: a record made again under
  // the same document name sends its own.
  RemoveRecordSignChains(*Dbm, gf().StartPath, fTransid, id);
  ProvideLink->CancelTrans = false;
  ProvideLink->DeleteLinkTrans(id);
  MDMap->DoUpdate();
  WorkFlow->DeleteWFData(s.TransType(), idText);
  // The script leaves its verdict in afterdeletestatus, which CheckStatus reads next, so these two
  // lines belong together.
  DoEvalExprSet("", "afterdelete");
  static const TVarSpot kAfterDeleteStatus("afterdeletestatus");
  CheckStatus(kAfterDeleteStatus, false, nullptr);
  if (s.Deleted) qvprovider->DeleteTransControl(idText, s.TransType(), "");
  ExecuteEventAction("After delete transaction", "");
  SaveHistory(true, false, nullptr);
  SaveHistoryTable(true);
  ProcessFormNotifications("d", nullptr, nullptr, nullptr, 0);
  CheckPostedTargets(kDeleteLost);
  // Comes after CheckPostedTargets, so a delete that fails there does not reach the app's
  // database.
  if (gf().WebAppConXML) DeleteDataFromAppDB(fTransid, id, "");
  Trace("Completed Deletion");
}

void TDbCall::CancelTransaction(double ModifyRecordId, const std::string& Rem) {
  const TransCheckGuard check(gf());
  const double id = ModifyRecordId;
  const std::string idText = IdText(id);
  CreateMapObjects();
  const std::string refresh = Parser->GetVarValue("Qvp_RefreshExpsOnLoad");
  TStoreData& s = *StoreData;
  s.TakeRecordLock(id);
  s.LoadTrans(id);
  // Cancelling twice is harmless to the targets: a record already cancelled leaves here, before
  // anything is counted, reversed or notified.
  if (s.Cancelled) return;
  Parser->RegisterVar("ChildDoc", 'c', s.ChildDoc);
  Parser->RegisterVar(RecordIdVar(), 'n', idText);
  // DeleteData passes true outright; here loading mode depends on the variable, and just the text
  // "false" turns it on. An empty or other value gives an ordinary fill.
  ValidateForRemoval(refresh == "false");
  const bool targets = !ProvideLink->StoreDataList.empty();
  if (targets) {
    ++gf().TransCheckCount;
    Trace("TransCheckCount inc in dbcall CancelTransaction");
  }
  SetPosterWorkflow();
  s.CancelTrans(Rem);
  ReverseCancelled(id, Rem);
  WorkFlow->UpdateCancelInQvTasks(s.TransType(), idText);
  DoEvalExprSet("", "aftercancel");
  CheckStatus(AfterCancelStatusVar(), false, nullptr);
  // The cancelled record's own id: a fresh engine has saved nothing (LastSavedId 0).
  ProcessFormNotifications("c", Struct.get(), StoreData.get(), Parser.get(), id);
  CheckPostedTargets(kCancelLost);
}

// Cancels the record the store already holds: unlike CancelTransaction it takes no lock, loads
// nothing and fills no fields, so the caller must have the record in place. It also runs the
// form's "After cancel transaction" actions, which CancelTransaction does not.
void TDbCall::CancelData(double ModifyRecordId, const std::string& Rem) {
  const TransCheckGuard check(gf());
  const double id = ModifyRecordId;
  // The reversals need the posters; an engine that never posted makes them.
  CreateMapObjects();
  TStoreData& s = *StoreData;
  Validate->Validation = true;
  const std::string refusal = s.CanDeleteTrans();
  if (!refusal.empty()) throw QvException(refusal);
  if (!ProvideLink->StoreDataList.empty()) {
    ++gf().TransCheckCount;
    Trace("TransCheckCount inc in dbcall CancelData");
  }
  // Nothing was loaded here, so the store is told which record the cancel is for.
  s.SetRecid(id);
  s.CancelTrans(Rem);
  ReverseCancelled(id, Rem);
  DoEvalExprSet("", "aftercancel");
  CheckStatus(AfterCancelStatusVar(), false, nullptr);
  // An action that answers with an error puts its text in ErrorStr and does not throw, so the
  // check of the targets still follows.
  RunEventActions("After cancel transaction", "");
  CheckPostedTargets(kCancelLost);
  Trace("Completed Cancellation");
}

}  // namespace qv
