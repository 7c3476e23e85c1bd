// TQvPEGActions: one task action of the approval-process engine, from its
// JSON request to its answer: approve, reject, check, skip, the engine's
// automatic steps (approval by task id, orphan approval, same-user forward),
// bulk approval, send and transfer, forward by task id and withdrawal. What
// the user entered at a task is saved into the task's record through the
// form's own transaction engine and the call's form data object (the
// form-save bridge), with the form's script handlers wired.
//
// It derives from the engine TQvPEG to share its lookups, text rules and
// parallel-task checks; the writers, task creation and task parameters have
// their action-side forms here, reading the request and the action's form
// transaction instead of the saving store, and the engine's rule walk and
// next-task walk run with the action side's steps.
//
// Every action writes under a savepoint of the open transaction (or in a
// transaction of its own when none is open), so a failure leaves nothing
// half done; its messages are published only when it succeeded, and sent
// only once the transaction they belong to has committed.
//
// One object serves the actions of one call, on its thread; not copyable.
#pragma once

#include <memory>
#include <string>

#include "base/uJson.h"
#include "workflow/uQvPEG.h"

namespace pugi {
class xml_document;
}

namespace qv {

class TDbCall;
class TDBManager;
class TNexoDataObj;
class TQvProvider;

class TQvPEGActions : public TQvPEG {
 public:
  // An empty request, an empty message list, prior index "0", version-2
  // definitions; everything else empty or off.
  TQvPEGActions();
  ~TQvPEGActions() override;

  // Wires the form data object: the handed-in one (its manager becomes dbm)
  // or a new one of its own on QvProvider and dbm. Set dbm, QvProvider,
  // Object_NexoDataObj, TransType and the flags first.
  void Init();

  // ---- The task actions. Each answers its success text
  // {"status":"success","msg":"<action> completed successfully."} and raises
  // QvException with the failure text otherwise; nothing of a failed action
  // stays written. The acting user ("username") must be the task's
  // addressee (or hold its role); the task must be open and of the named
  // record.
  std::string QvApprove(const Json& JSONObj);
  std::string QvReject(const Json& JSONObj);
  std::string QvCheck(const Json& JSONObj);
  std::string QvSkip(const Json& JSONObj);

  // ---- Forward, return and recall. Each answers {"status":"success",
  // "msg":"<action> completed successfully."} or its refusal object for an
  // incomplete request, and a null value when the action failed after the
  // request was accepted; nothing of a failed action stays written, and
  // none raises. A forward or return that finds no task to open fails.
  Json QvForward(const Json& JSONObj);
  Json QvReturn(const Json& JSONObj);
  Json QvRecall(const Json& JSONObj);
  // Their lookups (see uQvPEGActions_Return.cpp).
  std::unique_ptr<TXDS> GetNextTaskForQvForward(const std::string& Task, const std::string& Process,
                                                const std::string& Transid);
  void GetPriorTask(const std::string& TaskId, const std::string& Task, const std::string& Process,
                    const std::string& Transid, const std::string& ReturnTo);
  std::unique_ptr<TXDS> GetNextTaskForQvReturn_New(const std::string& Process, const std::string& Transid,
                                                   const std::string& KeyValue);
  std::unique_ptr<TXDS> GetAnyLevelTaskForQvReturn(const std::string& Process, const std::string& ReturnLevelTask,
                                                   const std::string& KeyValue);
  std::unique_ptr<TXDS> GetNextTaskForQvReturnToPriorIndex(const std::string& Process, const std::string& PriorTask,
                                                           const std::string& PriorIndex,
                                                           const std::string& KeyValue);

  // ---- Automatic, bulk and transfer actions
  void CallPEGApproveUsingTaskId(const std::string& pTaskId) override;
  void DoAutoApprovalForOrphanTasks(const std::string& pTransid, const std::string& pTaskId,
                                    const std::string& pProcessName, const std::string& pTaskName,
                                    const std::string& pKeyField, const std::string& pKeyValue) override;
  void DoAutoForwardForSameUser(const std::string& pTaskId) override;
  // Closes the task "forwarded" and gives copies to the actors by the flag's
  // rule; answers {"status":"success","msg":"Forwarded successfully."}.
  std::string ForwardPEGTask(const std::string& pTaskId, int pPEGActionFlagValue,
                             const std::string& pEscalateToActor);
  // Saves the entered values and transfers the task to "sendtouser".
  std::string QvSend(const Json& pJSONObject);
  // Approves each listed task addressed to "username", each on its own; the
  // first failure stops the walk and is raised.
  void DoBulkQvApprove(const Json* pJSONObject);
  // Closes every open task of the task's record with "status"; only the
  // process's initiator may. Answers "" when the task id names no task.
  std::string QvWithdraw(const Json* pJSONObject);
  // True when the process keeps amendments. Never raises.
  bool IsAmendmentProcess(const std::string& ProcessName);
  // The amendment store's acceptance and discarding come with the amendment
  // store; they raise QvPEGNotAvailable until then.
  void AcceptAmend();
  void DiscardAmend();

  // ---- Lookups
  void GetQvPriorTaskData(const std::string& ProcessName, const std::string& FormName);
  // The column's value in the first row (or, with `all`, the non-empty values
  // of all rows joined by ","); the condition's ":name" parameters are bound.
  std::string GetFieldDataFromDB(const std::string& Table, const std::string& Column,
                                 const std::string& Condition, const qv::sql::Params& Params,
                                 const std::string& Order, bool All);
  int GetDataRowCount(const std::string& Table, const std::string& Columns,
                      const std::string& Condition, const qv::sql::Params& Params,
                      const std::string& Order);

  // ---- The bridge's text helpers (public for their tests)
  static std::string UnescapeValue(const std::string& text);
  static std::string FormatJSONPart(const std::string& text, const std::string& mode);
  static std::string MergeJSONFragments(const std::string& text);

  // ---- Set by the creator
  TDBManager* dbm = nullptr;
  TQvProvider* QvProvider = nullptr;
  TNexoDataObj* NexoDataObj = nullptr;
  bool bIsFinalApproval = false;
  bool bIsPEGRemindEscalateV2 = false;

  // ---- State an action leaves (read by tests and callers)
  std::string servicename;
  std::string qvUserName, qvPassword;
  std::string sGlobTaskId, sQvRecordId;
  std::string sGlobStatusReason, sGlobStatusText;
  std::string sQvBulkStatusReason, sQvBulkStatusText;

 protected:
  std::string FormValue(const std::string& field) const override;
  std::string EvalExpr(const std::string& sExpression) override;
  void RegisterToParser(const std::string& pVarname, const std::string& pVarDType,
                        const std::string& pVarValue) override;
  void SetUpPublisher(TPublishToRMQ& p) override;
  std::string FieldUser(const std::string& field, const std::string& whole) override;
  TDBManager& Dbm() const override;
  TQvProvider& Provider() const override;

 private:
  // ---- frame (uQvPEGActions.cpp)
  // {"status":"<status>","msg":"<msg>"}, the actions' answer and refusal form.
  static std::string Answer(const std::string& status, const std::string& msg);
  // Runs `work` so that it either completes or leaves nothing: under a
  // savepoint of an open transaction, else in a transaction of its own.
  void Atomically(const std::function<void()>& work);
  // The request's text member `name` of the action key's object ("" when
  // missing; a non-text value as its JSON text).
  std::string Member(const std::string& key, const std::string& name) const;
  // The acting user may act on the task: its ToUser (lower-cased) or, for a
  // role task, a role the user holds; the task open and of `keyValue` and
  // `transid`. Raises a clear message otherwise.
  void CheckTaskForUser(const std::string& taskId, const std::string& transid,
                        const std::string& keyValue, const std::string& user);
  // The form of the request as a stored form whose id is a plain name.
  void MakeSdef(const std::string& transid);
  void FreeSdef();
  void PushNotificationNew(const std::string& TaskId, const std::string& ProcessName,
                           const std::string& TaskName, const std::string& Transid,
                           const std::string& KeyField, const std::string& KeyValue);
  // Publishes the action's queue (only the outermost action publishes).
  void PushActionMessages();

  // ---- form-save bridge (uQvPEGActions_Bridge.cpp)
  // The task's form engine made (or the form data object's taken) and the
  // task's record located and loaded; answers its record id ("0": none).
  std::string LocateAndLoad(const std::string& FormId);
  std::string SaveForm(Json payload, const std::string& FormId, const std::string& ActionKey);
  Json GetSaveFormPayLoad(Json payloadObject, const std::string& FormId, const std::string& RowData);
  bool HasTstructData(Json& values, const std::string& FormId);
  Json SetSaveFormPayLoadRecordId(Json payload, const std::string& FormId, const std::string& RecordId);
  std::unique_ptr<pugi::xml_document> BuildSaveRequestXML(const Json& payload);
  std::string ValidateAndSaveForm(bool splitresult, bool answer = true);
  std::string GetRecIDUsingTaskId(const std::string& TaskId);
  std::unique_ptr<TXDS> GetTaskDataset(const std::string& TaskId, bool AssignedOnly);
  // Script handlers. Each reads and saves records as the services' handlers
  // do: only a record the user's letter lets him view, saved only where it
  // lets him save.
  std::string LoadTrans(const std::string& Transid, double Recordid);
  std::string EndTrans();
  std::string SaveTrans();
  void CopyTransAndSave(const std::string& SrcTransid, double SrcRecid, const std::string& FldDets);
  std::string SendMailFromScript(pugi::xml_node mailNode);
  // The save payload of an action: the request's members and one row of
  // `userdata` ("" rows without userdata).
  Json BuildActionPayload(const std::string& qvpapp, const Json* userdata);

  // ---- action-side walk, writers and task creation (uQvPEGActions_Walk.cpp)
  // The action side's rule walk: the action's expression engine required,
  // the key value read at every task row, the action's task writer, a
  // "skipped" status row for a row passed over, and an approval whose walk
  // ends the process is the final one.
  void EVALProcessSet(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask);
  std::string GetValue(const std::string& name, int RowNo, bool Evaluate) const;
  void AddSkippedTaskStatus(const std::string& TaskId, const std::string& TaskName,
                            const std::string& KeyField);
  void AddRecToQvActiveTaskStatus(const Json& request, const std::string& ActionKey);
  void AddRecToQvActiveTaskStatus(TXDS* row, const std::string& TaskStatus);
  void AddRecToQvProcess(const std::string& Process, const std::string& Task,
                         const std::string& TaskType, const std::string& TaskId,
                         const std::string& Transid, const std::string& KeyValue,
                         const std::string& TaskStatus);
  void UpdatePEGStatusInQvPegTransTable(const std::string& Process, const std::string& Task,
                                        const std::string& Transid, const std::string& KeyValue,
                                        const std::string& TaskStatus);
  void UpdateIntermediateMakeTasksPEGTables(const std::string& Transid, const std::string& Process,
                                            const std::string& KeyValue, const std::string& WithDrawn,
                                            const std::string& Status, const std::string& StatusText);
  std::string GetTaskType(const std::string& TaskId);
  std::string GetTimeLineTitle(const std::string& Process, const std::string& Task,
                               const std::string& Transid, const std::string& IndexNo);
  std::unique_ptr<TXDS> GetTaskDetails(const std::string& TaskId);
  // A new task from the current row of `src`; answers its id ("" for no row).
  std::string AddRecToQvActiveTasks(TXDS* src);
  std::string AddRecToQvActiveTasks_PEGV2(TXDS* src);
  void AddRecToQvActiveTasks(TXDS* rows, const std::string& ActionFlag, const std::string& User);
  void AddRecToQvActiveTaskParams(const std::string& Process, const std::string& Task,
                                  const std::string& TaskType, const std::string& KeyField,
                                  const std::string& IndexNo, const std::string& SubIndexNo,
                                  const std::string& TaskId, const std::string& TaskStatus);
  std::string ProcessTaskParams(const std::string& List, const std::string& FormId);
  void AddRecToQvTaskData(const std::string& ActionKey, const std::string& TaskId,
                          const std::string& Data, const Json& request);
  std::unique_ptr<TXDS> GetNextTask(const std::string& Task, const std::string& Process,
                                    const std::string& Transid);
  void GetNextTask_PEGV2(const std::string& Task, const std::string& Process, const std::string& Transid);

  // ---- automatic, bulk and transfer (uQvPEGActions_Auto.cpp)
  void DoPEGApproval(const std::string& Transid, const std::string& TaskId,
                     const std::string& ProcessName, const std::string& TaskName,
                     const std::string& KeyField, const std::string& KeyValue);
  bool IsOrphanTask(const std::string& TaskId);
  Json PreparePEGQvPEGActionsRequestPayload(const std::string& ActionKey, const std::string& Status,
                                            const std::string& Transid, const std::string& TaskId,
                                            const std::string& ProcessName,
                                            const std::string& TaskName, const std::string& KeyField,
                                            const std::string& KeyValue, const std::string& Users);
  std::string TransferPEGTask(const std::string& Transid, const std::string& TaskId,
                              const std::string& Users, const std::string& Actor,
                              const std::string& Comments);
  std::unique_ptr<TXDS> GetBulkTaskDataset(const std::string& TaskIds, const std::string& User);
  void WithDrawProcess(const std::string& Transid, const std::string& KeyValue,
                       const std::string& Status);
  void AutoForwardTaskIfSameUserFound(const std::string& ProcessName, const std::string& KeyValue);
  // The approve, reject, check and skip frame (uQvPEGActions_Approve.cpp).
  std::string RunTaskAction(const Json& JSONObj, const std::string& Service);
  // The amendment flag and record id of the request, the record checked to
  // be the task's own.
  void ReadAmendment(const std::string& key, const std::string& process, const std::string& form,
                     const std::string& keyValue, const std::string& taskId);
  // The request's "userdata" object (nullptr when missing); raises when it
  // is not an object.
  static const Json* UserData(const Json& JSONObj, const std::string& key, const std::string& Service);
  // What the user entered, saved into the task's record (or, without
  // userdata, the record loaded for the steps that read it).
  void SaveUserData(const Json& JSONObj, const Json* userdata, const std::string& key, const std::string& form,
                    const std::string& qvpapp, const std::string& keyField, const std::string& keyValue,
                    bool replaceKey, bool keepTaskData);
  // The forward, return and recall frame (uQvPEGActions_Return.cpp).
  Json RunMoveAction(const Json& JSONObj, const std::string& Service);
  // The definition rows of the process and form: version 2 when it has
  // rows of them, else the first-version table.
  std::unique_ptr<TXDS> ProcessDefinitions(const std::string& Process, const std::string& Transid,
                                           const std::string& Condition, const qv::sql::Params& Extra);

  std::string tfile, tcstr;
  const Json* JsonObject = nullptr;
  std::unique_ptr<Json> ownRequest;
  std::unique_ptr<pugi::xml_document> XMLDoc;
  TDbCall* dbCall = nullptr;
  std::unique_ptr<TDbCall> WithDbCall;
  std::unique_ptr<TStructDef> Sdef;
  std::unique_ptr<TNexoDataObj> ownNexoDataObj;
  std::string& sGlobKeyValue = sPEGGlobalKeyValue;
  std::string sPEGNextTasks;
  bool bHasTstructData = false;
  // The task acted on is a sub task, and its parent: the walk reads them
  // under the engine's names.
  bool& bCurTaskIsSubTask = bCurMakeIsSubTask;
  std::string& sQvSubTasks_ParentTask = sCurMakeTasksParent;
  bool bIsAmendmentProcess = false;
  bool bQvSend = false;
  std::string sQvTaskPriorIndex = "0";
  std::string sQvTaskPriorTask, sQvTaskPriorUserName, sQvTaskInitiator, sQvReturnToUserName;
  std::string sQvSendToActor, sQvSendToComments;
  std::string sPEG_aprvNfwd_NextTaskName;
  // Nesting of task actions on this object (the same-user forward runs
  // approvals inside an approval); only the outermost publishes.
  int actionDepth = 0;
  // The running approval is one the engine makes by itself (orphan, same
  // user): the acting-user check does not apply.
  bool bEngineStep = false;
};

// Makes the engine's delegates run on TQvPEGActions. Called once at start-up
// (the library does it when it is linked in).
void InstallQvPEGActions();

}  // namespace qv
