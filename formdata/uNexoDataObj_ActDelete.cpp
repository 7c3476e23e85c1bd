// TNexoDataObj: deleting and cancelling for actions and scripts — five
// handlers that differ only in where the form and the record id come from;
// the work itself (access, load, the already-cancelled check, the delete or
// cancel in a unit of work of its own) is told once in RemoveRecord.
#include <exception>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

constexpr const char* kNoForm = "Structure Name not defined for this action";
constexpr const char* kNoRecord = "No record to ";

}  // namespace

double TNexoDataObj::RecordNumber(const std::string& text) const {
  try {
    return gf().strtofloatz(text);
  } catch (const std::exception&) {
    return 0;  // a text that is no number names no record
  }
}

TDbCall& TNexoDataObj::ActionEngine() {
  if (!DbCall) {
    Trace("Creating dbcall");
    TDbCall& e = NewDbCall();
    if (act && act->stype == "tstructs") e.SetTransid(act->sName);
    FinishDbCall();
  }
  return *DbCall;
}

std::string TNexoDataObj::ScriptValue(const std::string& text) const {
  if (text.empty() || text[0] != ':') return text;
  if (!DbCall || !DbCall->Validate || !DbCall->Validate->Parser) return {};
  return DbCall->Validate->Parser->GetVarValue(text.substr(1));
}

std::string TNexoDataObj::EngineRecordId() const {
  if (!DbCall || !DbCall->Parser) return {};
  return DbCall->Parser->GetVarValue("recordid");
}

std::string TNexoDataObj::RemoveRecord(TRemoval kind, double id, const std::string& rem,
                                       bool flagFailure) {
  Trace(" Recordid=" + FloatToText(id));
  if (id <= 0) return {};
  TDbCall& e = *DbCall;
  // An engine without a form has no record to load.
  if (!e.Struct) throw QvException(kNoForm);
  // The record as the writes before this one left it, under its lock to the
  // commit: whether the user may remove it, and what the removal takes back.
  TNestedTransaction work(*dbm, connection->ConnectionName);
  e.StoreData->TakeFormLock();
  e.StoreData->TakeRecordLock(id);
  if (const std::string refusal = WriteRefusal(e, TWrite::Delete, id); !refusal.empty())
    throw QvException(refusal);
  e.LoadData(id);
  if (e.StoreData->Cancelled) {
    work.Rollback();
    const char* text = kind == TRemoval::Delete ? "Can not delete the cancelled transaction"
                                                : "Transaction already cancelled";
    if (act) act->createmsgnode(text);
    Trace(text);
    return {};
  }
  std::string answer;
  try {
    if (kind == TRemoval::Delete) {
      // A text an earlier operation left is no failure of this delete.
      e.ErrorStr.clear();
      e.DeleteData(id);
      if (!e.ErrorStr.empty()) {
        work.Rollback();
        return e.ErrorStr;
      }
      work.Commit();
      answer = "done";
      if (act) act->createmsgnode("Transaction has been deleted");
    } else {
      e.CancelTransaction(id, rem);
      work.Commit();
      answer = "done";
      if (act) act->createmsgnode("Transaction has been canceled");
    }
  } catch (const std::exception& x) {
    if (flagFailure && act) act->ValidationErrorInAction = true;
    work.Rollback();
    // A database's own text is the operator's.
    throw QvException(dbm->ClientTextOfFailure(
        x, (kind == TRemoval::Delete ? "The delete of " : "The cancellation of ") + e.transid()));
  }
  return answer;
}

std::string TNexoDataObj::DeleteDataInAction() {
  Trace("Executing Delete from action");
  if (!act || act->transid.empty()) throw QvException(kNoForm);
  ActionEngine();
  const double id = RecordNumber(act->RecId);
  // Nothing deleted is no "done" of a delete task; nor would the same call be.
  if (id <= 0) {
    act->ValidationErrorInAction = true;
    throw QvException(std::string(kNoRecord) + "delete: the request names no recordid");
  }
  return RemoveRecord(TRemoval::Delete, id, "", false);
}

std::string TNexoDataObj::CancelDataInAction() {
  Trace("Executing CANCEL from action");
  if (!act || act->transid.empty()) throw QvException(kNoForm);
  ActionEngine();
  const std::string id = act->RecId.empty() ? EngineRecordId() : act->RecId;
  const std::string remarks = RequestRoot().child("cancelremarks").text().get();
  if (RecordNumber(id) <= 0) {
    act->ValidationErrorInAction = true;
    throw QvException(std::string(kNoRecord) + "cancel: the request names no recordid");
  }
  return RemoveRecord(TRemoval::Cancel, RecordNumber(id), remarks, true);
}

std::string TNexoDataObj::CancelDataForAction(const std::string& rem) {
  Trace("Executing CANCEL from action");
  if (!act || act->transid.empty()) throw QvException(kNoForm);
  ActionEngine();
  const std::string id = act->RecId.empty() ? EngineRecordId() : act->RecId;
  return RemoveRecord(TRemoval::Cancel, RecordNumber(id), rem, false);
}

std::string TNexoDataObj::CancelDataForScript(const std::string& trnsid, const std::string& rcdid,
                                              const std::string& rem) {
  Trace("Executing CANCEL from action");
  const std::string form = ScriptValue(trnsid);
  const std::string given = ScriptValue(rcdid);
  const std::string actionForm = act ? act->transid : std::string();
  if (actionForm.empty() && form.empty()) throw QvException(kNoForm);
  std::string id = given;
  if (id.empty() && act) id = act->RecId;
  if (id.empty()) id = EngineRecordId();
  std::unique_ptr<TEngineSwap> swap;
  if (!form.empty()) swap = std::make_unique<TEngineSwap>(*this, EngineFor(form, true));
  else ActionEngine();
  return RemoveRecord(TRemoval::Cancel, RecordNumber(id), rem, false);
}

std::string TNexoDataObj::DeleteDataInScript(const std::string& trnsid, const std::string& rcdid,
                                             const std::string&) {
  Trace("Executing Delete from action");
  const std::string form = ScriptValue(trnsid);
  if (form.empty() || !act || act->transid.empty()) throw QvException(kNoForm);
  std::string id = ScriptValue(rcdid);
  if (id.empty()) id = act->RecId;
  TEngineSwap swap(*this, EngineFor(form, true));
  return RemoveRecord(TRemoval::Delete, RecordNumber(id), "", false);
}

}  // namespace qv
