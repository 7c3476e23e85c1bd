// TQvPEG: the approval-process engine of one form transaction, as the
// transaction store uses it at the end of a save. It finds the form's active
// make definitions, walks each process's definition rows (rule lines,
// groups, sub tasks), makes the make task and its "made" status row, opens
// the tasks that follow with their assignees, display texts and task
// parameters, writes the process log and the form's status table
// "qvpeg_<form id>". Every row of one run carries one event stamp. Each
// process starts under a savepoint: a failure part-way undoes that process's
// rows, is traced and logged, and the save goes on.
//
// The store owns one engine per store (made through the factory this library
// sets) and wires its events; everything runs on the call's connection inside
// the save's transaction. One call, one thread; not copyable.
//
// The messages of a save's new tasks are queued and published by
// PushMessagesToRMQ after the commit. The approvals by task id, the automatic
// approvals and the same-user forward run on a task-action object
// (TQvPEGActions, made through the factory its library sets), which derives
// from this class to share its lookups, text rules and parallel-task checks.
// On load it tells whether the record is read-only for the user under its
// process and leaves the process piece of the status text in the call's
// state; before a re-save or a cancel it tells whether the record has open
// tasks. For a form that keeps amendments a re-save stores a snapshot
// (TQvAmend) and starts the amendment process, and a load tells the
// amendment's status.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uJsonFwd.h"
#include "base/uQvException.h"
#include "platform/sql/SqlTypes.h"
#include "transaction/uQvPEGBase.h"

namespace qv {

class TXDS;
class TGeneralFunctions;
class TDBManager;
class TPublishToRMQ;
class TQvProvider;

// A member of the process engine that a later part of it fills.
class QvPEGNotAvailable : public QvException {
 public:
  explicit QvPEGNotAvailable(const std::string& member)
      : QvException("TQvPEG." + member + " is not available yet") {}
};

class TQvPEG : public TQvPEGBase {
 public:
  explicit TQvPEG(TStructDef* pStructDef);
  ~TQvPEG() override;

  // The save-time start of the form's processes for the saved record: a
  // failing process is traced, logged and rolled back alone; a process
  // whose instance for the record's key value another record has made
  // refuses the save (QvException naming that record).
  void CheckQvProcessDef() override;
  // Approves one process task by its id on a task-action object. An approval
  // that the save asked for (bIsPEGApprovalOnSave, not automatic) raises its
  // failure, so that the save fails; an automatic one rolls back alone and
  // is traced and logged.
  void CallPEGApproveUsingTaskId(const std::string& TaskId) override;
  // Publishes the queued messages in order; each leaves the queue once
  // published. Never raises.
  void PushMessagesToRMQ() override;
  // Pushes the caller's payload to the queue `sQueueName`, the queue to call
  // back being the setting "QvRapidSaveURL". Never raises.
  void PushSaveDataToQueue(const std::string& sQueueName, const std::string& sAPIPayload);
  // On load: true when the record is read-only for the current user under
  // its process; appends the process piece "$#*#$false$##$..." to the
  // state's sQvPegStatus. "ispegedit" (IsPegEdit) lifts the read-only answer
  // only for a recipient of an open task, never on a finally approved
  // record. Database failures of its main queries reach the caller.
  bool IsPegTaskInitiated() override;
  // True when a re-save must start the record's process again: a make task
  // of the record is open for the current user, or the process was
  // withdrawn. Never raises.
  bool HasPegActiveTasks() override;
  // Why the task a save names may not be approved by that save: it is no
  // open task, or a task of another form or of a process instance that is
  // not the saved record's alone (TransType, LastSavedRecordId, the records
  // of the instance's make); "" when it is the saved record's. Takes the
  // lock of the task's process instance (LockedOpenTask). Database failures
  // reach the caller.
  std::string SavedRecordTaskRefusal(const std::string& TaskId);
  // The rows of the open task `TaskId`, read once the transaction holds the
  // lock on the task's process instance to its end (LockProcessInstance),
  // with what other sessions have committed: of two saves or actions that
  // name one task at once, the later finds it acted on. Empty when the task
  // is not open. Database failures (and a lock not had in time, as
  // QvException) reach the caller.
  std::unique_ptr<TXDS> LockedOpenTask(const std::string& TaskId);
  // Takes the lock on the process instance of form `Transid` and key value
  // `KeyValue`, which the open transaction holds to its end (nothing outside
  // a transaction): every action on a process, its start included, runs
  // under it. Raises QvException when another holds it for 30 seconds.
  void LockProcessInstance(const std::string& Transid, const std::string& KeyValue);
  // LockProcessInstance of the instance of task `TaskId`; nothing for a
  // task there is none of.
  void LockTaskProcess(const std::string& TaskId) override;
  // The id of another record of the form (TransType) than the saved one
  // (LastSavedRecordId), still stored, that made the instance of process
  // `Process` for key value `KeyValue`; "" when there is none. The engine
  // keys a process by the key value: two records of one key value cannot
  // both run it. Reads what is committed; database failures reach the caller.
  std::string OtherRecordOfInstance(const std::string& Process, const std::string& KeyValue);
  // True when the record has an open task of any process of the form;
  // `sKeyField` empty: the process definition's key field. Never raises.
  bool IsPegActiveTaskExists(const std::string& sKeyField);
  bool IsPegActiveTaskExists(void*) override { return IsPegActiveTaskExists(std::string()); }
  // Writes a "cancelled" status row (with sCancelRemarks, sCancelledBy,
  // sCancelledOn) for every open task of the record. Never raises; rows
  // written before a failure stay.
  void CancelPEGActiveTasks();
  // Stores the record's state as a pending amendment (a QvAmend snapshot)
  // and starts the form's amendment process; raises when the snapshot cannot
  // be stored, so that the save fails.
  void SaveAmend() override;
  // On load of a form that keeps amendments: the amendment status (the
  // state's first "$#*#$" piece, "true$##$...") and read-only flag of the
  // record, from its amendment tasks and its latest snapshot.
  void FetchAmendForLoadData() override;

  // Queues (bAddPublishRMQObjtoList) or publishes at once a task's
  // notification, reminder or escalation messages. Never raises.
  void PublishMessageToRMQ(const std::string& TaskId, const std::string& Transid,
                           const std::string& ProcessName, const std::string& TaskName,
                           const std::string& KeyField, const std::string& KeyValue,
                           bool bReminder, bool bEscalation, bool bNotification,
                           bool bBusinessDate);
  // Approves an approve task nobody can act on. Never raises.
  virtual void DoAutoApprovalForOrphanTasks(const std::string& Transid, const std::string& TaskId,
                                    const std::string& ProcessName, const std::string& TaskName,
                                    const std::string& KeyField, const std::string& KeyValue);
  // Approves the tasks that reach the user who made the task. Never raises.
  virtual void DoAutoForwardForSameUser(const std::string& TaskId);

  // The queue of messages not yet published, in the order queued.
  const std::vector<std::unique_ptr<TPublishToRMQ>>& Messages() const { return PublishMsgObjList; }

  bool bIsAmendment = false;
  bool bIsPEGAttached = false;
  bool bautoapproval = false;

 protected:
  // The engine's form values, expressions and variables; the task-action
  // object reads them from its own form transaction instead.
  virtual std::string FormValue(const std::string& field) const;
  virtual std::string EvalExpr(const std::string& sExpression);
  virtual void RegisterToParser(const std::string& pVarname, const std::string& pVarDType,
                                const std::string& pVarValue);
  // Gives a new publisher its expression access and service name.
  virtual void SetUpPublisher(TPublishToRMQ& p);

  std::vector<std::unique_ptr<TPublishToRMQ>> PublishMsgObjList;

  // ---- start and rules
  void CheckQvProcessDef_PEGV2();
  std::unique_ptr<TXDS> GetQvProcessDef(const std::string& Transid, const std::string& ProcessName);
  // The save side's rule walk: the start's first-make condition, the save's
  // task writer, nothing written for a row passed over.
  void EVALProcessSet(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask);
  // The steps of the rule walk in which the save side and the task actions differ.
  struct TWalkSteps {
    // A make at level 1 with a condition opens the process only when it holds.
    bool firstMakeCondition = false;
    // The record's key value is read again at every task row, not only
    // while the process's make is still to come.
    bool keyEachRow = false;
    // Opens a task from the current row of `rows` (none: opens nothing);
    // answers its id, "" when it opened none.
    std::function<std::string(TXDS* rows, const std::string& PriorIndex, const std::string& PriorTask)> open;
    // A task row the rule lines pass over.
    std::function<void(TXDS& defs)> skip;
    // After a walk that went through; `goesOn` unless the process ended here
    // (no task opened, none waited for, no parent brought back).
    std::function<void(bool goesOn)> atEnd;
  };
  // The rule walk from the current row of `defs`: keeps the rule lines'
  // state, opens the task rows that apply up to the end of their group, opens
  // sub tasks one at a time and brings the parent back after them; while the
  // process's make is to come (bIsFirstMake) it makes it and opens what
  // follows. A failure is traced and raised again, for the caller to undo
  // what the walk wrote.
  void WalkRules(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask,
                 const TWalkSteps& steps);
  bool HasSubTasks(const std::string& Process, const std::string& Parent, const std::string& KeyValue,
                   std::string& Siblings);
  // True when a task of the process and key value named in `names` (bound
  // one each, in lower case) has no status row yet; false for no names.
  // Raises the query's failure.
  bool AnyTaskOpen(const std::string& Process, const std::string& KeyValue, const std::vector<std::string>& names);
  bool HasActiveSubTasks(const std::string& Process, const std::string& Parent,
                         const std::string& KeyValue, const std::string& Siblings);
  bool HaveSubTasksCompleted(const std::string& Process, const std::string& Task,
                             const std::string& KeyValue);
  std::unique_ptr<TXDS> GetParentTaskXDSOfSubTask(const std::string& Process,
                                                  const std::string& Parent,
                                                  const std::string& KeyValue);

  // ---- status rows, process log and status table
  std::string GetPEGEventDateTime();
  // Submits the columns that status and task-parameter rows share: the
  // task's own from `row`, the stamp, the record, the user and `status`.
  void SubmitTaskEvent(TXDS& x, TXDS* row, const std::string& TaskId, const std::string& KeyValue,
                       const std::string& TaskStatus);
  std::string AddRecToQvActiveTaskStatus(TXDS* row, const std::string& TaskId,
                                         const std::string& TaskStatus);
  void AddRecToQvProcess(TXDS* row, const std::string& TaskId, const std::string& TaskStatus);
  void UpdatePEGStatusInQvPegTransTable(TXDS* row, const std::string& TaskStatus);
  // Creates the form's status table when it is missing; false (traced) when
  // it cannot be made.
  static bool EnsureStatusTable(TDBManager& d, TQvProvider& p, const std::string& table);
  struct TStatusColumn {
    std::string name, value, type;
  };
  // Writes the record's row (process, key value) of the form's status table
  // `table`, making the table when it is missing.
  void WriteStatusTableRow(const std::string& table, const std::vector<TStatusColumn>& cols,
                           const std::string& process, const std::string& keyValue);
  std::string GetTaskId(const std::string& Transid, const std::string& Process,
                        const std::string& Task, const std::string& TaskType,
                        const std::string& KeyValue, const std::string& IndexNo);
  std::string GetProcessTable(const std::string& Process);
  std::string GetDisplayTextDetails(const std::string& TaskId);

  // ---- assignment lookups and display text
  std::string FillDynamicParams(const std::string& text);
  void WriteStream(const std::string& Column, const std::string& Table, const std::string& KeyColumn,
                   const std::string& KeyValue, const std::string& text);
  std::string GetReportingManager(const std::string& User);
  std::string GetSkipLevelRM(const std::string& User);
  std::string getDisplayData();
  std::string GetActorFilter(const std::string& Actor);
  std::string GetInitiator(const std::string& Process, const std::string& Task,
                           const std::string& Transid, const std::string& KeyValue);
  std::string GetParentTaskUser(const std::string& TaskId);
  std::string GetRecID(const std::string& Process, const std::string& Transid,
                       const std::string& KeyValue);

  // ---- task creation
  std::string AddRecToQvActiveTasks(TXDS* src, const std::string& PriorIndex,
                                    const std::string& PriorTask);
  // The assignee columns of a new task by the definition's rule code.
  void SubmitAssignee(TXDS& x, TXDS* src, const std::string& rule, const std::string& user,
                      const std::string& onBehalf, const std::string& initiator);
  // Rule "4": the user a form field names (its dotted name `whole`).
  virtual std::string FieldUser(const std::string& field, const std::string& whole);
  // The display texts (filled) and task options a new task takes from its source row.
  void SubmitTaskTexts(TXDS& x, TXDS* src);
  // Starts the new task row of definition row `src` in x: a new task id, the
  // event stamp, the definition's names, its index and its sub-index (1 when
  // none). Answers the task id.
  std::string BeginTaskRow(TXDS& x, TXDS* src, const std::string& indexNo);
  // The process owner of a new task, with its actor filter when the owner
  // is an actor (flag "1"; "none" names the task's own actor).
  void SubmitProcessOwner(TXDS& x, TXDS* src, const std::string& process, const std::string& task);
  // Ends the new task row: its display texts and options, who sends it and
  // from which task, then posts it and writes its contents.
  void EndTaskRow(TXDS& x, TXDS* src, const std::string& taskId, const std::string& user,
                  const std::string& priorIndex, const std::string& priorTask, const std::string& priorUser,
                  const std::string& initiator, const std::string& onBehalf);
  // The task's display content (the form's display data when it fills to
  // blanks) and its mobile content.
  void WriteTaskContents(TXDS* src, const std::string& TaskId);
  // Runs a later part's member after a task is written; its not-available
  // failure is traced and leaves the task standing.
  void Later(const char* member, const std::function<void()>& work);

  // ---- task parameters
  std::string GetTaskParams(const std::string& Process, const std::string& Task,
                            const std::string& KeyValue, const std::string& Transid, bool FromDef);
  // Registers the process instance's current parameters in the expression engine.
  void GetTaskParams(const std::string& Process, const std::string& Task,
                     const std::string& KeyValue, const std::string& Transid);
  std::string GetTaskParamsValues(const std::string& DefList);
  std::string GetTransInitDateTime(const std::string& Process, const std::string& KeyValue);
  void AddRecToQvActiveTaskParams(TXDS* row, const std::string& TaskId, const std::string& TaskStatus);

  // ---- next-task selection and parallel tasks
  // A level jump from `current` to `next`: `skip` runs on each make, approve
  // and check row (other than `Task`) of the levels between; true when any
  // such row lies above `current`.
  bool SkipLevelsBefore(TXDS* defs, const std::string& Task, long current, long next,
                        const std::function<void()>& skip);
  void PegInit_PEGV2(TXDS* defs);
  bool CanInitiatePEG(const std::string& Process, const std::string& Task, const std::string& Level,
                      const std::string& KeyValue);
  void GetNextTask_PEGV2(const std::string& Task, const std::string& Process,
                         const std::string& KeyValue, const std::string& Transid);
  // The steps of the walk to the next task in which the save side and the
  // task actions differ.
  struct TNextTaskSteps {
    // The level to jump to, as text and number (0: no jump), with the
    // process's definitions open.
    std::function<std::pair<std::string, long>(TXDS& defs)> jump;
    // On the row the walk resumes after when there is no jump.
    std::function<void(TXDS& defs)> atResumeRow;
    // When no row follows the resume row.
    std::function<void()> atProcessEnd;
    // Marks the task of the current row skipped.
    std::function<void(TXDS& defs)> skip;
    // Opens the next tasks from the current row on.
    std::function<void(TXDS& defs, const std::string& PriorIndex, const std::string& PriorTask)> walk;
  };
  // The walk from task `Task` of `Process` to the next tasks: past the
  // parallel tasks of its group, or with a jump over the levels between.
  void WalkToNextTask(const std::string& Task, const std::string& Process, const std::string& Transid,
                      const TNextTaskSteps& steps);
  std::string GetSameGroupedIndexTaskNames(const std::string& Process, const std::string& Task,
                                           const std::string& Transid, const std::string& Group);
  std::string GetMaxIndexNo(const std::string& Process, const std::string& Group);
  std::string GetGroupWithPriorIndexNo(const std::string& Process, const std::string& Task,
                                       const std::string& Transid);
  bool IsSameGroupedIndexTaskExistsAndActive(const std::string& Process, const std::string& Task,
                                             const std::string& Transid, std::string& Group);

  // ---- amendments
  void GetNextProcessAmendmentTask();
  // Raises, naming the amendment, while an amendment of the saved record
  // (LastSavedRecordId) waits for approval: a second one would join the
  // first's process instance, whose approval writes one of them. Locks the
  // record's row first, so that saves of one record check one at a time.
  void RefusePendingAmendment();
  std::string GetAmendmentConfirmation(const std::string& ProcessName);
  // The changes object of a snapshot's field-list text.
  static std::string AmendChangesJson(const std::string& FieldList);

  // ---- load-time status
  std::string GetKeyField();
  std::string GetProcessName(const std::string& KeyField, const std::string& KeyValue);
  bool IsPegRecalledByCurUser(const std::string& ProcessName, const std::string& KeyValue);
  bool IsRecentPEGTaskPendingWithCurUser(const std::string& ProcessName, const std::string& KeyValue);
  std::string GetProcessStatusNew(const std::string& TaskName, const std::string& Transid,
                                  const std::string& KeyValue, bool AllDone, TXDS* tasks);
  std::string GetTaskPendingWithUsers(const std::string& ProcessName, const std::string& KeyValue,
                                      std::string& TaskData);
  bool IsPriorTaskUser(const std::string& ProcessName, const std::string& TaskName,
                       const std::string& KeyValue, const std::string& IndexNo, const std::string& UserName);
  std::string GetTaskJSON(TXDS* tasks, const std::string& Data);
  void AddPEGConfigs(const std::string& ProcessName, const std::string& TaskName, const std::string& Transid,
                     Json* DataJson);
  // Why the current row's open task refuses `user` (addressed to another
  // user, or to a role he does not hold); "" when he may act on it.
  std::string TaskRefusal(TXDS* task, const std::string& user) const;
  // True when `a` and `b` (trimmed) name one user as the users table compares
  // names: who acts on a task is its addressee and the call's own user by
  // that rule, in no other letter case. Raises database errors.
  bool SameUser(const std::string& a, const std::string& b) const;
  // True when `user` is the addressee `toUser` of a task: the same user, or
  // the same name in another letter case (as a process's designer may write
  // it) where the users table holds no two users by these names. Raises
  // database errors.
  bool IsAddressee(const std::string& toUser, const std::string& user) const;
  // True when the current user may act on one of the record's open tasks.
  bool CanActOnOpenTask(const std::string& ProcessName, const std::string& KeyValue);

  // ---- plumbing
  TGeneralFunctions& gf() const;
  virtual TDBManager& Dbm() const;
  virtual TQvProvider& Provider() const;
  void Trace(const std::string& text) const;
  void LogError(const std::string& text) const;
  // `col` lower-cased by the engine's function.
  std::string Lower(const std::string& col) const;
  // An open buffered dataset of `sql` with `params` bound.
  std::unique_ptr<TXDS> Query(const std::string& sql, const qv::sql::Params& params) const;
  // As Query, with the rows other sessions have committed by now where the
  // connection's own reads keep an older view (QueryCommitted); such rows
  // lack what this transaction wrote.
  std::unique_ptr<TXDS> QueryNow(const std::string& sql, const qv::sql::Params& params) const;
  // True when this transaction wrote a status row of task `TaskId`.
  bool ActedOnHere(const std::string& TaskId) const;
  // The first row's `col` of `sql`, "" when none.
  std::string Scalar(const std::string& sql, const qv::sql::Params& params,
                     const std::string& col) const;
  std::string NewId() const;
  // Runs `work` under a savepoint, so that a lookup's failure leaves the
  // save's transaction usable; on failure traces `prefix` and the message and
  // answers false.
  bool Guard(const std::string& prefix, const std::function<void()>& work,
             std::string* failure = nullptr) const;

  std::string sPEGGlobalKeyValue;
  std::string sPEGTask_EventDateTime;
  // With bCurMakeIsSubTask: the task the walk follows is a sub task, and
  // its parent (the make at save time, the task acted on in a task action).
  std::string sCurMakeTasksParent;
  std::string sQvGroupWithPriorIndex;
  bool bIsCurrentPEGTask = false;
  bool bIsPEGV2 = true;
  bool bIsFirstMake = true;
  bool bCurMakeIsSubTask = false;
  bool bIsParentTask = false;
  bool bAddPublishRMQObjtoList = true;
  bool bIsTaskNotification = false;
  // The failure a task writer caught during the walk; the run rolls its
  // process back.
  std::string sWalkFailure;
  // Why the save may not start a process (another record runs its
  // instance): the save fails with it.
  std::string sStartRefusal;
  // Load-time status of the record's process, as last read.
  std::string sCurrentPEGInitiator;
  bool pegLastApproved = false, bPEGRejectedOrReturned = false, bPEGWithdrawn = false, bPEGRecalled = false;

 public:
  std::string sCancelRemarks, sCancelledBy, sCancelledOn;
};

// Makes the transaction store build its engines as TQvPEG.
void InstallQvPEG();

// Makes the task-action object of one delegate step of `engine`: set up from
// the engine (provider, manager, form id, flags), given `formData` as its
// form data object (none: it makes its own) and initialised. Set once at
// start-up by the task actions' library; without it the delegates raise
// QvPEGNotAvailable.
using TQvPEGActionsFactory =
    std::function<std::unique_ptr<TQvPEG>(TQvPEG& engine, TNexoDataObj* formData)>;
void SetQvPEGActionsFactory(TQvPEGActionsFactory factory);

}  // namespace qv
