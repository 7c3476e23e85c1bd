// TQvPEG: the message queue and the delegates that run a task action.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "workflow/uPublishToRMQ.h"
#include "workflow/uQvPEG.h"

namespace qv {

namespace {
// A function-local static is built on first use, so a factory can be installed even while other
// globals are still being initialised. Until SetQvPEGActionsFactory runs it is empty, and the
// delegates below raise QvPEGNotAvailable.
TQvPEGActionsFactory& ActionsFactory() {
  static TQvPEGActionsFactory factory;
  return factory;
}
}  // namespace

void SetQvPEGActionsFactory(TQvPEGActionsFactory factory) { ActionsFactory() = std::move(factory); }


// Gives the publisher this engine's expression evaluator and no parser.
void TQvPEG::SetUpPublisher(TPublishToRMQ& p) {
  p.Parser = nullptr;
  p.SDEvaluateExpr = SDEvaluateExpr;
}

// Copies the task's data and this engine's flags into a new publisher, so that a queued message
// does not depend on later changes to these values. A failure is traced and not passed on: the
// task action goes on without its message.
void TQvPEG::PublishMessageToRMQ(const std::string& TaskId, const std::string& Transid,
                                 const std::string& ProcessName, const std::string& TaskName,
                                 const std::string& KeyField, const std::string& KeyValue,
                                 bool bReminder, bool bEscalation, bool bNotification,
                                 bool bBusinessDate) {
  try {
    auto p = std::make_unique<TPublishToRMQ>(structdef);
    p->bIsPEGV2 = bIsPEGV2;
    SetUpPublisher(*p);
    p->sTaskId = TaskId;
    p->sTransId = Transid;
    p->sProcessName = ProcessName;
    p->sTaskName = TaskName;
    p->sKeyField = KeyField;
    p->sKeyValue = KeyValue;
    p->bRemind = bReminder;
    p->bEscalate = bEscalation;
    p->bNotification = bNotification;
    p->bUseBusinessdateLogic = bBusinessDate;
    p->bScriptJobs = false;
    p->bIsTaskNotification = bIsTaskNotification;
    // With the flag set, the list takes ownership and nothing is sent until PushMessagesToRMQ;
    // without it, the message goes out here.
    if (bAddPublishRMQObjtoList) PublishMsgObjList.push_back(std::move(p));
    else p->PublishMessage();
  } catch (const std::exception& x) {
    Trace(std::string("Error in PublishMessageToRMQ : ") + x.what());
  }
}

// Sends the queued messages in the order they were added. Without bAddPublishRMQObjtoList there is
// nothing to do, as PublishMessageToRMQ has sent each one at once.
void TQvPEG::PushMessagesToRMQ() {
  if (!bAddPublishRMQObjtoList) {
    Trace("PushMessagesToRMQ/Messages processed already while adding tasks.");
    return;
  }
  try {
    // A published message leaves the queue, so that a later push cannot send it again.
    while (!PublishMsgObjList.empty()) {
      // The publisher is moved out before erase, which would otherwise destroy it. If publishing
      // the second of three messages throws, the loop ends: the first is sent, the second is no
      // longer in the list, and the third waits there for another push.
      std::unique_ptr<TPublishToRMQ> p = std::move(PublishMsgObjList.front());
      PublishMsgObjList.erase(PublishMsgObjList.begin());
      Trace("Processing message for task " + p->sTaskName);
      p->PublishMessage();
    }
  } catch (const std::exception& x) {
    Trace(std::string("Error in PushMessagesToRMQ :") + x.what());
  }
}

// Sends a save's payload to the named queue straight away, without going through
// PublishMsgObjList. Errors end in the trace.
void TQvPEG::PushSaveDataToQueue(const std::string& sQueueName, const std::string& sAPIPayload) {
  try {
    TPublishToRMQ p(structdef);
    p.bIsPEGV2 = bIsPEGV2;
    p.Parser = nullptr;
    p.SDEvaluateExpr = SDEvaluateExpr;
    // The two URLs and the queue name are set only when an evaluator is present.
    if (SDEvaluateExpr) {
      // An evaluator that answers with the name itself has no value for it: "QvRMQAPIURL"
      // evaluated to "QvRMQAPIURL" becomes an empty string instead of being used as a URL.
      auto setting = [&](const char* name) {
        const std::string v = Trim(SDEvaluateExpr(name));
        return SameText(v, name) ? std::string() : v;
      };
      p.sRMQ_APIURL = setting("QvRMQAPIURL");
      p.sScripts_APIURL = setting("QvRapidSaveURL");
      p.sNotifyQueueName = sQueueName;
    }
    // The payload stays UTF-8: letters outside ASCII reach the queue as written.
    p.jsonPayloadRequest = std::make_unique<Json>(Json::parse(sAPIPayload));
    p.bScriptJobs = false;
    // Parsing comes first, so a payload on which it throws goes to the catch below and nothing is
    // pushed.
    p.PushMessageToRMQ(sAPIPayload, "0");
  } catch (const std::exception& x) {
    Trace(std::string("Error in PushSaveDataToQueue : ") + x.what());
  }
}

// ---- delegates

void TQvPEG::CallPEGApproveUsingTaskId(const std::string& TaskId) {
  Trace("CallPEGApproveUsingTaskId starts...");
  // The destructor writes the closing trace on each way out, including when the exception is
  // thrown on to the save.
  struct TEnd {
    const TQvPEG& e;
    ~TEnd() { e.Trace("CallPEGApproveUsingTaskId ends."); }
  } end{*this};
  bIsPEGAttached = structdef && structdef->isPegAttached;
  // The approval a save asked for must not be lost silently: its failure fails the save.
  const bool askedBySave = bIsPEGApprovalOnSave && !bautoapproval;
  try {
    // The refusal check also locks the task's process instance when a transaction is open, so the
    // state it has verified still holds when the approval below runs. Auto approvals and direct
    // calls skip it.
    if (askedBySave) {
      const std::string refusal = SavedRecordTaskRefusal(TaskId);
      if (!refusal.empty()) throw QvException(refusal);
    }
    if (!ActionsFactory()) throw QvPEGNotAvailable("CallPEGApproveUsingTaskId");
    // The work is done by a second engine that the factory makes from this one. An auto approval
    // passes no data object; other approvals hand over Object_NexoDataObj.
    std::unique_ptr<TQvPEG> actions = ActionsFactory()(*this, bautoapproval ? nullptr : Object_NexoDataObj);
    actions->CallPEGApproveUsingTaskId(TaskId);
  } catch (const std::exception& x) {
    Trace(std::string("Error in CallPEGApproveUsingTaskId ") + x.what());
    // A bare throw keeps the exception's own type. For calls not asked for by a save, the trace is
    // the only sign of the failure.
    if (askedBySave) throw;
  }
}

// Hands an orphan task to the engine made by the factory. Failures, including a factory that was
// not set, are traced and the caller goes on.
void TQvPEG::DoAutoApprovalForOrphanTasks(const std::string& Transid, const std::string& TaskId,
                                          const std::string& ProcessName, const std::string& TaskName,
                                          const std::string& KeyField, const std::string& KeyValue) {
  try {
    if (!ActionsFactory()) throw QvPEGNotAvailable("DoAutoApprovalForOrphanTasks");
    const std::string keep = TransType;
    TransType = Transid;
    std::unique_ptr<TQvPEG> actions = ActionsFactory()(*this, Object_NexoDataObj);
    TransType = keep;
    actions->DoAutoApprovalForOrphanTasks(Transid, TaskId, ProcessName, TaskName, KeyField, KeyValue);
  } catch (const std::exception& x) {
    Trace(std::string("Error in DoAutoApprovalForOrphanTasks ") + x.what());
  }
}

// Works like the approval delegate but passes no data object and does not rethrow, so a forward
// that fails does not stop the action that led to it.
void TQvPEG::DoAutoForwardForSameUser(const std::string& TaskId) {
  bIsPEGAttached = structdef && structdef->isPegAttached;
  try {
    if (!ActionsFactory()) throw QvPEGNotAvailable("DoAutoForwardForSameUser");
    std::unique_ptr<TQvPEG> actions = ActionsFactory()(*this, nullptr);
    actions->DoAutoForwardForSameUser(TaskId);
  } catch (const std::exception& x) {
    Trace(std::string("Error in DoAutoForwardForSameUser ") + x.what());
  }
}

}  // namespace qv
