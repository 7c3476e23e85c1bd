// SaveData: a client's record stored in one transaction of the project
// connection — the request checked, the form built from the stored
// definition, the user's save right, deleted rows, values and changed rows
// into the store, validation, the save, the global variables of form qvglo,
// the commit — and what follows the commit: the queue messages, the
// workflow's second save, the workflow mail and the answer. Once committed
// the record is answered as saved: a later failure is traced, written to the
// error log and added as a message, so that a client never retries a save
// that went through.
#include "services/form/uNexoTStructObj.h"

#include <memory>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uErrorField.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uHostLog.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"
#include "foundation/uStringList.h"
#include "platform/sql/SqlTypes.h"
#include "services/form/uDeadlockRerun.h"
#include "services/form/uWorkerProject.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

constexpr const char* kSaved = "{\"result\":[{\"save\": \"success\"}]}";
constexpr const char* kFailed = "{\"result\":[{\"save\": \"failure\"}]}";

}  // namespace

std::string TNexoTStructObj::ShapeReplyText(const std::string& text, const std::string& mode) {
  if (mode == "1") {
    const size_t dash = text.find('-');
    const std::string before = dash == std::string::npos ? std::string() : text.substr(0, dash);
    const std::string after = dash == std::string::npos ? text : text.substr(dash + 1);
    return "\",\"" + before + "\":\"" + after + "\"";
  }
  if (mode == "2") {
    std::string s = text;
    if (const size_t open = s.find('['); open != std::string::npos) s.erase(open, 1);
    if (const size_t close = s.find(']'); close != std::string::npos) s.erase(close, 2);
    return s + ",";
  }
  if (mode == "3") return ReplaceText(text, "\"", "\\\"");
  if (mode == "4") return text.size() <= 15 ? std::string() : text.substr(7, text.size() - 15);
  return text;
}

void TNexoTStructObj::AllDCsToJSON() {
  TNexoDataObj& d = *NexoDataObj;
  d.jsonstr.clear();
  for (const auto& frame : Struct().frames) d.DCToJSON(frame->FrameNo, -1);
  d.EndDataJSON();
}

std::string TNexoTStructObj::UpdateSessionAppVars() {
  // The action engine's own parser holds the variables the call began with.
  if (act) act->CoreParser.Get();
  std::unique_ptr<TXDS> q;
  try {
    TGeneralFunctions& g = dbm->gf;
    if (!g.AppVars) g.AppVars = std::make_unique<TStringList>();
    TStringList& vars = *g.AppVars;
    for (const auto& f : Struct().flds) {
      const std::string value = dbCall->Parser->GetVarValue(f->FieldName);
      bool found = false;
      for (size_t i = 0; i < vars.Count(); ++i)
        if (SameText(vars.Names(i), f->FieldName)) {
          vars[i] = vars.Names(i) + "=" + value;
          found = true;
          break;
        }
      if (!found) vars.Add(f->FieldName + "=" + value);
    }
    std::string text;
    for (size_t i = 0; i < vars.Count(); ++i) text += vars[i] + "\r\n";
    q = dbm->GetXDS();
    q->Edit("qvmconnections", "sessionid = :sessionid", {{"sessionid", sql::ParamType::Text, g.SessionId}});
    q->Submit("appvars", text, "c");
    q->Post();
    q->close();
    return {};
  } catch (const std::exception& e) {
    if (q) q->close();
    return e.what();
  }
}

std::string TNexoTStructObj::SaveFailureAnswer(const std::string& text, bool split) {
  if (split) return FormatError(text, false) + "*$*" + kFailed;
  // Whole JSON: backslashes and control characters escaped with the quotes;
  // the field a validation named is a member of its own.
  const auto [message, field] = SplitErrorField(text);
  return "{\"error\":{\"msg\":\"" + JsonEscaped(message) + "\"" + ErrorFieldMember(field) +
         "},\"result\":{\"save\": \"failure\"}}";
}

void TNexoTStructObj::AfterCommitFailure(const std::string& step, const std::string& message) {
  const std::string text = step + " : " + message;
  Trace("Error after commit : " + text);
  try {
    dbm->gf.execActName = "SaveData";
    dbm->update_errorlog(dbCall ? dbCall->transid() : std::string(), text);
    dbm->gf.execActName.clear();
  } catch (...) {
    // The error log is best effort here: the record is saved.
  }
  if (act) act->createmsgnode(text);
}

std::string TNexoTStructObj::SaveData(const std::string& xml, const std::string& sxml) {
  servicename = "Saving data";
  dbm = nullptr;
  bool split = true;
  // Checks before the project opens: the failure form alone.
  try {
    XMLDoc = ParseXML(xml);
    pugi::xml_node root = XMLDoc->document_element();
    if (!root.attribute("qvpapp")) throw QvException("qvpapp tag not specified in call to webservice savedata");
    if (!root.child("data")) throw QvException("data tag not specified in call to webservice savedata");
    // Without a form name there is no form to build.
    if (Trim(root.child("data").attribute("transid").value()).empty())
      throw QvException("transid tag not specified in call to webservice savedata");
    if (pugi::xml_attribute a = root.attribute("splitresultforclient")) split = BooleanText(a.value());
    if (pugi::xml_attribute pw = root.attribute("password")) {
      // A password login: the key the request carries is not what opens it.
      if (!std::string(pw.value()).empty() && !std::string(root.attribute("username").value()).empty())
        ValidateSessionAppKey = false;
    }
  } catch (const std::exception& e) {
    WriteCallFailure("NexoTStruct", nullptr, servicename, e.what());
    return SaveFailureAnswer(e.what(), split);
  }

  // Kept for the call: the store holds a node of it while it saves.
  pugi::xml_document deletedRows;
  TOperation op;
  op.servicename = servicename;
  op.timing = true;
  op.completion = "Savedata webservice completed";
  // A project that cannot be opened is a save that failed, answered so.
  op.failureAnswer = [&split](const std::string& message) { return SaveFailureAnswer(message, split); };
  openConnect = true;
  std::unique_ptr<TPrintDocs> printDocs;
  checkedRequest_ = &xml;  // parsed and checked above
  clientStructure_ = !sxml.empty();
  std::string answer = RunOperation(op, xml, [&]() -> std::string {
    bool committed = false;
    try {
      CheckSession({"Executing Savedata webservice", "-----------------------------",
                    "Received XML : " + TraceableRequest(xml)});
      // The record's steps, from building the form to the commit.
      const auto saveRecord = [&]() -> std::string {
        pugi::xml_node root = XMLDoc->document_element();
        const bool rowIds = std::string(root.attribute("qvp_recid").value()) == "T";
        TNexoDataObj& d = *NexoDataObj;
        d.ServiceName = servicename;
        if (pugi::xml_attribute a = root.attribute("imagefromdb"); a && *a.value())
          d.imagefromdb = BooleanText(a.value());
        xnode = root.child("data");
        const std::string transid = xnode.attribute("transid").value();
        const std::string fullCaption = root.attribute("cap").value();
        // What is written comes from the stored definition: the engine takes
        // the client's copy only when it is that definition.
        d.CreateAndSetDbCall(transid, sxml, nullptr);
        dbCall = d.DbCall.get();
        dbCall->CreateMapObjects();
        dbCall->imagesavetodb = d.imagefromdb;
        dbm->gf.bImageFromDB = d.imagefromdb;
        tcstr = d.CheckForAccess(transid);
        if (tcstr.empty()) tcstr = "d";
        d.CreateActionObj(transid, "tstructs");
        act = d.act.get();
        dbCall->act = act;
        dbCall->XMLData = XMLDoc.get();
        WireEvaluatorHandlers();
        if (dbCall->WorkFlow) dbCall->WorkFlow->TransFullCap = fullCaption;
        if (!d.SaveAllowed()) return SaveDenied();
        Trace("Submitting data to dbcall");
        dbCall->attachments = root.attribute("afiles").value();
        dbCall->ReadAfterSaveRulesAhead();
        // The join of a stored record's rows takes its lock, which holds to
        // the commit: what the save joins, checks and computes is the record
        // as the write before it left it.
        dbm->StartTransaction(dbm->gf.connectionname);
        dbCall->StoreData->TakeFormLock();
        if (pugi::xml_node del = root.child("delrows")) {
          deletedRows.append_copy(del);
          dbCall->StoreData->delrowsnode = deletedRows.document_element();
        }
        d.RemoveDeletedWebRowsFromStoreDate();
        d.SubmitClientValuesToSD();
        d.CreateChangedRowsList();
        // The letter again on the values submitted and, for a saved record,
        // on its stored values: a condition of the user's role may forbid it.
        if (!d.WriteRefusal(*dbCall, TNexoDataObj::TWrite::Save).empty()) {
          dbm->RollBack(dbm->gf.connectionname);
          return SaveDenied();
        }
        Trace("DB Call Validate and save");
        if (rowIds) dbCall->ClearFields = false;
        if (dbCall->Validate) dbCall->Validate->OnWebSave = true;
        dbCall->ValidateData();
        if (dbCall->ErrorStr.empty()) {
          if (SameText(root.attribute("dopegapproval").value(), "t")) {
            dbCall->StoreData->DoPEGApprovalOnSave = true;
            dbCall->StoreData->sPEGTaskID = root.attribute("pegtaskid").value();
          }
          WireStoreHandlers();
          dbCall->SaveData();
        }
        if (!dbCall->ErrorStr.empty()) {
          Trace("DB Call error msg : " + dbCall->ErrorStr);
          throw QvException(dbCall->ErrorStr);
        }
        if (LowerCase(transid) == "qvglo") {
          const std::string failed = UpdateSessionAppVars();
          if (!failed.empty()) throw QvException("Error in Global Variables. " + failed);
        }
        dbm->Commit(dbm->gf.connectionname);
        committed = true;
        Trace("Transaction commited");
        return AfterCommit(split, rowIds, Struct().Caption, root.attribute("qvpapp").value(), printDocs);
      };
      // A deadlock's victim runs once more from its request alone.
      return RunAgainIfDeadlockVictim(dbm->gf, saveRecord, [&](const std::exception& e) {
        if (committed) return false;
        Trace("The save was a deadlock's victim; it runs again: " + std::string(e.what()));
        if (dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
        deletedRows.reset();
        RestartFromRequest(xml);
        return true;
      });
    } catch (const std::exception& e) {
      if (committed) {
        // Only the answer's own building can come here: the record is saved.
        AfterCommitFailure("Answer", e.what());
        return split ? std::string("{\"message\":[{\"msg\":\"Saved\"}]}*$*") + kSaved
                     : std::string("{\"message\":{\"msg\":\"Saved\"},\"result\":{\"save\": \"success\"}}");
      }
      return SaveFailed(e, split);
    }
  });
  try {
    printDocs.reset();
  } catch (...) {
    // Freeing the mail's print runner never changes the answer.
  }
  return answer;
}

void TNexoTStructObj::RestartFromRequest(const std::string& request) {
  XMLDoc = ParseXML(request);
  dbCall = nullptr;
  act = nullptr;
  earlierData_.push_back(NewWorkerData(*this));
  NexoDataObj->FastDataFlag = FastDataFlag;
}

std::string TNexoTStructObj::AfterCommit(bool split, bool rowIds, const std::string& caption,
                                         const std::string& application,
                                         std::unique_ptr<TPrintDocs>& printDocs) {
  ProcessRMQMessages();
  TWorkflowRuntime* wf = dbCall->WorkFlow.get();
  if (dbCall->CallWorkFlowApproval && wf && wf->ToBeSaved) {
    try {
      WorkflowSecondSave(*wf);
    } catch (const std::exception& e) {
      AfterCommitFailure("Workflow save", e.what());
    }
  }
  // The workflow mail goes before the answer is written, so that its
  // failure reaches the client as a message of the saved record.
  if (dbCall->WorkFlowProcessed && wf && wf->chkmailcont) {
    try {
      SendWorkflowMail(*wf, application, printDocs);
    } catch (const std::exception& e) {
      AfterCommitFailure("Workflow mail", e.what());
    }
  }
  TNexoDataObj& d = *NexoDataObj;
  const std::string id = FloatToText(dbCall->LastSavedId);
  const std::string& autogen = dbCall->AutoGenString;
  if (split) {
    std::string text;
    text.reserve(caption.size() + autogen.size() + id.size() + 20);
    text.append(caption).append(" Saved");
    if (!autogen.empty()) text.append(" (").append(autogen).append(")");
    text.append(",recordid=").append(id);
    act->createmsgnode(text);
  } else {
    std::string text = JsonEscaped(caption) + " Saved";
    text += autogen.empty() ? std::string("\"") : ShapeReplyText(JsonEscaped(autogen), "1");
    text += ",\"recordid\":\"" + id;
    act->msgnode += text + ",";
  }
  act->cmdnode = dbCall->cmdnode;
  if (rowIds) AllDCsToJSON();
  std::string result = d.GetJSON();
  if (split) {
    result.append("*$*").append(kSaved);
  } else {
    result = ShapeReplyText(act->msgnode, "2") + "\"result\":{\"save\": \"success\"}}";
    act->msgnode = result;
  }
  Trace("Result : ", result);
  return result;
}

std::string TNexoTStructObj::SaveDenied() {
  Trace("Result : ", TNexoDataObj::kSaveDenied);
  WriteCallRefusal("NexoTStruct", &dbm->gf, servicename, TNexoDataObj::kSaveRefusal,
                   "the letter of the user's roles on form " + dbCall->transid() + " allows no save");
  return std::string(TNexoDataObj::kSaveDenied);
}

std::string TNexoTStructObj::SaveFailed(const std::exception& failure, bool split) {
  const std::string message = failure.what();
  GenerateSessionAppKey = false;
  TValidate* v = dbCall ? dbCall->Validate : nullptr;
  const auto fieldSuffix = [&](std::string text) {
    return v && !v->error_fieldname.empty() ? WithErrorField(text, v->error_fieldname, v->error_row) : text;
  };
  std::string text = message;
  if (dbCall) {
    const std::string engineError = Trim(dbCall->ErrorStr);
    if (!engineError.empty() && engineError != Trim(message)) text = message + "  " + dbCall->ErrorStr;
  }
  if (NexoCommonObj) NexoCommonObj->serviceresult = Utf8Prefix(text, 199);
  // The host's line takes the message without the answer's field member.
  std::string logged = text;
  text = fieldSuffix(text);
  Trace("Error : " + text);
  std::string client = text;
  if (dbm && dbm->Connection) {
    try {
      if (dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
      dbm->gf.execActName = "SaveData";
      if (dbCall) dbm->update_errorlog(dbCall->transid(), text);
    } catch (const std::exception& e) {
      Trace("Error : " + std::string(e.what()));
    }
    dbm->gf.execActName.clear();
    const std::string translated = dbm->ClientTextOfFailure(failure, "SaveData");
    if (!translated.empty()) {
      logged = translated;
      client = fieldSuffix(translated);
    }
  }
  const std::string answer = SaveFailureAnswer(client, split);
  Trace("Result : ", answer);
  // A save answered as failed is a failed call: its line, the login's
  // refusal among them (the password never in it).
  WriteCallFailure("NexoTStruct", dbm ? &dbm->gf : nullptr, servicename, logged);
  return answer;
}

}  // namespace qv
