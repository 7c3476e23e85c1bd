// The workflow operations of the form service: WorkFlowAction (one approval
// action on a saved record, edited or not, and the action links of workflow
// mails), GetWFButtons (the record's approval bar as JSON) and
// StartWFAction (a save that starts or restarts the record's approval).
//
// WorkFlowAction's action, its save and the second save or map posting are
// one transaction on both paths; only the workflow mail follows the commit,
// and a mail that fails is answered as an error while the action stays.
// A mail-link request (usrname with wfmailauth "f") carries the link's
// encoded payload (the link's "enc" value) in "wfmaillink", which traces
// mask; it is served only when the link verifies under
// the server secret, has not expired, names the request's user, form,
// record, levels and action, and the record's workflow lets its links act
// without a login. The verified link takes the place of the session check.
// A link acts once: at the step of the record's workflow it was issued for.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowMailLink.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

constexpr const char* kLinkRefused = "The workflow mail link is not valid";
constexpr const char* kLinkExpired = "The workflow mail link has expired";
constexpr const char* kLinkUsed = "The workflow mail link has already been used";

std::vector<std::pair<std::string, std::string>> RecordAttributes(const std::string& sessionMessage) {
  return {{"sessionid", sessionMessage},
          {"qvpapp", "qvpapp tag not specified in parameter"},
          {"transid", "transid tag not specified in parameter"},
          {"recordid", "recordid attribute not specified"}};
}

bool IsMailLinkRequest(const std::string& xml) {
  pugi::xml_document doc;
  std::string error;
  if (!LoadXmlWithin(doc, xml, RequestXmlLimits(), error)) return false;
  const pugi::xml_node root = doc.document_element();
  return root.attribute("usrname") && root.attribute("wfmailauth") &&
         LowerCase(root.attribute("wfmailauth").value()) == "f";
}

}  // namespace

void TNexoTStructObj::BuildWorkflowForm(const std::string& transid) {
  TNexoDataObj& d = *NexoDataObj;
  d.CreateAndSetDbCall(transid, "", nullptr);
  dbCall = d.DbCall.get();
  tcstr = d.CheckForAccess(transid);
  d.CreateActionObj("", "tstructs");
  act = d.act.get();
  dbCall->act = act;
}

std::string TNexoTStructObj::WorkflowFailure(const std::string& message, bool rollback) {
  if (!dbm || !dbm->Connection) return message;
  try {
    if (rollback && dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
    const std::string translated = dbm->GetQuvexMsg(message);
    if (!translated.empty()) return translated;
  } catch (const std::exception& e) {
    Trace("Error : " + std::string(e.what()));
  }
  return message;
}

void TNexoTStructObj::VerifyMailLink() {
  pugi::xml_node root = XMLDoc->document_element();
  const TMailLinkCheck check = CheckMailLink(root.attribute("wfmaillink").value(), MailLinkSecret(), Now());
  if (check.verdict == TMailLinkVerdict::Expired) throw QvException(kLinkExpired);
  if (check.verdict != TMailLinkVerdict::Valid) throw QvException(kLinkRefused);
  const TMailLinkValues& v = check.values;
  auto attr = [&](const char* name) { return std::string(root.attribute(name).value()); };
  const bool named = v[0] == dbm->gf.connectionname && v[1] == attr("transid") && v[2] == attr("recordid") &&
                     v[4] == Trim(attr("lno")) && v[5] == Trim(attr("elno")) && v[6] == attr("actname") &&
                     SameText(v[7], attr("wfmailauth")) && v[8] == attr("usrname");
  if (!named) throw QvException(kLinkRefused);
  // The workflow as stored now, not as the link remembers it.
  auto q = dbm->GetXDS();
  q->SetSqlText("select auth from QvWorkFlow where name = :name");
  q->parambyname("name").SetAsString(v[3]);
  q->open();
  if (q->isempty() || LowerCase(Trim(q->Fields(0).AsString())) != "f") throw QvException(kLinkRefused);
  q->close();
  mailLinkWorkflow_ = v[3];
  mailLinkStep_ = v[9];
}

void TNexoTStructObj::CheckMailLinkRecord(const std::string& recordid) {
  const std::string table = Struct().PrimaryTable;
  auto q = dbm->GetXDS();
  q->SetSqlText("select wkid from " + table + " where " + table + "id = :id");
  q->parambyname("id").SetAsNumber(recordid);
  q->open();
  if (q->isempty() || Trim(q->Fields(0).AsString()) != mailLinkWorkflow_) throw QvException(kLinkRefused);
  q->close();
}

void TNexoTStructObj::CheckMailLinkStep(const std::string& recordid) {
  const std::string table = Struct().PrimaryTable;
  const std::string id = IdText(dbm->gf.strtofloatz(recordid));
  // Two uses of one link at once: the second waits here and finds the step passed.
  const std::string sql = "select wkid from " + table + " where " + table + "id = :id";
  const std::string lockSql = RowLockSql(dbm->Connection->DbType, dbm->gf.forupdate, sql);
  auto q = dbm->GetXDS();
  q->SetSqlText(lockSql.empty() ? sql : lockSql);
  q->parambyname("id").SetAsNumber(id);
  q->open();
  q->close();
  if (!MailLinkStepMatches(mailLinkStep_, dbCall->WorkFlow->LinkStep(id, true))) throw QvException(kLinkUsed);
}

void TNexoTStructObj::SendWorkflowMail(TWorkflowRuntime& wf, const std::string& application,
                                       std::unique_ptr<TPrintDocs>& printDocs) {
  printDocs = std::make_unique<TPrintDocs>();
  printDocs->Qvp = QvProvider;
  printDocs->storedata = dbCall->StoreData.get();
  printDocs->parser = dbCall->Parser.get();
  printDocs->validate = dbCall->Validate;
  printDocs->dbCall = dbCall;
  printDocs->Transid = dbCall->transid();
  TPrintDocs* p = printDocs.get();
  wf.OnPrintDocForm = [p](bool printMode, const std::string& type, const std::string& form,
                          const std::string& file) { p->PrintDocForm(printMode, type, form, file); };
  // The mail sender names a file in its own work folder: the PDF goes there.
  wf.OnPrintPDFaws = [p](double id, const std::string& form, const std::string& file) {
    return p->PDFPrintInFolder(id, form, file);
  };
  wf.applname = application;
  wf.SendMailWorkflow();
}

void TNexoTStructObj::WorkflowSecondSave(TWorkflowRuntime& wf) {
  dbCall->StoreData->SetRecid(dbCall->LastSavedId);
  if (TMDMap* map = dbCall->MDMap.get()) {
    if (map->WorkFlow == "approve" || map->WorkFlow == "reject") {
      map->SetInitOld = false;
    } else if (wf.Active) {
      map->WorkFlow.clear();
      map->SetInitOld = true;
    }
  }
  SaveTrans();
}

std::string TNexoTStructObj::WorkFlowAction(const std::string& xml) {
  const bool mailLink = IsMailLinkRequest(xml);
  if (mailLink) ValidateSessionAppKey = false;
  TOperation op;
  op.servicename = "Workflow Action";
  op.required = RecordAttributes("Sessionid not specified in CallWorkFlowAction");
  op.required.insert(op.required.end(), {{"actname", "WorkFlow Action attribute not specified"},
                                         {"lno", "LevelNo. attribute not specified"},
                                         {"elno", "EnblLevelNo. attribute not specified"}});
  op.asXML = true;
  op.completion = "CallWorkFlowAction webservice completed";
  op.decorate = [this](const std::string& message) { return WorkflowFailure(message, true); };
  openConnect = true;
  std::unique_ptr<TPrintDocs> printDocs;
  std::string answer = RunOperation(op, xml, [&]() -> std::string {
    GenerateSessionAppKey = false;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string received = "Received XMl " + TraceableRequest(xml);
    const std::string_view start[] = {"Executing CallWorkFlowAction webservice", received};
    if (mailLink) {
      for (const std::string_view line : start) Trace(line);
      VerifyMailLink();
      dbm->gf.DoDebug.Release();
      NexoCommonObj->OpenMailLinkSession(root.attribute("usrname").value());
    } else {
      CheckSession({start[0], start[1]});
    }
    Trace("Creating DbCall");
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = root.attribute("recordid").value();
    const std::string actname = root.attribute("actname").value();
    const std::string comments = root.attribute("comments").value();
    const int lno = WholeNumber(root.attribute("lno").value());
    const int elno = WholeNumber(root.attribute("elno").value());
    const bool dlgusr = std::string(root.attribute("dlgusr").value()) == "true";
    BuildWorkflowForm(transid);
    TWorkflowRuntime* wf = dbCall->WorkFlow.get();
    if (!wf || !wf->Active) throw QvException("No workflow is attached to " + transid);
    if (mailLink) CheckMailLinkRecord(recordid);
    const double id = dbm->gf.strtofloatz(recordid);
    // An approver acts on a record he may view; the level's role and task
    // give him the action, his letter's save right is asked only where the
    // request's values are saved (the edited path).
    RefuseHiddenRecord(id);
    dbCall->Parser->RegisterVar(RecordIdVar(), 'n', recordid);
    const std::string ptab = Struct().PrimaryTable;
    dbCall->CreateMapObjects();
    WireEvaluatorHandlers();
    TDunmereEVAL& parser = *dbCall->Parser;
    auto saveIntoRuntime = [&] { parser.OnSaveTrans = [wf] { return wf->SaveTrans(); }; };
    auto saveIntoForm = [&] { parser.OnSaveTrans = [this] { return SaveTrans(); }; };
    const std::string& conn = dbm->gf.connectionname;
    // The action writes the record: it reads it under its lock, to the commit.
    dbm->StartTransaction(conn);
    dbCall->StoreData->TakeFormLock();
    dbCall->StoreData->TakeRecordLock(id);
    if (std::string(root.attribute("changed").value()) == "true") {
      dbCall->LoadData(id);
      const std::string refused = SubmitAndValidate();
      if (!refused.empty()) throw QvException(refused);
      if (mailLink) CheckMailLinkStep(recordid);
      saveIntoRuntime();
      wf->SetAction(actname, ptab, transid, recordid, comments, lno, elno, dlgusr);
      if (!wf->ErrString.empty()) throw QvException(wf->ErrString);
      Trace("Workflow status : " + wf->AppStatus);
      saveIntoForm();
      const std::string failed = SaveDataInWFAction();
      if (!failed.empty()) throw QvException(failed);
      // The transaction stays open: a second save or the map posting joins it.
    } else {
      dbCall->StoreData->LoadTrans(id);
      TValidate& v = *dbCall->Validate;
      v.Validation = true;
      v.Loading = false;
      v.FillAndValidate(false);
      if (!v.ErrorStr.empty()) throw QvException(v.ErrorStr);
      if (mailLink) CheckMailLinkStep(recordid);
      saveIntoRuntime();
      wf->SetAction(actname, ptab, transid, recordid, comments, lno, elno, false);
      if (!wf->ErrString.empty()) throw QvException(wf->ErrString);
      saveIntoForm();
      // As a map target: pick values not in their lists are kept.
      v.FromMap = true;
      v.Validation = true;
      v.Loading = false;
    }
    if (wf->ToBeSaved) {
      dbCall->CallFromSaveDataInWFAction = true;
      SaveTrans();
      dbCall->CallFromSaveDataInWFAction = false;
    } else {
      dbCall->ClearFields = false;
      dbCall->WorkFlowProcessed = true;
      dbCall->MapData();
      dbCall->ClearFields = true;
      dbCall->WorkFlowProcessed = false;
    }
    if (!dbCall->ErrorStr.empty()) throw QvException(dbCall->ErrorStr);
    if (dbm->InTransaction()) dbm->Commit(conn);
    ProcessRMQMessages();
    if (wf->chkmailcont) SendWorkflowMail(*wf, root.attribute("qvpapp").value(), printDocs);
    return std::string("done");
  });
  try {
    printDocs.reset();
  } catch (...) {
    // Freeing the mail's print runner never changes the answer.
  }
  return answer;
}

std::string TNexoTStructObj::GetWFButtons(const std::string& xml) {
  TOperation op;
  op.servicename = "Get Workflow Buttons";
  op.required = RecordAttributes("Sessionid not specified in CallWorkFlowAction");
  op.completion = "GetWFButtons webservice completed";
  op.decorate = [this](const std::string& message) { return WorkflowFailure(message, false); };
  openConnect = true;
  return RunOperation(op, xml, [&]() -> std::string {
    CheckSession({"Executing GetWFButtons webservice", "Received XMl " + TraceableRequest(xml)});
    pugi::xml_node root = XMLDoc->document_element();
    Trace("Creating DbCall");
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = root.attribute("recordid").value();
    BuildWorkflowForm(transid);
    const double id = dbm->gf.strtofloatz(recordid);
    RefuseHiddenRecord(id);
    dbCall->Parser->RegisterVar(RecordIdVar(), 'n', recordid);
    if (!dbCall->WorkFlow || !dbCall->EnableApprovalBar(id)) return std::string();
    TNexoDataObj& d = *NexoDataObj;
    d.jsonstr = "$";
    d.CreateWorkflowNode();
    return d.jsonstr;
  });
}

std::string TNexoTStructObj::StartWFAction(const std::string& xml) {
  TOperation op;
  op.servicename = "Workflow Action";
  op.required = RecordAttributes("Sessionid not specified in CallWorkFlowAction");
  op.completion = "StartWFAction webservice completed";
  op.decorate = [this](const std::string& message) { return WorkflowFailure(message, true); };
  openConnect = true;
  return RunOperation(op, xml, [&]() -> std::string {
    GenerateSessionAppKey = false;
    CheckSession({"Executing CallWorkFlowAction webservice"});
    pugi::xml_node root = XMLDoc->document_element();
    Trace("Creating DbCall");
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = root.attribute("recordid").value();
    BuildWorkflowForm(transid);
    const double id = dbm->gf.strtofloatz(recordid);
    RefuseHiddenRecord(id);
    dbCall->Parser->RegisterVar(RecordIdVar(), 'n', recordid);
    dbCall->CreateMapObjects();
    WireEvaluatorHandlers();
    dbCall->Parser->OnSendMail = nullptr;
    // The save reads the record under its lock, to the commit.
    const std::string& conn = dbm->gf.connectionname;
    dbm->StartTransaction(conn);
    dbCall->StoreData->TakeFormLock();
    dbCall->StoreData->TakeRecordLock(id);
    dbCall->LoadData(id);
    const std::string refused = SubmitAndValidate();
    if (!refused.empty()) throw QvException(refused);
    // A save of the record: the letter on the values sent and on those stored.
    if (const std::string refusal = NexoDataObj->WriteRefusal(*dbCall, TNexoDataObj::TWrite::Save);
        !refusal.empty())
      throw QvException(refusal);
    dbCall->SaveData();
    if (!dbCall->ErrorStr.empty()) throw QvException(dbCall->ErrorStr);
    dbm->Commit(conn);
    Trace("Transaction commited");
    ProcessRMQMessages();
    TWorkflowRuntime* wf = dbCall->WorkFlow.get();
    if (dbCall->CallWorkFlowApproval && wf && wf->ToBeSaved) WorkflowSecondSave(*wf);
    return std::string("done");
  });
}

}  // namespace qv
