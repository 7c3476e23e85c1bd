// TQvPEGActions: the object, its wiring into the engine, the action frame's
// plumbing (atomic runs, request members, the acting user's check) and the
// message queue of an action.
#include "processactions/uQvPEGActions.h"

#include "workflow/uQvAmend.h"

#include <pugixml.hpp>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "workflow/uPublishToRMQ.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using peg::Text;

// The base is given no saving store, since an action reads its values from the request and the
// form transaction. Queueing starts off; Atomically turns it on for the length of each unit of
// work.
TQvPEGActions::TQvPEGActions() : TQvPEG(nullptr) {
  bAddPublishRMQObjtoList = false;
  bIsPEGV2 = true;
  // A task action never starts a process: its walks make no make task.
  bIsFirstMake = false;
}

// Members would otherwise go in reverse order of declaration, which destroys ownNexoDataObj before
// WithDbCall. The explicit resets turn that round, so keep them in this order.
TQvPEGActions::~TQvPEGActions() {
  // The script's open record and the form data object go before the rest.
  WithDbCall.reset();
  ownNexoDataObj.reset();
}

void InstallQvPEGActions() {
  SetQvPEGActionsFactory([](TQvPEG& engine, TNexoDataObj* formData) -> std::unique_ptr<TQvPEG> {
    auto a = std::make_unique<TQvPEGActions>();
    // Provider and manager come from the calling engine's form definition, so that definition must
    // be set before the factory runs.
    a->QvProvider = engine.structdef->qvprovider;
    a->dbm = a->QvProvider->dbm;
    a->TransType = engine.TransType;
    a->bIsAmendment = engine.bIsAmendment;
    a->bIsPEGAttached = engine.bIsPEGAttached;
    a->bautoapproval = engine.bautoapproval;
    a->bIsPEGApprovalOnSave = engine.bIsPEGApprovalOnSave;
    a->Object_NexoDataObj = formData;
    // Init reads Object_NexoDataObj, QvProvider and dbm, so it has to follow the assignments
    // above.
    a->Init();
    return a;
  });
}

namespace {
// The constant exists for its initializer: the comma expression registers the factory during
// static initialization and then yields true.
const bool kActionsInstalled = (InstallQvPEGActions(), true);
}  // namespace

void TQvPEGActions::Init() {
  if (Object_NexoDataObj) {
    NexoDataObj = Object_NexoDataObj;
    // A handed-in form data object stays the caller's, and its manager, when it has one, replaces
    // the one set before, so both work through the same manager.
    if (NexoDataObj->dbm) dbm = NexoDataObj->dbm;
    return;
  }
  ownNexoDataObj = std::make_unique<TNexoDataObj>();
  ownNexoDataObj->QvProvider = QvProvider;
  ownNexoDataObj->dbm = dbm;
  // NexoDataObj is a plain pointer in both cases; only ownNexoDataObj owns, and it is filled on
  // this path alone.
  NexoDataObj = ownNexoDataObj.get();
}

TDBManager& TQvPEGActions::Dbm() const {
  if (!dbm) throw QvException("The task action has no database manager.");
  return *dbm;
}
TQvProvider& TQvPEGActions::Provider() const {
  if (!QvProvider) throw QvException("The task action has no provider.");
  return *QvProvider;
}

// ---- values through the action's form transaction

std::string TQvPEGActions::FormValue(const std::string& field) const { return GetValue(field, 1, false); }

// Evaluate leaves its result in the parser's Value, which is read back straight after. Without a
// form transaction the answer is "", which a caller can't tell from an expression that yields an
// empty text.
std::string TQvPEGActions::EvalExpr(const std::string& sExpression) {
  if (!dbCall || !dbCall->Parser) return {};
  dbCall->Parser->Evaluate(sExpression);
  return dbCall->Parser->Value;
}

void TQvPEGActions::RegisterToParser(const std::string& pVarname, const std::string& pVarDType,
                                     const std::string& pVarValue) {
  // With no parser the variable is dropped silently, matching EvalExpr, which then answers ""
  // anyway.
  if (!dbCall || !dbCall->Parser) return;
  dbCall->Parser->RegisterVar(pVarname, VarTypeLetter(pVarDType), pVarValue);
}

void TQvPEGActions::SetUpPublisher(TPublishToRMQ& p) {
  if (!dbCall || !dbCall->Parser)
    throw QvException("the action has no form transaction to read the queue settings from");
  // The publisher borrows the parser and doesn't own it, so the form transaction must still be
  // there whenever the publisher uses it.
  p.Parser = dbCall->Parser.get();
  p.SDEvaluateExpr = nullptr;
  // The publisher outlives the action's form definition.
  p.CallDbm = dbm;
  p.sServiceName = servicename;
}

// ---- frame

std::string TQvPEGActions::Answer(const std::string& status, const std::string& msg) {
  // Building the text through Json escapes quotes and line breaks in msg, so an error text such
  // as: no form "ord" still gives valid JSON.
  Json j = Json::object();
  j["status"] = status;
  j["msg"] = msg;
  return j.dump();
}

void TQvPEGActions::Atomically(const std::function<void()>& work) {
  // The queue length at entry marks where this unit's messages begin. If an outer action has
  // queued 2 and this one adds 2 more before failing, the resize to 2 drops only its own.
  const size_t mark = PublishMsgObjList.size();
  const bool keepQueue = bAddPublishRMQObjtoList;
  bAddPublishRMQObjtoList = true;
  ++actionDepth;
  try {
    TDBManager& d = Dbm();
    // The unit lives inside the try block: an exception leaves before Commit and destroys it
    // uncommitted, and on success it is gone before messages are published below.
    TNestedTransaction unit(d, d.Connection->ConnectionName);
    work();
    unit.Commit();
  } catch (...) {
    --actionDepth;
    bAddPublishRMQObjtoList = keepQueue;
    // The messages of undone work are never sent.
    PublishMsgObjList.resize(mark);
    throw;
  }
  --actionDepth;
  bAddPublishRMQObjtoList = keepQueue;
  // A nested action leaves its messages queued, because the outer one can still fail and must then
  // be able to drop them too.
  if (actionDepth == 0) PushActionMessages();
}

void TQvPEGActions::PushActionMessages() {
  while (!PublishMsgObjList.empty()) {
    // Each message is taken off the list before it is published, so one that raises isn't sent
    // again by a later call. Reading the front anew each time also picks up messages queued
    // meanwhile.
    std::unique_ptr<TPublishToRMQ> p = std::move(PublishMsgObjList.front());
    PublishMsgObjList.erase(PublishMsgObjList.begin());
    Trace("Processing message for task " + p->sTaskName);
    p->PublishMessage();
  }
}

// With {"qvapprove":{"taskid":12,"status":"approved"}}, asking for taskid gives 12 as text and
// status gives approved without quotes. A missing member, a null and an empty string all give "".
std::string TQvPEGActions::Member(const std::string& key, const std::string& name) const {
  if (!JsonObject || !JsonObject->is_object()) return {};
  auto outer = JsonObject->find(key);
  if (outer == JsonObject->end() || !outer->is_object()) return {};
  auto v = outer->find(name);
  if (v == outer->end() || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

void TQvPEGActions::MakeSdef(const std::string& transid) {
  // The form id becomes table names: it must be a plain name of a stored form.
  if (!peg::IsPlainSqlName(transid))
    throw QvException("The form \"" + transid + "\" is not a valid form name.");
  Sdef = std::make_unique<TStructDef>(QvProvider, transid, "", "");
  structdef = Sdef.get();
}

void TQvPEGActions::FreeSdef() {
  // structdef only points into Sdef, so it is cleared first and never refers to a destroyed
  // definition.
  structdef = nullptr;
  Sdef.reset();
}

void TQvPEGActions::CheckTaskForUser(const std::string& taskId, const std::string& transid,
                                     const std::string& keyValue, const std::string& user) {
  std::unique_ptr<TXDS> t = LockedOpenTask(taskId);
  if (t->isempty()) throw QvException("The task " + taskId + " is not an open task.");
  // The form name is compared without regard to case but the key value exactly: "ORD" matches
  // "ord", while key "a1" doesn't match "A1".
  if (!SameText(peg::Col(t.get(), "transid"), transid) || peg::Col(t.get(), "keyvalue") != keyValue)
    throw QvException("The task " + taskId + " does not belong to this record.");
  // TaskRefusal answers the reason as text; an empty text means the user may act.
  const std::string refusal = TaskRefusal(t.get(), user);
  if (!refusal.empty()) throw QvException(refusal);
}

void TQvPEGActions::PushNotificationNew(const std::string& TaskId, const std::string& ProcessName,
                                        const std::string& TaskName, const std::string& Transid,
                                        const std::string& KeyField, const std::string& KeyValue) {
  try {
    PublishMessageToRMQ(TaskId, Transid, ProcessName, TaskName, KeyField, KeyValue, false, false, true,
                        false);
  } catch (const std::exception& x) {
    // A failed notification is only traced, so it doesn't fail the action that asked for it.
    Trace(std::string("NexoPegRestObj/PushNotification/ Error : ") + x.what());
  }
}

// Caption and flag are compared in lower case, so a stored 'T' counts as set. A failed query
// answers false, just like a process without amendments.
bool TQvPEGActions::IsAmendmentProcess(const std::string& ProcessName) {
  try {
    std::unique_ptr<TXDS> x = Query("select amendment from qvpdef_peg_processmaster where " +
                                        Lower("caption") + "=:pn and " + Lower("amendment") + "='t'",
                                    {Text("pn", LowerCase(ProcessName))});
    return !x->isempty();
  } catch (const std::exception& x) {
    Trace(std::string("Error in IsAmendmentProcess ") + x.what());
    return false;
  }
}

void TQvPEGActions::AcceptAmend() {
  Trace("QvPEGActions/AcceptAmend starts...");
  try {
    if (!dbCall || !dbCall->StoreData) {
      Trace("QvPEGActions/AcceptAmend/ StoreDataObject is not assigned.");
      return;
    }
    // The form's own definition, as the store that holds the record has it.
    TQvAmend amend(dbCall->StoreData->structdef);
    dbCall->StoreData->Parser = dbCall->Parser.get();
    amend.StoreData = dbCall->StoreData.get();
    amend.Parser = dbCall->Parser.get();
    amend.NewMaxRows = &dbCall->NewMaxRows;
    // A save that named this task may be the store's own: the accept's
    // save must not approve it again.
    TStoreData& store = *dbCall->StoreData;
    // The destructor puts the flag back on every way out, also when the accept raises, so the
    // outer save goes on with the setting it began with.
    struct TKeep {
      TStoreData& s;
      bool approval;
      ~TKeep() { s.DoPEGApprovalOnSave = approval; }
    } keep{store, store.DoPEGApprovalOnSave};
    store.DoPEGApprovalOnSave = false;
    // The save that approves answers for the record: the accept's own save
    // adds nothing to the reply it is building. Its changes are the
    // server's: the request's changed rows no longer say which rows it writes.
    amend.CallValidateAndSave = [this](bool split) {
      dbCall->CountEveryRowChanged();
      return ValidateAndSaveForm(split, false);
    };
    // The rows the snapshot deletes take their files with them at the commit,
    // as a save's deleted rows do.
    amend.OnRowDeleted = [this](const TStringList& files, double recordId, int frameNo) {
      if (NexoDataObj) NexoDataObj->DeleteQvpFileAttach(files, recordId, frameNo);
    };
    amend.AcceptAmend();
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/AcceptAmend/ Error : ") + x.what());
    // The failure is raised again after the trace, so the caller can't go on as if the amendment
    // had been accepted.
    throw QvException(x.what());
  }
  Trace("QvPEGActions/AcceptAmend ends.");
}

void TQvPEGActions::DiscardAmend() {
  try {
    if (!dbCall || !dbCall->StoreData) {
      Trace("QvPEGActions/DiscardAmend/ StoreDataObject is not assigned.");
      return;
    }
    // The form's own definition, as the store that holds the record has it.
    TQvAmend amend(dbCall->StoreData->structdef);
    // Unlike AcceptAmend, no save or row-deletion callback is wired here; the store and the parser
    // are all that is handed over.
    amend.StoreData = dbCall->StoreData.get();
    amend.Parser = dbCall->Parser.get();
    amend.DiscardAmend();
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/DiscardAmend/ Error : ") + x.what());
    throw QvException(x.what());
  }
}

// ---- lookups

void TQvPEGActions::GetQvPriorTaskData(const std::string& ProcessName, const std::string& FormName) {
  // The acting user becomes the prior user. The initiator is the FromUser of the first task row by
  // PriorIndex, then by time; key values are matched here without regard to case.
  sQvTaskPriorUserName = qvUserName;
  try {
    sQvTaskInitiator = GetFieldDataFromDB(
        "QvActiveTasks", "FromUser",
        Lower("ProcessName") + "=:pn and " + Lower("KeyValue") + "=:kv and " + Lower("Transid") + "=:tr",
        {Text("pn", LowerCase(ProcessName)), Text("kv", LowerCase(sGlobKeyValue)),
         Text("tr", LowerCase(FormName))},
        "PriorIndex, EventDateTime", false);
  } catch (const std::exception& x) {
    Trace(std::string("Error in GetQvPriorTaskData ") + x.what());
  }
}

// Table, Column, Condition and Order are joined into the SQL text as they stand, so callers must
// pass fixed text there and hand values over in Params. Column also has to be the name under which
// the result is read back.
std::string TQvPEGActions::GetFieldDataFromDB(const std::string& Table, const std::string& Column,
                                              const std::string& Condition,
                                              const qv::sql::Params& Params, const std::string& Order,
                                              bool All) {
  std::string result;
  Guard("Error in GetFieldDataFromDB ", [&] {
    std::unique_ptr<TXDS> x =
        Query("select " + Column + " from " + Table + (Condition.empty() ? "" : " where " + Condition) +
                  (Order.empty() ? "" : " order by " + Order),
              Params);
    if (x->isempty()) return;
    if (!All) {
      result = x->fieldbyname(Column).AsString();
      return;
    }
    for (x->first(); !x->eof(); x->next()) {
      const std::string v = x->fieldbyname(Column).AsString();
      // Empty values are skipped before joining, so "a", "" and "b" give "a,b" with no gap.
      if (v.empty()) continue;
      result += (result.empty() ? "" : ",") + v;
    }
  });
  return result;
}

// The rows are fetched and counted, not counted by the database, so Columns matters: two rows
// sharing an item count 2 with "item" but 1 with "distinct item".
int TQvPEGActions::GetDataRowCount(const std::string& Table, const std::string& Columns,
                                   const std::string& Condition, const qv::sql::Params& Params,
                                   const std::string& Order) {
  int count = 0;
  Guard("Error in GetDataRowCount ", [&] {
    std::unique_ptr<TXDS> x =
        Query("select " + Columns + " from " + Table + (Condition.empty() ? "" : " where " + Condition) +
                  (Order.empty() ? "" : " order by " + Order),
              Params);
    count = x->RecordCount();
  });
  return count;
}

}  // namespace qv
