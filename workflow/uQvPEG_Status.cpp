// TQvPEG: status rows, the process log and the form's status table.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;
using peg::Col;
using peg::ColOrEmpty;
using peg::Text;

using peg::OrOne;

// The first call takes the time and later calls repeat it, so the status, parameter, log and
// status table rows this engine writes for one action carry the same stamp. A new time is taken
// only once sPEGTask_EventDateTime is empty again.
std::string TQvPEG::GetPEGEventDateTime() {
  if (sPEGTask_EventDateTime.empty()) sPEGTask_EventDateTime = TGeneralFunctions::GetDateTimeStampString();
  return sPEGTask_EventDateTime;
}

// Fills the columns that QvActiveTaskStatus and QvActiveTaskParams have in common. It neither
// opens nor posts the row: the caller runs Append before and Post after, and may add its own
// columns in between. Form and record id come from the engine, the task's columns from row.
void TQvPEG::SubmitTaskEvent(TXDS& x, TXDS* row, const std::string& TaskId,
                             const std::string& KeyValue, const std::string& TaskStatus) {
  x.Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x.Submit("TaskId", TaskId, "c");
  x.Submit("Transid", TransType, "c");
  x.Submit("KeyField", Col(row, "keyfield"), "c");
  x.Submit("KeyValue", KeyValue, "c");
  x.Submit("RecordId", std::to_string(static_cast<long long>(LastSavedRecordId)), "n");
  x.Submit("TaskStatus", TaskStatus, "c");
  x.Submit("Username", gf().username, "c");
  x.Submit("ProcessName", Col(row, "processname"), "c");
  x.Submit("TaskName", Col(row, "taskname"), "c");
  x.Submit("TaskType", Col(row, "tasktype"), "c");
  x.Submit("IndexNo", Col(row, "indexno"), "n");
  x.Submit("SubIndexNo", OrOne(Col(row, "subindexno")), "n");
  x.Submit("PriorIndex", "0", "n");
}

// Writes the status row that closes a task; the open-task queries look for exactly such a row.
// Returns the task id used, which may have been looked up or newly made here, or an empty string
// when row is null or empty and nothing was written.
std::string TQvPEG::AddRecToQvActiveTaskStatus(TXDS* row, const std::string& TaskId,
                                               const std::string& TaskStatus) {
  if (!row || row->isempty()) return {};
  const std::string process = Col(row, "processname"), task = Col(row, "taskname"),
                    taskType = Col(row, "tasktype"), keyField = Col(row, "keyfield"),
                    indexNo = Col(row, "indexno");
  // The key value is read from the form through the row's key field, not from the row's own
  // keyvalue column, so the form must hold the right record at this point.
  const std::string keyValue = FormValue(keyField);
  std::string taskId = TaskId;
  // The id is settled in three steps: the one passed in, then the one GetTaskId finds for this
  // task, then a new one.
  if (taskId.empty()) taskId = GetTaskId(TransType, process, task, taskType, keyValue, indexNo);
  if (taskId.empty()) taskId = NewId();
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Append("QvActiveTaskStatus");
  SubmitTaskEvent(*x, row, taskId, keyValue, TaskStatus);
  const std::string status = LowerCase(TaskStatus);
  // The cancel columns are submitted for this status alone, from members the caller has set
  // beforehand.
  if (status == "cancelled") {
    x->Submit("cancel", "T", "c");
    x->Submit("cancelremarks", sCancelRemarks, "c");
    x->Submit("cancelledby", sCancelledBy, "c");
    x->Submit("cancelledon", sCancelledOn, "d");
  }
  x->Post();
  // Skipped and cancelled tasks get their status row and no more: they change neither the form's
  // status table nor the stored parameters. For "Approved" both calls run, since the comparison is
  // made in lower case.
  if (status != "skipped" && status != "cancelled") {
    UpdatePEGStatusInQvPegTransTable(row, TaskStatus);
    AddRecToQvActiveTaskParams(row, taskId, TaskStatus);
  }
  return taskId;
}

// Adds a line to the process's own log table. The work runs under a savepoint and a failure is
// only logged, so a log table that is missing or does not fit cannot undo the task action itself.
void TQvPEG::AddRecToQvProcess(TXDS* row, const std::string& TaskId, const std::string& TaskStatus) {
  if (!row || row->isempty()) return;
  std::string failure;
  const bool ok = Dbm().TryUnderSavepoint([&] {
    const std::string process = Col(row, "processname"), task = Col(row, "taskname"),
                      taskType = Col(row, "tasktype"), keyField = Col(row, "keyfield"),
                      indexNo = Col(row, "indexno");
    const std::string keyValue = FormValue(keyField);
    const std::string table = GetProcessTable(process);
    // A process without a log table is a normal case: it is traced and no row is written.
    if (table.empty()) {
      Trace("Process Table name not defined in the process master.");
      return;
    }
    // The log table's name comes from the process master; it still must be a name.
    if (!peg::IsPlainSqlName(table))
      throw QvException("The process table \"" + table + "\" is not a plain name.");
    std::string taskId = TaskId;
    if (taskId.empty()) taskId = GetTaskId(TransType, process, task, taskType, keyValue, indexNo);
    if (taskId.empty()) taskId = NewId();
    const std::string display = GetDisplayTextDetails(taskId);
    // GetDisplayTextDetails joins icon and title with "$#$". For "bell$#$Leave request" cut is 4,
    // so the icon is "bell" and the title starts at 7, "Leave request". Without the separator, as
    // for an unknown task, both columns stay empty.
    const size_t cut = display.find("$#$");
    std::unique_ptr<TXDS> x = Dbm().GetXDS();
    x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
    x->Submit("TaskId", taskId, "c");
    x->Submit("Transid", TransType, "c");
    x->Submit("ProcessName", process, "c");
    x->Submit("TaskName", task, "c");
    x->Submit("KeyValue", keyValue, "c");
    x->Submit("TaskStatus", TaskStatus, "c");
    x->Submit("TaskType", taskType, "c");
    x->Submit("UserName", gf().username, "c");
    x->Submit("NextTask", "", "c");
    x->Submit("displayicon", cut == std::string::npos ? "" : display.substr(0, cut), "c");
    x->Submit("displaytitle", cut == std::string::npos ? "" : display.substr(cut + 3), "c");
    x->Submit("RecordId", std::to_string(static_cast<long long>(LastSavedRecordId)), "n");
    x->Submit("KeyField", keyField, "c");
    x->Submit("IndexNo", indexNo, "n");
    x->Submit("TimelineTitle", Col(row, "timelinetitle"), "c");
    // The condition "1=2" matches no row, so AddOrEdit adds a new one each time and earlier log
    // lines are kept.
    x->AddOrEdit(table, "1=2");
  }, &failure);
  if (!ok) LogError("\\uQvPEG\\AddRecToQvProcess - " + failure);
}

// True when the table exists or has just been made, false when it could not be made. Manager and
// provider come in as arguments because the deferred write in WriteStatusTableRow calls this
// without an engine object.
bool TQvPEG::EnsureStatusTable(TDBManager& d, TQvProvider& p, const std::string& table) {
  if (p.TableFound(TSqlName::Checked(table))) return true;
  const std::string create = peg::StatusTableCreateSql(d.Connection->DbType, table);
  // An empty statement means that the engine type is not supported. The error text set here then
  // leads to the false return below without any SQL being run.
  std::string error = create.empty() ? "no create statement for this engine" : "";
  if (!create.empty()) {
    // One attempt: a DDL failure does not cure itself by retrying.
    d.TryUnderSavepoint(
        [&] {
          std::unique_ptr<TXDS> x = d.GetXDS();
          x->SetSqlText(create);
          x->execsql();
        },
        &error);
  }
  // A CREATE that failed because another call has just made the table is no failure.
  if (!error.empty() && !p.TableFound(TSqlName::Checked(table))) {
    d.gf.DoDebug.Msg("Firing SQL " + create + " <error> " + error);
    return false;
  }
  d.gf.DoDebug.Msg("Firing SQL " + create + " <OK>");
  return true;
}

// Adds or updates the one row that stands for a process and key value in the form's status table,
// creating the table first if needed. It writes at once, except in the MySQL and MariaDB case
// below.
void TQvPEG::WriteStatusTableRow(const std::string& table, const std::vector<TStatusColumn>& cols,
                                 const std::string& process, const std::string& keyValue) {
  TDBManager* d = &Dbm();
  TQvProvider* p = &Provider();
  // The lambda may run after this method has returned, so it holds copies of the table name,
  // columns and keys. It captures the manager and provider as pointers and not the engine; those
  // two must still exist when it runs.
  auto write = [d, p, table, cols, process, keyValue] {
    if (!EnsureStatusTable(*d, *p, table)) return;
    std::unique_ptr<TXDS> x = d->GetXDS();
    for (const TStatusColumn& c : cols) x->Submit(c.name, c.value, c.type);
    // Process and key value pick the row, so a later status replaces the earlier one instead of
    // adding a second row.
    x->AddOrEdit(table, "ProcessName = :pn and KeyValue = :kv", {Text("pn", process), Text("kv", keyValue)});
  };
  // On MySQL and MariaDB a CREATE TABLE commits the open transaction (and
  // ends its savepoints): a table still to be made is made, and the row
  // written, once the transaction has committed.
  const std::string& type = d->Connection->DbType;
  // All three conditions are needed: outside a transaction, or with the table already there, no
  // CREATE can commit someone's open work, and the row is written directly.
  if ((type == "mysql" || type == "mariadb") && d->InTransaction() && !p->TableFound(TSqlName::Checked(table))) {
    Trace("The status table " + table + " is made after the commit.");
    d->OnTransactionEnd(write);
    return;
  }
  write();
}

// Shows the latest state of the process to the form. Approved gives code 1, rejected 2, and any
// other status 0 with the "in progress" text. "Approved" on task "Review" thus stores 1 and "Task
// Review is approved by", followed by the user name.
void TQvPEG::UpdatePEGStatusInQvPegTransTable(TXDS* row, const std::string& TaskStatus) {
  if (!row || row->isempty()) return;
  const std::string table = peg::StatusTableName(TransType);
  const std::string process = Col(row, "processname"), task = Col(row, "taskname");
  const std::string keyValue = FormValue(Col(row, "keyfield"));
  const std::string status = LowerCase(TaskStatus);
  std::string code = "0", text = process + " process is in progress.";
  if (status == "approved") {
    code = "1";
    text = "Task " + task + " is approved by " + gf().username + ".";
  } else if (status == "rejected") {
    code = "2";
    text = "Task " + task + " is rejected by " + gf().username + ".";
  }
  WriteStatusTableRow(table,
                     {{"EventDateTime", GetPEGEventDateTime(), "c"},
                      {"Transid", TransType, "c"},
                      {"ProcessName", process, "c"},
                      {"KeyValue", keyValue, "c"},
                      {"Recordid", std::to_string(static_cast<long long>(LastSavedRecordId)), "n"},
                      {"Status", code, "n"},
                      {"StatusText", text, "c"}},
                     process, keyValue);
}

// Finds the id of an existing task from its process, name, type, key, form and index. The text
// values are bound in lower case and the index as a number. AddRecToQvActiveTaskStatus and
// AddRecToQvProcess take an empty answer as the sign to make a new id.
std::string TQvPEG::GetTaskId(const std::string& Transid, const std::string& Process,
                              const std::string& Task, const std::string& TaskType,
                              const std::string& KeyValue, const std::string& IndexNo) {
  return Scalar(peg::GetTaskIdSql(Dbm().Connection->DbType, gf().SQLLower),
                {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)),
                 Text("tt", LowerCase(TaskType)), Text("kv", LowerCase(KeyValue)),
                 Text("tr", LowerCase(Transid)), Param{"ix", ParamType::Number, IndexNo}},
                "taskid");
}

// An unknown process and a failed query both give an empty name, on which AddRecToQvProcess writes
// no log row.
std::string TQvPEG::GetProcessTable(const std::string& Process) {
  std::string table;
  Guard("Error in GetProcessTable ", [&] {
    table = Scalar("select ProcessTable from qvpdef_peg_processmaster where " + Lower("caption") + "=:pn",
                   {Text("pn", LowerCase(Process))}, "processtable");
  });
  return table;
}

// A task that is found returns the separator even when both columns are blank, while an unknown
// task or a failed query returns an empty string. AddRecToQvProcess splits the text at that
// separator, so the two must stay in step.
std::string TQvPEG::GetDisplayTextDetails(const std::string& TaskId) {
  std::string details;
  Guard("Error in GetDisplayTextDetails ", [&] {
    std::unique_ptr<TXDS> x = Query(
        "select displayicon, displaytitle from QvActiveTasks where " + Lower("taskid") + "=:id",
        {Text("id", LowerCase(TaskId))});
    if (!x->isempty())
      details = x->fieldbyname("displayicon").AsString() + "$#$" +
                x->fieldbyname("displaytitle").AsString();
  });
  return details;
}

}  // namespace qv
