// DeleteData: a saved record deleted, or cancelled with remarks, by the
// form's transaction engine in one transaction of the project connection,
// built from the stored definition. While the form's workflow is active the
// record's own allow-cancel state in the server's workflow data refuses as a
// request's allowcancel="false" does: a request can add a refusal, never
// lift one.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "services/form/uDeadlockRerun.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uDbCall.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

bool TNexoTStructObj::WorkflowRefusesCancel(double recordid) {
  TWorkflowRuntime* wf = dbCall ? dbCall->WorkFlow.get() : nullptr;
  if (!wf || !wf->Active || recordid <= 0) return false;
  // The approval bar of the record, as a load would show it: when one
  // applies, its allow-cancel state decides.
  const bool applies = dbCall->EnableApprovalBar(recordid);
  // The bar decides; it is not part of a delete's answer.
  dbCall->ApprovalNode = pugi::xml_node();
  return applies && !wf->AllowCancel;
}

std::string TNexoTStructObj::DeleteData(const std::string& S) {
  TOperation op;
  op.servicename = "Deleting data";
  op.required = {{"sessionid", "Sessionid not specified in DeleteData"},
                 {"qvpapp", "qvpapp tag not specified in call to DeleteData Webservice"},
                 {"transid", "transid tag not specified in call to DeleteData webservice"},
                 {"recordid", "recordid tag not specified in call to DeleteData webservice"}};
  op.timing = true;
  op.completion = "Executing deletedata webservice";
  openConnect = true;
  return RunOperation(op, S, [&]() -> std::string {
    // A deadlock's victim runs once more from its request alone.
    try {
      return RunAgainIfDeadlockVictim(
          dbm->gf, [&] { return DeleteWork(S); },
          [&](const std::exception& e) {
            Trace("The delete was a deadlock's victim; it runs again: " + std::string(e.what()));
            if (dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
            RestartFromRequest(S);
            return true;
          });
    } catch (const std::exception& e) {
      return DeleteFailed(e);
    }
  });
}

std::string TNexoTStructObj::DeleteFailed(const std::exception& failure) {
  const std::string message = failure.what();
  GenerateSessionAppKey = false;
  if (NexoCommonObj) NexoCommonObj->serviceresult = Utf8Prefix(message, 199);
  std::string answer = FormatError(message, false);
  Trace("Error : " + message);
  if (!dbm || !dbm->Connection) return answer;
  try {
    if (dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
    dbm->gf.execActName = "DeleteData";
    // The row carries what went wrong: the engine's text, else the message.
    if (dbCall) dbm->update_errorlog(dbCall->transid(), dbCall->ErrorStr.empty() ? message : dbCall->ErrorStr);
    // A database's own text is the operator's.
    const std::string translated = dbm->ClientTextOfFailure(failure, "DeleteData");
    if (!translated.empty()) {
      answer = FormatError(translated, false);
      Trace("Error : " + translated);
    }
  } catch (const std::exception& e) {
    Trace("Error : " + std::string(e.what()));
  }
  dbm->gf.execActName.clear();
  return answer;
}

std::string TNexoTStructObj::DeleteWork(const std::string& S) {
  CheckSession({"Executing deletedata webservice", std::string(31, '-'),
                "Received XML : " + TraceableRequest(S)});
  TNexoDataObj& d = *NexoDataObj;
  pugi::xml_node root = XMLDoc->document_element();
  const std::string transid = root.attribute("transid").value();
  d.CreateAndSetDbCall(transid, "", nullptr);
  dbCall = d.DbCall.get();
  tcstr = d.CheckForAccess(transid);
  d.CreateActionObj(transid, "tstructs");
  act = d.act.get();
  dbCall->act = act;
  // The delete's scripts (its "afterdelete" expressions and event actions)
  // reach what a save's scripts reach: loadandsave, savetrans, sendmail...
  WireEvaluatorHandlers();
  d.SubmitClientValuesToSD();
  const std::string recordText = root.attribute("recordid").value();
  NexoCommonObj->structrecord = recordText;
  if (recordText.empty()) throw QvException("recordid attribute not specified");
  std::string allowCancel = Trim(root.attribute("allowcancel").value());
  if (allowCancel.empty()) allowCancel = "true";
  const double recordid = dbm->gf.strtofloatz(recordText);
  const std::string action = root.attribute("action").value();
  Trace("Action=" + action + " Recordid=" + FloatToText(recordid));
  const bool cancel = action == "cancel";
  TWorkflowRuntime* wf = dbCall->WorkFlow.get();
  if (wf && wf->Active && (LowerCase(allowCancel) == "false" || WorkflowRefusesCancel(recordid)))
    throw QvException(cancel ? "This transaction cannot be cancelled." : "This transaction cannot be deleted.");
  std::string answer = "done";
  if (recordid > 0) {
    // The record as the writes before this one left it, under its lock to
    // the commit: whether the user's letter lets him remove it, and what the
    // removal takes back.
    dbm->StartTransaction(dbm->gf.connectionname);
    dbCall->StoreData->TakeFormLock();
    dbCall->StoreData->TakeRecordLock(recordid);
    std::string text;
    if (const std::string refusal = d.WriteRefusal(*dbCall, TNexoDataObj::TWrite::Delete, recordid);
        !refusal.empty()) {
      dbm->RollBack(dbm->gf.connectionname);
      text = refusal;
    } else {
      if (cancel)
        dbCall->CancelTransaction(recordid, root.child("comments").text().get());
      else
        dbCall->DeleteData(recordid);
      dbm->Commit(dbm->gf.connectionname);
      text = cancel ? "Data canceled successfully" : "Data deleted successfully";
      ProcessRMQMessages();
    }
    act->createmsgnode(text);
    d.MakeMemVarNode = false;
    answer = d.GetJSON();
  }
  Trace("Result ", answer);
  return answer;
}

}  // namespace qv
