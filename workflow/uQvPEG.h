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
// Process engine II fills the message queue, the approvals by task id, the
// automatic approvals and forwards, the load-time status, the open-task checks
// and the amendments; until then those members raise QvPEGNotAvailable (or do
// nothing, where the store's hook did nothing before).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "platform/sql/SqlTypes.h"
#include "transaction/uQvPEGBase.h"

namespace qv {

class TXDS;
class TGeneralFunctions;
class TDBManager;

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

  // The save-time start of the form's processes for the saved record. Never
  // raises: a failing process is traced, logged and rolled back alone.
  void CheckQvProcessDef() override;
  // Approves one process task by its id (Process engine II).
  void CallPEGApproveUsingTaskId(const std::string& TaskId) override;
  // Publishes the queued messages (Process engine II).
  void PushMessagesToRMQ() override;
  // Stores the record's changes as a pending amendment (Process engine II);
  // until then it raises, so that no amendment save is answered as done.
  void SaveAmend() override;

  // Queues or sends a task's notification, reminder or escalation message
  // (Process engine II).
  void PublishMessageToRMQ(const std::string& TaskId, const std::string& Transid,
                           const std::string& ProcessName, const std::string& TaskName,
                           const std::string& KeyField, const std::string& KeyValue,
                           bool bReminder, bool bEscalation, bool bNotification,
                           bool bBusinessDate);
  // Approves an approve task nobody can act on (Process engine II).
  void DoAutoApprovalForOrphanTasks(const std::string& Transid, const std::string& TaskId,
                                    const std::string& ProcessName, const std::string& TaskName,
                                    const std::string& KeyField, const std::string& KeyValue);
  // Approves the tasks that reach the user who made the task (Process engine II).
  void DoAutoForwardForSameUser(const std::string& TaskId);

 private:

  // ---- start and rules
  void CheckQvProcessDef_PEGV2();
  std::unique_ptr<TXDS> GetQvProcessDef(const std::string& Transid, const std::string& ProcessName);
  std::string EvalExpr(const std::string& sExpression);
  void RegisterToParser(const std::string& pVarname, const std::string& pVarDType,
                        const std::string& pVarValue);
  void EVALProcessSet(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask);
  bool HasSubTasks(const std::string& Process, const std::string& Parent, const std::string& KeyValue,
                   std::string& Siblings);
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
  void PegInit_PEGV2(TXDS* defs);
  bool CanInitiatePEG(const std::string& Process, const std::string& Task, const std::string& Level,
                      const std::string& KeyValue);
  void GetNextTask_PEGV2(const std::string& Task, const std::string& Process,
                         const std::string& KeyValue, const std::string& Transid);
  std::string GetSameGroupedIndexTaskNames(const std::string& Process, const std::string& Task,
                                           const std::string& Transid, const std::string& Group);
  std::string GetMaxIndexNo(const std::string& Process, const std::string& Group);
  std::string GetGroupWithPriorIndexNo(const std::string& Process, const std::string& Task,
                                       const std::string& Transid);
  bool IsSameGroupedIndexTaskExistsAndActive(const std::string& Process, const std::string& Task,
                                             const std::string& Transid, std::string& Group);

  // ---- plumbing
  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  void Trace(const std::string& text) const;
  void LogError(const std::string& text) const;
  // The form's value of `field` in row 1; "" without the event.
  std::string FormValue(const std::string& field) const;
  // `col` lower-cased by the engine's function.
  std::string Lower(const std::string& col) const;
  // An open buffered dataset of `sql` with `params` bound.
  std::unique_ptr<TXDS> Query(const std::string& sql, const qv::sql::Params& params) const;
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
  std::string sCurMakeTasksParent;
  std::string sQvGroupWithPriorIndex;
  bool bIsCurrentPEGTask = false;
  bool bIsPEGV2 = true;
  bool bIsFirstMake = true;
  bool bCurMakeIsSubTask = false;
  bool bIsParentTask = false;
  bool bAddPublishRMQObjtoList = true;
  bool bautoapproval = false;
  bool bIsTaskNotification = false;
  // The failure the current walk caught; the run rolls its process back.
  std::string sWalkFailure;

 public:
  std::string sCancelRemarks, sCancelledBy, sCancelledOn;
};

// Makes the transaction store build its engines as TQvPEG.
void InstallQvPEG();

}  // namespace qv
