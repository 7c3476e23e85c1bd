// RemoteDoAction: one named action of a form or a report run for a client
// on the rows it sent, inside one database transaction that is committed
// after the answer is built and rolled back on any failure. The runs on a
// report's rows are in uNexoActionObj_Rows.cpp.
//
// A failure after the answer was built (a failed commit, say) never answers
// that answer: what was rolled back answers the error form with its retry
// or save-failure marker, so no client reads a save as done that was undone.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "formdata/uCopyTrans.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uSecrets.h"
#include "foundation/uWatchedStat.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"
#include "services/action/uActionJSON.h"
#include "services/action/uNexoActionObj.h"
#include "services/action/uParsedDefinitions.h"
#include "services/form/uDeadlockRerun.h"
#include "services/form/uWorkerProject.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "expression/uVarTypeLetter.h"

namespace qv {

namespace {

// The request root's attributes the run reads, found in one walk of them
// rather than a search of them all for each: the first of a name counts, as
// a search finds it, and an absent one is "".
struct TRootAttributes {
  const char *imagefromdb = nullptr, *qvp_recid = nullptr, *stype = nullptr, *sname = nullptr,
             *file = nullptr, *recordid = nullptr, *actname = nullptr, *dsignstatus = nullptr,
             *afiles = nullptr, *dopegapproval = nullptr, *pegtaskid = nullptr, *ispegedit = nullptr,
             *clientip = nullptr, *fno = nullptr, *actrow = nullptr, *timeout = nullptr;
};

TRootAttributes RootAttributes(pugi::xml_node root) {
  TRootAttributes a;
  for (pugi::xml_attribute at = root.first_attribute(); at; at = at.next_attribute()) {
    const char* name = at.name();
    const auto is = [name](const char* wanted) { return std::strcmp(name, wanted) == 0; };
    const char** slot = nullptr;
    switch (name[0]) {
      case 'i': slot = is("imagefromdb") ? &a.imagefromdb : is("ispegedit") ? &a.ispegedit : nullptr; break;
      case 'q': slot = is("qvp_recid") ? &a.qvp_recid : nullptr; break;
      case 's': slot = is("stype") ? &a.stype : is("sname") ? &a.sname : nullptr; break;
      case '_': slot = is("__file") ? &a.file : nullptr; break;
      case 'r': slot = is("recordid") ? &a.recordid : nullptr; break;
      case 'a': slot = is("actname")  ? &a.actname
                       : is("afiles") ? &a.afiles
                       : is("actrow") ? &a.actrow
                                      : nullptr;
        break;
      case 'c': slot = is("clientip") ? &a.clientip : nullptr; break;
      case 'f': slot = is("fno") ? &a.fno : nullptr; break;
      case 't': slot = is("timeout") ? &a.timeout : nullptr; break;
      case 'd': slot = is("dsignstatus") ? &a.dsignstatus : is("dopegapproval") ? &a.dopegapproval : nullptr; break;
      case 'p': slot = is("pegtaskid") ? &a.pegtaskid : nullptr; break;
      default: break;
    }
    if (slot && !*slot) *slot = at.value();
  }
  for (const char** v : {&a.imagefromdb, &a.qvp_recid, &a.stype, &a.sname, &a.file, &a.recordid, &a.actname,
                         &a.dsignstatus, &a.afiles, &a.dopegapproval, &a.pegtaskid, &a.ispegedit, &a.clientip, &a.fno,
                         &a.actrow, &a.timeout})
    if (!*v) *v = "";
  return a;
}

}  // namespace

struct TNexoActionObj::TRemoteCall {
  std::string sxml;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int fno = 0, actrow = 0;
  std::string clientip;
  std::string stype, sname, actname, file, recordid, dsignstatus;
  // The request root's attributes, read at the run's start: texts of the
  // request document, which a run again from the request reads anew.
  TRootAttributes sent;
  bool sentRead = false;
  // The structure in use: its root and actions node.
  std::shared_ptr<const pugi::xml_document> structure;
  bool storedRead = false;  // structure is the form's stored definition, read by this call
  pugi::xml_node sroot, actions, varlist;
  bool reportWithForm = false;
  bool rowRefresh = false;
  // Owns the deep copy of the request's deleted rows that the store reads.
  pugi::xml_document delrows;
  // The commit was under way: a failure now means the work was taken back.
  bool committing = false;
  bool committed = false;
  bool failed = false;
  std::string failure;
};

namespace {

// The whole number of a request attribute's text; 0 when it is none.
int WholeNumberOr0(const char* text) {
  int value = 0;
  return TryTextToInt(Trim(text), value) ? value : 0;
}

// "true" or "false" in any case, or a number (0 false); anything else fails.
bool BooleanText(const std::string& text) {
  if (SameText(text, "true")) return true;
  if (SameText(text, "false")) return false;
  double number = 0;
  if (TryTextToFloat(Trim(text), number)) return number != 0;
  throw QvException("'" + text + "' is not a valid boolean value");
}

// The messages whose failures a client should simply try again.
bool RetryMessage(const std::string& lower) {
  for (const char* m : {"access violation", "unexpected server response", "assertion failure",
                        "invalid parameters specified", "invalid pointer operation", "invalid source array"})
    if (lower.find(m) != std::string::npos) return true;
  return false;
}

constexpr const char* kFormKind = "tstructs";
constexpr const char* kReportKind = "iviews";
constexpr const char* kDone = "{\"msg\":\"done\"}";
constexpr const char* kRetry = "{\"result\":[{\"action\": \"retry\"}]}";
constexpr const char* kSaveFailure = "{\"result\":[{\"save\": \"failure\"}]}";
constexpr const char* kSaveSuccess = "{\"result\":[{\"save\": \"success\"}]}";

}  // namespace

bool TNexoActionObj::SavesTheRecord(pugi::xml_node action) {
  for (const pugi::xpath_node& task : action.select_nodes(".//*[@task]"))
    if (LowerCase(task.node().attribute("task").value()) == "save") return true;
  return false;
}

pugi::xml_node TNexoActionObj::FindActionNode(const std::string& name, pugi::xml_node actions) {
  if (!actions || name.empty()) return {};
  for (pugi::xml_node n = actions.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && SameText(n.name(), name)) return n;
  return {};
}

void TNexoActionObj::ExecuteAction(const std::string& name, pugi::xml_node actions) {
  act->root = FindActionNode(name, actions);
  if (!act->root) {
    act->createmsgnode("Action not find to execute");
    // The structure has no such action: the same call cannot pass.
    act->ValidationErrorInAction = true;
    throw QvException("Action not find to execute");
  }
  WireCallEvents();
  // The columns a publication of this request may drop with their values.
  act->DropColumns = XMLDoc->document_element().attribute("dropcolumns").value();
  act->Execute();
}

void TNexoActionObj::RegisterActiveRow(int frameNo, int rowNo) { NexoDataObj->RegisterActiveRowVars(frameNo, rowNo); }

void TNexoActionObj::RegisterParams(pugi::xml_document& request, pugi::xml_node sroot, TEVAL& engine) {
  Trace("Registering Params ");
  pugi::xml_node params = request.document_element().child("params");
  if (!params) return;
  for (pugi::xml_node p = params.first_child(); p; p = p.next_sibling()) {
    if (p.type() != pugi::node_element) continue;
    const std::string name = p.name();
    std::string type = "c";
    for (pugi::xml_node d = sroot.first_child(); d; d = d.next_sibling())
      if (std::string(d.attribute("cat").value()) == "params" && d.child("a0").text().get() == name) {
        type = d.child("a4").text().get();
        break;
      }
    const std::string value = p.text().get();
    Trace("PName :" + name);
    Trace("PValue :" + value);
    engine.RegisterRequestVar(name, VarTypeLetter(type), value);
  }
}

void TNexoActionObj::CopyTransAndSave(const std::string& formId, double recordId, const std::string& fieldSettings) {
  try {
    TCopyTransRules rules;
    rules.renumber = rules.registerDetails = rules.trimDetails = rules.savepoint = true;
    qv::CopyTransAndSave(*dbm, *QvProvider, *NexoDataObj, formId, recordId, fieldSettings,
                         act ? act->CoreParser.Get() : nullptr, rules);
  } catch (const std::exception& e) {
    Trace("Error in CopyTransAndSave procedure. " + std::string(e.what()));
    throw QvException(e.what());
  }
}

void TNexoActionObj::ActionJSON() {
  if (!dbCall) return;
  WriteFormActionJSON(*dbCall, *NexoDataObj, SendRecIdsToClient, dbm->gf.DoDebug);
}

std::string TNexoActionObj::ActionJSONforIviews(pugi::xml_node rows) {
  return WriteRowRefreshJSON(rows, rowValuesAfterRun, dbm->gf.DoDebug);
}

void TNexoActionObj::PushResultToRedis(const std::string& answer) {
  pugi::xml_node root = XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
  std::string status = "Connection successful.";
  try {
    const bool named = root.attribute("redisserver");
    // The project the call names (qvpapp), which the client knows; the
    // connection's database user is the server's.
    const std::string key =
        TGeneralFunctions::NotifyKey(connection ? connection->ConnectionName : "", dbm->gf.username, Now());
    // Without a server named, the entry the session cache uses: hosts on
    // several machines then answer into the Redis they share.
    const std::string shared = named || !NexoCommonObj ? "" : Trim(NexoCommonObj->ServerSetting("sessioncache"));
    if (!shared.empty()) {
      Trace("Redis server : the session cache's entry " + shared);
      Trace("Redis key : " + key);
      dbm->gf.SetValuesToRedisConn(shared, key, answer);
      Trace("Redis connection : " + status);
      return;
    }
    const std::string host = named ? Trim(root.attribute("redisserver").value()) : std::string("localhost");
    Trace("Redis server : " + host);
    int port = 6379;
    if (int p = 0; root.attribute("redisportno") && TryTextToInt(Trim(root.attribute("redisportno").value()), p))
      port = p;
    Trace("Redis portno : " + std::to_string(port));
    // The server and its password are the server's own: a named server must
    // be one of redisconns.xml, the local machine takes its entry's password
    // when it has one; the request's redispwd is never used.
    std::string pwd;
    if (named) pwd = dbm->gf.ConfiguredRedisPassword(host, port);
    else dbm->gf.FindConfiguredRedis(host, port, pwd);
    Trace("Redis key : " + key);
    Trace("Redis value : " + answer);
    dbm->gf.SetValuesToRedis(host + ":" + std::to_string(port), key, answer, pwd, 0);
  } catch (const std::exception& e) {
    status = e.what();
  }
  Trace("Redis connection : " + status);
}

void TNexoActionObj::WireFormEvents(bool formRun) {
  TDbCall& e = *dbCall;
  TDunmereEVAL& p = *e.Parser;
  p.OnInitGrid = [&e](int frame) { e.InitGrid(frame); };
  p.OnDoFillGrid = [&e](const std::string& name) { e.DoFillgrid(name); };
  p.OnCopyTrans = [&e](double id) { e.CopyTrans(id); };
  p.OnNewTrans = [&e] { e.NewTrans(); };
  p.OnRefreshField = [&e](const std::string& name, int row) { return e.Validate->RefreshField(name, row); };
  if (formRun)
    p.OnCopyTransAndSave = [this](const std::string& t, double id, const std::string& f) { CopyTransAndSave(t, id, f); };
}

void TNexoActionObj::WireCallEvents() {
  TNexoDataObj& d = *NexoDataObj;
  // Every run of the call, with a form or without: a printed document goes
  // out for signature, and a script's loadandsave saves its record.
  act->OnUpdateDigiSign = [&d](const std::string& t, const std::string& p, const std::string& f) {
    return d.UpdateDigiSign(t, p, f);
  };
  if (act->CoreParser)
    act->CoreParser->OnLoadAndSave = [&d](const std::string& t, const std::string& id) { return d.LoadAndSave(t, id); };
}

void TNexoActionObj::RunWithoutRows(TRemoteCall& c, bool withParams) {
  if (c.varlist) Trace("Creating Parser ");
  Trace("Calling action in docoreaction");
  auto engine = std::make_unique<TDunmereEVAL>(QvProvider);
  engine->RegisterOutsideVar("__file", 'c', c.file);
  if (withParams) RegisterParams(*XMLDoc, c.sroot, *engine);
  act->CoreParser->Assign(engine.get());
  // A delete or cancel task acts on the record the request names.
  act->RecId = c.recordid;
  ExecuteAction(c.actname, c.actions);
}

bool TNexoActionObj::RunFormAction(TRemoteCall& c) {
  TNexoDataObj& d = *NexoDataObj;
  TGeneralFunctions& g = dbm->gf;
  pugi::xml_node root = XMLDoc->document_element();
  if (c.sname.empty()) throw QvException("Structure Name not defined for this action");
  Trace("Creating DbCall");
  // The stored definition this call read already serves the engine too; the
  // engine copies it only if it builds the form from it.
  d.CreateAndSetDbCallWithStored(c.sname, c.sxml, c.storedRead ? c.structure : nullptr);
  dbCall = d.DbCall.get();
  act = d.act.get();
  act->SetParser(dbCall->Parser.get());
  dbCall->DoFillRefresh = true;
  dbCall->imagesavetodb = d.imagefromdb;
  if (g.WebAppConXML) dbCall->act = act;
  act->MainValidate = dbCall->Validate;
  dbCall->Parser->RegisterOutsideVar("__file", 'c', c.file);
  dbCall->attachments = c.sent.afiles;

  // Report-template output: the server's "FastPrintFiles", wherever the
  // request says its scripts lie.
  const std::string printPath = JoinPath(g.exepath, "FastPrintFiles");
  FolderMade(printPath, &NexoCommonObj->StatRound());
  g.FrPrintPath = printPath + "/";
  if (!c.clientip.empty()) g.ClientIP = c.clientip;

  if (c.reportWithForm) return RunOnRows(c.actname, c.file, c.fno, c.actrow, c.actions, c.varlist, c.sroot);

  TStoreData& store = *dbCall->StoreData;
  const pugi::xml_node action = FindActionNode(c.actname, c.actions);
  if (pugi::xml_node del = root.child("delrows")) {
    c.delrows.reset();
    store.delrowsnode = c.delrows.append_copy(del);
  }
  try {
    d.RemoveDeletedWebRowsFromStoreDate();
    d.SubmitClientValuesToSD();
    // An action that saves a stored record takes its lock where the join
    // reads the record, and holds it to the action's commit.
    if (store.LastSavedRecordId > 0 && !dbm->InTransaction() && SavesTheRecord(action))
      dbm->StartTransaction(connection->ConnectionName);
    d.CreateChangedRowsList();
  } catch (const sql::SqlError&) {
    throw;
  } catch (const QvException&) {
    // The request's rows or record refused: the same call would be refused again.
    act->ValidationErrorInAction = true;
    throw;
  }

  if (action && std::string(action.attribute("validate").value()) == "yes") {
    if (LowerCase(action.attribute("tasks").value()).find("import") != std::string::npos) {
      act->ValidateBeforeImpFlag = true;
    } else {
      Trace("Validating before execution...");
      if (!dbCall->Validate->FillAndValidate(true)) throw QvException(dbCall->Validate->ErrorStr);
    }
  }
  act->RecId = c.recordid;
  store.DoPEGApprovalOnSave = SameText(c.sent.dopegapproval, "t");
  if (store.DoPEGApprovalOnSave) store.sPEGTaskID = c.sent.pegtaskid;
  store.IsPegEdit = SameText(c.sent.ispegedit, "true");
  store.SDEvaluateExpr = [this](const std::string& x) { return SDEvaluateExpr(x); };
  store.SDRegVarToParser = [this](const std::string& n, const std::string& t, const std::string& v) {
    SDRegVarToParser(n, t, v);
  };
  store.Object_NexoDataObj = &d;
  store.ParserObject = dbCall->Parser.get();
  act->StoreData = &store;
  if (c.fno > 0 && c.actrow > 0) RegisterActiveRow(c.fno, c.actrow);

  Trace("Calling action in docoreaction");
  if (Traced()) Trace("Finding and executing action node :" + c.actname);
  act->CoreParser->RegisterOutsideVar("__file", 'c', c.file);
  act->CoreParser->SetStoreData(&store);
  WireFormEvents(true);
  act->tmpxml = XMLDoc.get();
  ExecuteAction(c.actname, c.actions);
  return false;
}

void TNexoActionObj::RemoteWork(TRemoteCall& c, std::string& answer) {
  TNexoDataObj& d = *NexoDataObj;
  TGeneralFunctions& g = dbm->gf;
  pugi::xml_node root = XMLDoc->document_element();
  // A run again from the request has a fresh call, its attributes unread.
  if (!c.sentRead) c.sent = RootAttributes(root);
  c.sentRead = true;
  const TRootAttributes& sent = c.sent;
  d.ChangeDCCap = true;
  if (const std::string image = sent.imagefromdb; !image.empty())
    d.imagefromdb = BooleanText(image);
  SendRecIdsToClient = std::string_view(sent.qvp_recid) == "T";
  // Secrets the request or the structure carry (redispwd, a connection
  // entry's pwd) stay out of the trace.
  if (dbm->gf.DoDebug.Active()) {
    Trace("Received XML " + MaskedXmlText(root));
    Trace("Received SXML " + MaskSecrets(c.sxml));
  }
  c.stype = sent.stype;
  c.sname = sent.sname;
  NexoCommonObj->MakeInUserRoles();
  c.file = sent.file;
  c.recordid = sent.recordid;
  c.actname = sent.actname;
  g.actionName = LowerCase(c.actname);
  c.dsignstatus = sent.dsignstatus;
  // Only a form's or a report's action runs. Any other kind is no table of
  // definitions: it reaches neither the provider nor any SQL.
  if (c.stype != kFormKind && c.stype != kReportKind) {
    Trace("No action for structure type " + c.stype);
    answer = kDone;
    Trace("Result : ", answer);
    return;
  }

  // Nothing of a form or report runs for a user whose roles do not reach it.
  d.CheckStructureReach(c.stype, c.sname);

  // What runs is the server's: the client's copy only where the server
  // allows client definitions.
  std::shared_ptr<pugi::xml_document> client = c.sxml.empty() ? nullptr : ParseXML(c.sxml);
  if (client && g.AllowClientDefinitions) {
    c.structure = client;
  } else {
    // The row is read each call; its parse is shared by the calls of the same bytes.
    const std::string kind = c.stype == kFormKind ? kFormKind : kReportKind;
    const std::string stored = QvProvider->ReadStoredDefinition(kind, c.sname, "");
    c.structure = parsed_definitions::Of(kind, stored, [&] { return QvProvider->ParseStoredDefinition(kind, stored); });
    c.storedRead = c.stype == kFormKind;
  }
  c.sroot = c.structure->document_element();
  c.actions = c.sroot.child("actions");

  if (c.stype == "iviews") {
    for (pugi::xml_node n = c.sroot.first_child(); n; n = n.next_sibling()) {
      if (std::string(n.attribute("cat").value()) != "iview") continue;
      const std::string form = Trim(n.child("a3").text().get());
      ptable = n.child("a3").attribute("ptable").value();
      Trace("Load Struct Name : " + form);
      if (!form.empty()) {
        c.reportWithForm = true;
        c.stype = "tstructs";
        c.sname = form;
      }
      break;
    }
  }

  c.varlist = root.child("varlist");
  // The rows of a report on a form are that form's records, which the
  // report's grant does not reach.
  if (c.reportWithForm && c.varlist.first_child()) d.CheckStructureReach(kFormKind, c.sname);

  d.CreateActionObj(c.sname, c.stype);
  act = d.act.get();
  act->AssignIviewProps = nullptr;
  act->DSignStatus = c.dsignstatus;

  if (!c.varlist) RunWithoutRows(c, false);
  else if (!c.varlist.first_child()) RunWithoutRows(c, true);
  else if (c.stype == "tstructs") c.rowRefresh = RunFormAction(c);
  else if (c.stype == "iviews") c.rowRefresh = RunOnRows(c.actname, c.file, c.fno, c.actrow, c.actions, c.varlist, c.sroot);

  const std::string bulk = act->CoreParser ? act->CoreParser->BulkFileOutput : std::string();
  if (!bulk.empty()) {
    if (bulk.substr(0, 5) == "error") throw QvException(bulk.substr(5));
    act->createcmdnode("openfile", std::filesystem::path(bulk).filename().string());
    act->cmdnode += "},";
  }
  if (c.stype == "tstructs" && !c.reportWithForm) ActionJSON();
  answer = d.GetJSON();
  if (c.rowRefresh) {
    const std::string rows = ActionJSONforIviews(c.varlist);
    if (!rows.empty()) answer += "*$*" + rows;
  }
  if (act->SavedFromAction) answer += std::string("*$*") + kSaveSuccess;
  std::string sign;
  if (!act->DSignResult.empty()) sign = "{\"dsignresult\":[" + act->DSignResult + "]}";
  else if (!act->DSignMsg.empty()) sign = "{\"dsignmsg\":{\"msg\":\"" + act->DSignMsg + "\"}}";
  if (!sign.empty()) answer += (answer.empty() ? "" : "*$*") + sign;
  if (answer.empty()) answer = kDone;
  Trace("Result : ", answer);
  if (dbm->InTransaction()) {
    c.committing = true;
    dbm->Commit(connection->ConnectionName);
    c.committing = false;
    c.committed = true;
    Trace("Transaction commited for save task");
    ProcessRMQMessages();
  }
  Trace("Action Execution over successfully");
}

void TNexoActionObj::RestartFromRequest(const std::string& request, TRemoteCall& c) {
  XMLDoc = ParseXML(request);
  dbCall = nullptr;
  act = nullptr;
  // What the request's attributes set before the first attempt stays.
  TRemoteCall fresh;
  fresh.sxml = c.sxml;
  fresh.start = c.start;
  fresh.clientip = c.clientip;
  fresh.fno = c.fno;
  fresh.actrow = c.actrow;
  c.delrows.reset();
  c = std::move(fresh);
  if (NexoDataObj && NexoDataObj->act) NexoDataObj->act->GiveBackParser();
  earlierData_.push_back(NewWorkerData(*this));
}

void TNexoActionObj::RemoteFailure(TRemoteCall& c, const std::string& message, std::string& answer) {
  c.failed = true;
  c.failure = message;
  const std::string lower = LowerCase(message);
  bool rolledBack = c.committing;
  if (dbm && dbm->InTransaction()) {
    Trace("Exception in RemoteAction");
    Trace("uNexoActionObj\\RemoteDoAction\\Exception " + message);
    Trace("uNexoActionObj\\RemoteDoAction\\ RollBack ");
    try {
      dbm->RollBack(connection ? connection->ConnectionName : dbm->gf.connectionname);
    } catch (const std::exception& e) {
      Trace(std::string("Rollback failed : ") + e.what());
    }
    rolledBack = true;
  }
  if (act && dbm) dbm->update_errorlog("Action Call", dbCall ? dbCall->ErrorStr : std::string());
  if (answer.empty() || rolledBack || (act && act->exportfp3)) answer = FormatError(message, false);
  if (RetryMessage(lower) || (act && !act->ValidationErrorInAction))
    answer = std::string(kRetry) + "*$*" + answer;
  else if (act && act->errorinactionsave)
    answer += std::string("*$*") + kSaveFailure;
  if (QvProvider) {
    try {
      QvProvider->DeleteFromTransCheck();
    } catch (const std::exception& e) {
      Trace(std::string("Releasing the call's open records failed : ") + e.what());
    }
  }
  if (dbm) {
    Trace("Result : ", answer);
    if (act && act->ValidationErrorInAction) {
      dbm->gf.Db_Conn_Lost = false;
    } else {
      dbm->gf.Db_Conn_Lost = true;
      Trace(dbm->gf.GetVersion(TGeneralFunctions::GetRealExeName()));
    }
  }
}

void TNexoActionObj::RemoteEnd(TRemoteCall& c, const std::string& answer) {
  if (dbm && c.failed) Trace("Final Error Message : " + LowerCase(c.failure));
  const double elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - c.start).count() /
      1000.0;
  if (Traced()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", elapsed);
    Trace("Time Used : " + std::string(text) + " secs");
  }
  if (timeout_ > 0 && elapsed > timeout_) {
    GenerateSessionAppKey = false;
    if (dbm) PushResultToRedis(answer);
  }
}

std::string TNexoActionObj::RemoteDoAction(const std::string& S, const std::string& sxml) {
  TRemoteCall c;
  c.sxml = sxml;
  TOperation op = Frame("RemoteDoAction");
  op.readAttributes = [this, &c](pugi::xml_node root) {
    c.sent = RootAttributes(root);
    c.sentRead = true;
    c.clientip = c.sent.clientip;
    c.fno = WholeNumberOr0(c.sent.fno);
    c.actrow = WholeNumberOr0(c.sent.actrow);
    timeout_ = WholeNumberOr0(c.sent.timeout);
  };
  // A form's action runs on the form's stored definition, read first.
  op.readFirst = [&sxml, &c](pugi::xml_node) {
    return std::string_view(c.sent.stype) == kFormKind ? TFormReadAhead{c.sent.sname, !sxml.empty()}
                                                        : TFormReadAhead{};
  };
  op.onFailure = [this, &c](const std::string& message, std::string& answer) { RemoteFailure(c, message, answer); };
  op.beforeClose = [this, &c](std::string& answer) { RemoteEnd(c, answer); };
  return RunOperation(op, S, [this, &c, &S](std::string& answer) {
    // A deadlock's victim runs once more from its first task and its request
    // alone, as a save does.
    RunAgainIfDeadlockVictim(
        dbm->gf, [&] { RemoteWork(c, answer); },
        [&](const std::exception& e) {
          if (c.committed) return false;
          Trace("The action was a deadlock's victim; it runs again: " + std::string(e.what()));
          if (dbm->InTransaction()) dbm->RollBack(connection->ConnectionName);
          answer.clear();
          RestartFromRequest(S, c);
          return true;
        });
  });
}

}  // namespace qv
