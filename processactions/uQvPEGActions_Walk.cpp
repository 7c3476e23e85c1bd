// TQvPEGActions: the action side's steps of the rule walk, status writers, process log,
// status table, task creation, task parameters and next-task selection.
#include <sstream>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "processactions/uQvPEGActions.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;
using peg::Col;
using peg::ColOrEmpty;
using peg::kDefsSql;
using peg::Level;
using peg::OrOne;
using peg::Rejoined;
using peg::SameLevel;
using peg::Text;

namespace {

// The request's inner object's text member.
std::string InnerText(const Json& request, const std::string& key, const char* name) {
  // Reads request[key][name]. A missing key, a member that is not an object, and a missing or null
  // name give an empty string, so callers cannot tell absent from blank.
  auto o = request.find(key);
  if (o == request.end() || !o->is_object()) return {};
  auto v = o->find(name);
  if (v == o->end() || v->is_null()) return {};
  // A value that is not a string comes back as its JSON text: the number 5 becomes "5" and true
  // becomes "true". Ids sent as numbers therefore work like ids sent as text.
  return v->is_string() ? v->get<std::string>() : v->dump();
}

}  // namespace

// ---- values

std::string TQvPEGActions::GetValue(const std::string& name, int RowNo, bool Evaluate) const {
  // With Evaluate, name is run as an expression and the parser's value is returned. Without it,
  // name is looked up as a parser variable and then as a stored field of row RowNo. Nothing is
  // thrown for a missing call, parser or store, and a standard exception is only traced, so an
  // empty result can mean a blank value or a failed lookup.
  std::string result;
  if (!dbCall) {
    Trace("TQvPEGActions/dbcall is not assigned.");
    return result;
  }
  try {
    if (Evaluate) {
      if (dbCall->Parser) {
        dbCall->Parser->Evaluate(name);
        result = dbCall->Parser->Value;
      }
      return result;
    }
    if (dbCall->Parser) result = dbCall->Parser->GetVarValue(name);
    // A variable that exists but is empty counts as not found, so the stored field's value is used
    // in its place.
    if (result.empty()) {
      if (!dbCall->StoreData) {
        Trace("DBCall not assigned");
        return result;
      }
      result = dbCall->StoreData->GetFieldValue(name, RowNo);
    }
  } catch (const std::exception& x) {
    Trace(std::string("TQvPEGActions/Error in GetValue ") + x.what());
  }
  return result;
}

// ---- rule walk

void TQvPEGActions::EVALProcessSet(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask) {
  if (!dbCall || !dbCall->Parser) {
    // A walk that cannot run must not count as the process's end.
    Trace("EVALProcessSet/dbcall / parser is not assigned.");
    throw QvException("The next tasks cannot be worked out: the task's form has no expression engine.");
  }
  TWalkSteps steps;
  steps.keyEachRow = true;
  // The task writer takes only the row, so the prior index and task travel through these two
  // members. They must be set before the call, because the writer hands them to EndTaskRow as the
  // new task's origin.
  steps.open = [this](TXDS* rows, const std::string& priorIndex, const std::string& priorTask) {
    sQvTaskPriorIndex = priorIndex;
    sQvTaskPriorTask = priorTask;
    return AddRecToQvActiveTasks(rows);
  };
  // The empty task id makes the status writer draw a new one, so the skipped row gets an id of its
  // own and not that of the task being acted on.
  steps.skip = [this](TXDS& defs) {
    Trace("GetNextTask : Initiating task UpdateSkippedTask - Taskid ");
    AddSkippedTaskStatus("", Col(&defs, "taskname"), Col(&defs, "keyfield"));
  };
  // Only an approval whose walk goes no further ends the process. The flag is read later by
  // UpdatePEGStatusInQvPegTransTable, so the walk has to run before the status row that closes the
  // task is logged.
  steps.atEnd = [this](bool goesOn) {
    if (LowerCase(servicename) == "qvapprove" && !goesOn) bIsFinalApproval = true;
  };
  WalkRules(defs, PriorIndex, PriorTask, steps);
}

// Writes a "skipped" status by reusing the current request. The first member of JsonObject is
// taken as the action; its form, key value and process carry over, while task id, name, key field
// and status are replaced. Without a usable request no row is written and nothing is reported.
void TQvPEGActions::AddSkippedTaskStatus(const std::string& TaskId, const std::string& TaskName,
                                         const std::string& KeyField) {
  if (!JsonObject || !JsonObject->is_object() || JsonObject->empty() || !JsonObject->begin()->is_object())
    return;
  // The changes go into a copy, since the request still describes the task the user is acting on
  // and later steps read it.
  Json copy = *JsonObject;
  Json& inner = *copy.begin();
  inner["taskid"] = TaskId;
  inner["taskname"] = TaskName;
  inner["keyfield"] = KeyField;
  inner["status"] = "skipped";
  AddRecToQvActiveTaskStatus(copy, copy.begin().key());
}

// ---- status rows, process log, status table

void TQvPEGActions::AddRecToQvActiveTaskStatus(const Json& request, const std::string& ActionKey) {
  // This overload takes the task from the request's member ActionKey. It records the task's
  // parameters as well, but writes no process-log row; the overload taking a dataset row does the
  // reverse.
  if (!request.is_object()) return;
  // The trace gets a copy without the password member, and the values below are still read from
  // the untouched request.
  Json shown = request;
  if (auto o = shown.find(ActionKey); o != shown.end() && o->is_object()) o->erase("password");
  Trace("Input : " + shown.dump());
  auto v = [&](const char* name) { return InnerText(request, ActionKey, name); };
  std::string taskId = v("taskid");
  // An id of "0" is treated like a missing one.
  if (taskId.empty() || taskId == "0") taskId = NewId();
  const std::string status = v("status");
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Append("QvActiveTaskStatus");
  x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x->Submit("TaskId", taskId, "c");
  x->Submit("Transid", v("transid"), "c");
  x->Submit("KeyField", v("keyfield"), "c");
  x->Submit("KeyValue", v("keyvalue"), "c");
  x->Submit("TaskStatus", status, "c");
  x->Submit("Username", qvUserName, "c");
  x->Submit("ProcessName", v("processname"), "c");
  x->Submit("TaskName", v("taskname"), "c");
  x->Submit("StatusReason", v("statusreason"), "c");
  x->Submit("StatusText", v("statustext"), "c");
  std::string taskType, indexNo, subIndexNo;
  // Type and indexes come from the task's own QvActiveTasks row, not from the request. For a newly
  // drawn id there is no such row, so these columns are not submitted and the variables stay
  // empty.
  std::unique_ptr<TXDS> details = GetTaskDetails(taskId);
  if (details && !details->isempty()) {
    taskType = Col(details.get(), "tasktype");
    indexNo = Col(details.get(), "indexno");
    subIndexNo = OrOne(Col(details.get(), "subindexno"));
    x->Submit("TaskType", taskType, "c");
    x->Submit("IndexNo", indexNo, "n");
    x->Submit("SubIndexNo", subIndexNo, "n");
    x->Submit("PriorIndex", Col(details.get(), "priorindex"), "n");
  }
  x->Post();
  // A skipped task was not acted on, so no parameters are kept for it. The call comes after Post
  // and passes the same taskId, which ties the parameter row to the status row even when the id
  // was drawn here.
  if (LowerCase(status) != "skipped")
    AddRecToQvActiveTaskParams(v("processname"), v("taskname"), taskType, v("keyfield"), indexNo,
                               subIndexNo, taskId, status);
}

// Here the task comes from a dataset row, while form, user, status text and reason come from the
// object's members. Those members must be set before the call. A null or empty dataset writes
// nothing.
void TQvPEGActions::AddRecToQvActiveTaskStatus(TXDS* row, const std::string& TaskStatus) {
  if (!row || row->isempty()) return;
  const std::string process = Col(row, "processname"), task = Col(row, "taskname"),
                    taskType = Col(row, "tasktype"), keyValue = Col(row, "keyvalue"),
                    taskId = Col(row, "taskid");
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Append("QvActiveTaskStatus");
  x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x->Submit("ProcessName", process, "c");
  x->Submit("TaskName", task, "c");
  x->Submit("TaskType", taskType, "c");
  x->Submit("KeyField", Col(row, "keyfield"), "c");
  x->Submit("KeyValue", keyValue, "c");
  x->Submit("IndexNo", Col(row, "indexno"), "n");
  x->Submit("TaskId", taskId, "c");
  x->Submit("SubIndexNo", OrOne(Col(row, "subindexno")), "n");
  x->Submit("PriorIndex", Col(row, "priorindex"), "n");
  x->Submit("Transid", TransType, "c");
  x->Submit("TaskStatus", TaskStatus, "c");
  x->Submit("Username", qvUserName, "c");
  x->Submit("StatusText", sGlobStatusText, "c");
  x->Submit("StatusReason", sGlobStatusReason, "c");
  if (bQvSend) x->Submit("SendToComments", sQvSendToComments, "c");
  x->Post();
  if (LowerCase(TaskStatus) != "skipped")
    AddRecToQvProcess(process, task, taskType, taskId, TransType, keyValue, TaskStatus);
}

// Adds one row to the process's own log table and then brings the form's status table up to date.
// Both happen here, so a return before the end leaves the status table unchanged too; that is the
// case for skipped tasks and for processes without a table name.
void TQvPEGActions::AddRecToQvProcess(const std::string& Process, const std::string& Task,
                                      const std::string& TaskType, const std::string& TaskId,
                                      const std::string& Transid, const std::string& KeyValue,
                                      const std::string& TaskStatus) {
  if (LowerCase(TaskStatus) == "skipped") return;
  const std::string table = GetProcessTable(Process);
  if (table.empty()) {
    Trace("Process Table name not defined in the process master.");
    return;
  }
  // A table name cannot be bound as a parameter, so it has to be checked before it is used. A name
  // that is not plain stops the action with an exception, unlike an empty one, which only skips
  // the log.
  if (!peg::IsPlainSqlName(table))
    throw QvException("The process table \"" + table + "\" is not a plain name.");
  const std::string taskId = TaskId.empty() ? NewId() : TaskId;
  std::string keyField, indexNo;
  if (std::unique_ptr<TXDS> d = GetTaskDetails(taskId); d && !d->isempty()) {
    keyField = Col(d.get(), "keyfield");
    indexNo = Col(d.get(), "indexno");
  }
  const std::string display = GetDisplayTextDetails(taskId);
  // The display text holds icon and title around the marker "$#$". For example, "ok.png$#$Order
  // checked" is cut at 6, giving the icon "ok.png" and, from position 9, the title "Order
  // checked". Without the marker both columns are empty.
  const size_t cut = display.find("$#$");
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x->Submit("TaskId", taskId, "c");
  x->Submit("Transid", Transid, "c");
  x->Submit("ProcessName", Process, "c");
  x->Submit("TaskName", Task, "c");
  x->Submit("KeyValue", KeyValue, "c");
  x->Submit("TaskStatus", TaskStatus, "c");
  x->Submit("TaskType", TaskType, "c");
  x->Submit("UserName", gf().username, "c");
  x->Submit("NextTask", "", "c");
  // Key field and index are submitted together as soon as one of them is known, and left out when
  // the task's row was not found.
  if (!keyField.empty() || !indexNo.empty()) {
    x->Submit("KeyField", keyField, "c");
    x->Submit("IndexNo", indexNo, "n");
  }
  x->Submit("displayicon", cut == std::string::npos ? "" : display.substr(0, cut), "c");
  x->Submit("displaytitle", cut == std::string::npos ? "" : display.substr(cut + 3), "c");
  x->Submit("TimelineTitle", GetTimeLineTitle(Process, Task, Transid, indexNo), "c");
  // The condition 1=2 matches no row, so there is nothing to edit and the call adds a new log row.
  x->AddOrEdit(table, "1=2");
  UpdatePEGStatusInQvPegTransTable(Process, Task, Transid, KeyValue, TaskStatus);
}

void TQvPEGActions::UpdatePEGStatusInQvPegTransTable(const std::string& Process, const std::string& Task,
                                                     const std::string& Transid, const std::string& KeyValue,
                                                     const std::string& TaskStatus) {
  // Turns the task's status into that of the whole process: 0 in progress, 1 approved, 2 rejected,
  // 3 withdrawn. An approval gives 1 only when bIsFinalApproval is set; the first approval of a
  // two-step process therefore still writes 0 with the in-progress text. Other statuses, such as
  // returned, also give 0.
  const std::string table = peg::StatusTableName(Transid);
  const std::string status = LowerCase(TaskStatus);
  std::string code = "0", text = Process + " process is in progress.";
  if (status == "approved" && bIsFinalApproval) {
    code = "1";
    text = "Task " + Task + " is approved by " + qvUserName + ".";
  } else if (status == "rejected") {
    code = "2";
    text = "Task " + Task + " is rejected by " + qvUserName + ".";
  } else if (status == "withdrawn") {
    code = "3";
    // A withdrawal prefers the text the user gave; the rejection and approval texts are always
    // built here.
    text = !sGlobStatusText.empty() ? sGlobStatusText : "Task " + Task + " is withdrawn by " + qvUserName + ".";
  }
  const std::string withdrawn = code == "3" ? "T" : "F";
  // With a form store attached, its last saved record id replaces sQvRecordId. If neither gives a
  // value, "0" is written because the column is numeric.
  std::string recordId = sQvRecordId;
  if (NexoDataObj && NexoDataObj->DbCall && NexoDataObj->DbCall->StoreData)
    recordId = std::to_string(static_cast<long long>(NexoDataObj->DbCall->StoreData->LastSavedRecordId));
  WriteStatusTableRow(table,
                     {{"EventDateTime", GetPEGEventDateTime(), "c"},
                      {"Transid", Transid, "c"},
                      {"ProcessName", Process, "c"},
                      {"KeyValue", KeyValue, "c"},
                      {"Recordid", recordId.empty() ? "0" : recordId, "n"},
                      {"Status", code, "n"},
                      {"StatusText", text, "c"},
                      {"withdrawn", withdrawn, "c"}},
                     Process, KeyValue);
  // Only a finished process is passed on to the other forms' tables; an in-progress status stays
  // with the current form.
  if (code != "0") UpdateIntermediateMakeTasksPEGTables(Transid, Process, KeyValue, withdrawn, code, text);
}

void TQvPEGActions::UpdateIntermediateMakeTasksPEGTables(const std::string& Transid, const std::string& Process,
                                                         const std::string& KeyValue, const std::string& WithDrawn,
                                                         const std::string& Status, const std::string& StatusText) {
  // A process can have make tasks on several forms, each form with a status table of its own. This
  // copies the closing status to those of the other forms; the current form is excluded because
  // its caller has just written that table.
  Guard("Error in UpdateIntermediateMakeTasksPEGTables ", [&] {
    std::unique_ptr<TXDS> forms = Query(
        "select transid from qvprocessdefv2 where " + Lower("processname") + "=:pn and " + Lower("tasktype") +
            "='make' and " + Lower("transid") + "<>:tr and " + Lower("active") + "='t'",
        {Text("pn", LowerCase(Process)), Text("tr", LowerCase(Transid))});
    // A form with two active make tasks in the process comes up twice. The second update writes
    // the same values again, so no distinct is needed.
    for (forms->first(); !forms->eof(); forms->next()) {
      const std::string table = peg::StatusTableName(Col(forms.get(), "transid"));
      // Values are bound by position: the list must follow the order of the placeholders in the
      // statement, and "ncccc" holds one type letter for each, n for the numeric Status and c for
      // the four texts. A new placeholder needs its value and its letter at the same position.
      Provider().ExecSQL("update " + table + " set Status = :st, StatusText = :tx, Withdrawn = :wd where " +
                             Lower("Processname") + " = :pn and keyvalue = :kv",
                         std::vector<std::string>{Status, StatusText, WithDrawn, LowerCase(Process), KeyValue},
                         "ncccc", false);
    }
  });
}

std::string TQvPEGActions::GetTaskType(const std::string& TaskId) {
  std::string type;
  Guard("Error in GetTaskType ", [&] {
    type = Scalar("select TaskType from QvActiveTasks where TaskId=:id", {Text("id", LowerCase(TaskId))},
                  "tasktype");
  });
  return type;
}

std::string TQvPEGActions::GetTimeLineTitle(const std::string& Process, const std::string& Task,
                                            const std::string& Transid, const std::string& IndexNo) {
  // The index is bound as a number below, so an empty one is answered here with an empty title.
  // AddRecToQvProcess passes an empty index when it found no row for the task.
  if (Trim(IndexNo).empty()) return {};
  std::string title;
  Guard("Error in GetTimeLineTitle ", [&] {
    title = Scalar("select TimelineTitle from qvprocessdefv2 where " + Lower("ProcessName") + "=:pn and " +
                       Lower("TaskName") + "=:tn and " + Lower("Transid") + "=:tr and Indexno=:ix",
                   {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)), Text("tr", LowerCase(Transid)),
                    Param{"ix", ParamType::Number, IndexNo}},
                   "timelinetitle");
  });
  return title;
}

// Null means the lookup failed, an empty dataset that no task has this id. Callers have to test
// for both before reading a column.
std::unique_ptr<TXDS> TQvPEGActions::GetTaskDetails(const std::string& TaskId) {
  std::unique_ptr<TXDS> x;
  const bool ok = Guard("Error in GetTaskDetails ", [&] {
    x = Query("select TaskType, IndexNo, SubIndexNo, PriorIndex, KeyField from QvActiveTasks where Taskid=:id",
              {Text("id", TaskId)});
  });
  return ok ? std::move(x) : nullptr;
}

// ---- task creation

std::string TQvPEGActions::FieldUser(const std::string& field, const std::string& whole) {
  // Looks for a user under field, first through GetValue and then in the parser alone, and falls
  // back to whole. A result equal to the name asked for counts as unresolved: if "mgr" yields
  // "mgr", whole is tried, and if that also yields only itself the answer is empty.
  std::string u = GetValue(field, 1, false);
  if (u.empty() && dbCall && dbCall->Parser) u = dbCall->Parser->GetVarValue(field);
  if ((u.empty() || u == field) && dbCall && dbCall->Parser) {
    u = dbCall->Parser->GetVarValue(whole);
    if (u == whole) u.clear();
  }
  return u;
}

std::string TQvPEGActions::AddRecToQvActiveTasks(TXDS* src) { return AddRecToQvActiveTasks_PEGV2(src); }

std::string TQvPEGActions::AddRecToQvActiveTasks_PEGV2(TXDS* src) {
  // No row to open is not an error here: the caller gets an empty id, and nothing is written or
  // published.
  if (!src || src->isempty() || src->eof()) {
    Trace("AddRecToQvActiveTasks/ NextTask not found.");
    return {};
  }
  // The two flags are members that the calls below can see, so they must not outlast this task.
  // The destructor clears them on every later exit, an exception included.
  struct TClear {
    TQvPEGActions& a;
    ~TClear() {
      a.bautoapproval = false;
      a.bIsTaskNotification = false;
    }
  } clear{*this};
  const std::string service = LowerCase(servicename);
  const bool returned = service == "qvreturn" || service == "qvrecall";
  // Decides what src is. For a return, a recall or a parent task it is an earlier task's row,
  // whose values are copied as they stand. Otherwise it is a process definition, whose assignee,
  // key value and group still have to be worked out. The column names differ as well: "approvecmt"
  // in a definition is "approvalcomments" in a task row.
  const bool asRow = returned || bIsParentTask;
  const std::string process = ColOrEmpty(src, "processname"), task = ColOrEmpty(src, "taskname"),
                    taskType = ColOrEmpty(src, "tasktype"), indexNo = ColOrEmpty(src, "indexno");
  const std::string user = gf().username;
  const std::string onBehalf = GetValue("QvInitOnBehalf", 1, false);
  const std::string keyField = ColOrEmpty(src, "keyfield");
  const std::string transid = ColOrEmpty(src, "transid");
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  // The new id is drawn here and handed to EndTaskRow below, so all columns of the row have to be
  // submitted between these two calls.
  const std::string newId = BeginTaskRow(*x, src, indexNo);
  SubmitProcessOwner(*x, src, process, task);
  std::string keyValue;
  if (!asRow) {
    const std::string rule = ColOrEmpty(src, "assigntoflg");
    x->Submit("assigntoflg", rule, "c");
    SubmitAssignee(*x, src, rule, user, onBehalf, sQvTaskInitiator);
    x->Submit("approvalcomments", ColOrEmpty(src, "approvecmt"), "c");
    x->Submit("rejectcomments", ColOrEmpty(src, "rejectcmt"), "c");
    x->Submit("returncomments", ColOrEmpty(src, "returncmt"), "c");
    for (const char* c : {"escalation", "reminder", "usebusinessdatelogic"}) x->Submit(c, ColOrEmpty(src, c), "c");
    // The first task opened sets the group, and later ones keep it while the member stays filled.
    // If the first row has index 3, a task at index 4 opened by the same walk is still grouped
    // under 3.
    if (sQvGroupWithPriorIndex.empty()) sQvGroupWithPriorIndex = indexNo;
    x->Submit("groupwithpriorindex", sQvGroupWithPriorIndex, "c");
    // A make task takes its key from sGlobKeyValue, other tasks read it from the key field of the
    // form data at row 1.
    keyValue = SameText(taskType, "make") ? sGlobKeyValue : GetValue(keyField, 1, false);
    if (SameText(taskType, "make")) x->Submit("RecordId", GetRecID(process, transid, keyValue), "n");
  } else {
    // The row's former addressee is not reused: a parent task looks its user up by the old task
    // id, and a return or recall goes to the user chosen beforehand in sQvReturnToUserName.
    x->Submit("ToUser", bIsParentTask ? GetParentTaskUser(ColOrEmpty(src, "taskid")) : sQvReturnToUserName, "c");
    x->Submit("Grouped", "T", "c");
    if (SameText(taskType, "make")) x->Submit("RecordId", ColOrEmpty(src, "recordid"), "n");
    for (const char* c : {"approvalcomments", "rejectcomments", "returncomments", "escalation", "reminder",
                          "usebusinessdatelogic", "groupwithpriorindex"})
      x->Submit(c, ColOrEmpty(src, c), "c");
    keyValue = ColOrEmpty(src, "keyvalue");
  }
  x->Submit("KeyValue", keyValue, "c");
  for (const char* c : {"useridentificationfilter", "useridentificationfilter_of", "mapfield_group", "Transid",
                        "KeyField", "ExecOnApprove"})
    x->Submit(c, ColOrEmpty(src, c), "c");
  EndTaskRow(*x, src, newId, user, sQvTaskPriorIndex, sQvTaskPriorTask, sQvTaskPriorUserName, sQvTaskInitiator,
             onBehalf);

  // Copied tasks are always announced, defined ones only when their definition has a notification
  // entry. The flag is set before the call so that it holds while the message is published.
  if (asRow || !ColOrEmpty(src, "tasknotification").empty()) {
    bIsTaskNotification = true;
    PublishMessageToRMQ(newId, transid, process, task, keyField, keyValue, false, false, true, false);
  }
  // Auto-approval comes last because it acts on the finished task through newId. Copied tasks are
  // left out: approving one at once would undo the return or recall that opened it. An approve
  // task with autoapprove "T" is approved here, and the orphan rule is only looked at when that
  // does not apply.
  if (!asRow) {
    bautoapproval = SameText(taskType, "approve") && SameText(ColOrEmpty(src, "autoapprove"), "t");
    if (bautoapproval) CallPEGApproveUsingTaskId(newId);
    else if (SameText(ColOrEmpty(src, "orphan_autoapproval"), "t"))
      DoAutoApprovalForOrphanTasks(transid, newId, process, task, keyField, keyValue);
  }
  return newId;
}

// Copies existing task rows into new tasks under new ids, with the addressee chosen by ActionFlag.
// Reading starts at the dataset's current row, so the caller positions it.
void TQvPEGActions::AddRecToQvActiveTasks(TXDS* rows, const std::string& ActionFlag, const std::string& User) {
  if (!rows || rows->isempty()) {
    Trace("AddRecToQvActiveTasks/ NextTask not found.");
    return;
  }
  struct TClear {
    bool& f;
    ~TClear() { f = false; }
  } clear{bIsTaskNotification};
  // The same task can come up once per addressee, but is opened once. With flag "1" and the rows
  // Check/ann, Check/bob and Review/cy, Check goes to the manager of ann, the row of bob is passed
  // over, and Review goes to the manager of cy.
  std::vector<std::string> handled;
  for (; !rows->eof(); rows->next()) {
    const std::string process = Col(rows, "processname"), task = Col(rows, "taskname");
    const std::string seen = process + task;
    if (std::find(handled.begin(), handled.end(), seen) != handled.end()) continue;
    handled.push_back(seen);
    std::unique_ptr<TXDS> x = Dbm().GetXDS();
    x->Append("QvActiveTasks");
    const std::string newId = NewId();
    x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
    x->Submit("TaskId", newId, "c");
    // ToUser, assigntoflg and the grouping columns are missing from this list on purpose, since
    // they are set anew below.
    for (const char* c : {"ProcessName", "TaskName", "TaskType", "TaskDescription", "ProcessOwner", "POwnerFilter",
                          "MapFieldValue", "approvalcomments", "rejectcomments", "returncomments", "escalation",
                          "reminder", "usebusinessdatelogic", "useridentificationfilter",
                          "useridentificationfilter_of", "mapfield_group", "Transid", "KeyField", "ExecOnApprove",
                          "KeyValue", "DisplayIcon", "DisplayButtons", "returnable", "allowsend", "allowsendflg",
                          "sendtoactor", "initiator_approval", "isoptional", "autoapprove", "approvereasons",
                          "defapptext", "returnreasons", "defrettext", "rejectreasons", "defregtext", "FromUser",
                          "PriorTaskName", "PriorUserName", "Initiator", "initonbehalf"})
      x->Submit(c, ColOrEmpty(rows, c), "c");
    for (const char* c : {"IndexNo", "SubIndexNo", "processownerflg", "PriorIndex"})
      x->Submit(c, ColOrEmpty(rows, c), "n");
    if (SameText(Col(rows, "tasktype"), "make")) x->Submit("RecordId", ColOrEmpty(rows, "recordid"), "n");
    if (sQvGroupWithPriorIndex.empty()) sQvGroupWithPriorIndex = Col(rows, "indexno");
    x->Submit("groupwithpriorindex", sQvGroupWithPriorIndex, "c");
    x->Submit("DisplayTitle", FillDynamicParams(ColOrEmpty(rows, "displaytitle")), "c");
    x->Submit("DIsplaySubTitle", FillDynamicParams(ColOrEmpty(rows, "displaysubtitle")), "c");
    // Only flags "1" and "6", which derive a user from each row's own addressee, go on to further
    // rows. In the other cases the loop ends after the first task it opens.
    bool stop = true;
    const std::string current = Col(rows, "touser");
    // Grouped is marked only when a user was found, so a task without a manager is still written,
    // with an empty ToUser.
    auto assigned = [&](const std::string& u) {
      x->Submit("ToUser", u, "c");
      if (!u.empty()) x->Submit("Grouped", "T", "c");
    };
    if (ActionFlag == "1") {
      x->Submit("assigntoflg", "1", "c");
      assigned(GetReportingManager(current));
      stop = false;
    } else if (ActionFlag == "2") {
      x->Submit("assigntoflg", "2", "c");
      std::string actor = User;
      // With "none" the actor's name is formed from process and task: "Buy" and "Check" give
      // "BuyCheck".
      if (SameText(actor, "none")) actor = process + task;
      x->Submit("AssignToActor", actor, "c");
      x->Submit("ActorFilter", GetActorFilter(actor), "c");
    } else if (ActionFlag == "3") {
      x->Submit("assigntoflg", "1", "c");
      x->Submit("ToUser", "", "c");
    } else if (ActionFlag == "6") {
      x->Submit("assigntoflg", "6", "c");
      assigned(GetSkipLevelRM(current));
      stop = false;
    } else if (!User.empty()) {
      x->Submit("assigntoflg", "9", "c");
      x->Submit("ToUser", User, "c");
      x->Submit("Grouped", "T", "c");
    }
    // The row must be posted before the two content columns are written, because WriteStream finds
    // it by its TaskId.
    x->Post();
    std::string content = Rejoined(ColOrEmpty(rows, "displaycontent"));
    if (Trim(content).empty()) content = getDisplayData();
    if (!content.empty()) WriteStream("DIsplayContent", "QvActiveTasks", "TaskId", newId, content);
    const std::string mcontent = FillDynamicParams(Rejoined(ColOrEmpty(rows, "displaymcontent")));
    if (!Trim(mcontent).empty()) WriteStream("displaymcontent", "QvActiveTasks", "TaskId", newId, mcontent);
    if (bQvSend && !User.empty()) {
      bIsTaskNotification = true;
      PublishMessageToRMQ(newId, Col(rows, "transid"), process, task, Col(rows, "keyfield"),
                          Col(rows, "keyvalue"), false, false, true, false);
    }
    if (stop) break;
  }
}

// ---- task parameters

std::string TQvPEGActions::ProcessTaskParams(const std::string& List, const std::string& FormId) {
  // Refreshes the items that refer to a field of this form and keeps the rest as they are. On a
  // standard exception the result is empty, and the caller then leaves these parameters out.
  try {
    std::vector<std::string> out;
    for (const std::string& item : peg::SplitTaskParams(List)) {
      std::string kept = item;
      if (item.find('=') != std::string::npos) {
        const std::string name = peg::TaskParamName(item);
        const size_t dot = name.find('.');
        // The field name starts two places after the dot, so one character between them is passed
        // over. For form "pgo" the item "pgo.fregion=old" has its dot at 3 and asks for "region";
        // if that holds North, the item becomes "pgo.fregion=North". The length test keeps substr
        // in range: "pgo." is left unchanged. The form id is compared with case.
        if (dot != std::string::npos && name.substr(0, dot) == FormId && dot + 2 <= name.size())
          kept = name + "=" + GetValue(name.substr(dot + 2), 1, false);
      }
      out.push_back(kept);
    }
    // A list of one empty item is returned as two quote characters, so the caller does not see it
    // as empty.
    if (out.size() == 1 && out[0].empty()) return "\"\"";
    return peg::JoinTaskParams(out);
  } catch (const std::exception& x) {
    Trace(std::string("ProcessTaskParams/ Error ") + x.what());
    return {};
  }
}

void TQvPEGActions::AddRecToQvActiveTaskParams(const std::string& Process, const std::string& Task,
                                               const std::string& TaskType, const std::string& KeyField,
                                               const std::string& IndexNo, const std::string& SubIndexNo,
                                               const std::string& TaskId, const std::string& TaskStatus) {
  // The key value is read from the form data through KeyField, not taken from the request.
  const std::string keyValue = GetValue(KeyField, 1, false);
  const std::string form = dbCall && dbCall->StoreData ? dbCall->StoreData->TransType() : TransType;
  const std::string def = GetTaskParams(Process, Task, keyValue, form, true);
  std::string list = def.empty() ? std::string() : GetTaskParamsValues(def);
  std::string active = GetTaskParams(Process, Task, keyValue, form, false);
  if (!active.empty() && bIsPEGApprovalOnSave) active = ProcessTaskParams(active, form);
  // The active parameters go in front of the definition's: "a=1" and "b=2" give "a=1,b=2".
  if (!active.empty()) list = list.empty() ? active : active + "," + list;
  // The initiation time is added only when the list does not hold it yet, so a value carried along
  // from an earlier step survives. The time of the present action, static.qv__don, is set on each
  // call instead.
  if (LowerCase(list).find("static.qv__doi") == std::string::npos) {
    const std::string init = gf().ConvertTimestampToDateTime(GetTransInitDateTime(Process, keyValue));
    list = "static.qv__doi=" + init + (list.empty() ? "" : "," + list);
  }
  list = peg::SetTaskParamValue(list, "static.qv__don", gf().ConvertTimestampToDateTime(GetPEGEventDateTime()));
  const std::string taskId = TaskId.empty() ? NewId() : TaskId;
  const double rid = dbCall && dbCall->StoreData ? dbCall->StoreData->LastSavedRecordId : 0;
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Append("QvActiveTaskParams");
  x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x->Submit("TaskId", taskId, "c");
  x->Submit("Transid", form, "c");
  x->Submit("KeyField", KeyField, "c");
  x->Submit("KeyValue", keyValue, "c");
  // The cast drops the decimals: std::to_string of the double 12 would give "12.000000".
  x->Submit("RecordId", std::to_string(static_cast<long long>(rid)), "n");
  x->Submit("TaskStatus", TaskStatus, "c");
  x->Submit("Username", qvUserName, "c");
  x->Submit("ProcessName", Process, "c");
  x->Submit("TaskName", Task, "c");
  x->Submit("TaskType", TaskType, "c");
  if (!IndexNo.empty()) x->Submit("IndexNo", IndexNo, "n");
  x->Submit("SubIndexNo", OrOne(SubIndexNo), "n");
  x->Submit("PriorIndex", "0", "n");
  x->Submit("TaskParams", list, "c");
  x->Post();
}

void TQvPEGActions::AddRecToQvTaskData(const std::string& ActionKey, const std::string& TaskId,
                                       const std::string& Data, const Json& request) {
  // Form, key field and key value come from the request's member ActionKey; those that are missing
  // are submitted as empty text.
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Append("QvActiveTaskData");
  x->Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x->Submit("TaskId", TaskId, "c");
  x->Submit("Transid", InnerText(request, ActionKey, "transid"), "c");
  x->Submit("KeyField", InnerText(request, ActionKey, "keyfield"), "c");
  x->Submit("KeyValue", InnerText(request, ActionKey, "keyvalue"), "c");
  x->Submit("DataValues", Data, "c");
  x->Post();
}

// ---- next-task selection

std::unique_ptr<TXDS> TQvPEGActions::GetNextTask(const std::string& Task, const std::string& Process,
                                                 const std::string& Transid) {
  Trace("GetNextTask starts...");
  // A task whose definition is gone would be closed with nothing opened
  // after it, leaving its process in progress for ever.
  if (Query(std::string(kDefsSql) + Lower("pdv.processname") + "=:pn and " + Lower("pdv.taskname") +
                "=:tn and " + Lower("pdv.transid") + "=:tr and " + Lower("pdv.active") + "='t'",
            {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)), Text("tr", LowerCase(Transid))})
          ->isempty())
    throw QvException("The process " + Process + " has no active definition of its task " + Task +
                      " for the form " + Transid + ": the task cannot be acted on.");
  // The walk opens the tasks itself, so callers get null and must not read a next task from the
  // result. The check above runs first, so a refused task leaves nothing half written.
  GetNextTask_PEGV2(Task, Process, Transid);
  return nullptr;
}

void TQvPEGActions::GetNextTask_PEGV2(const std::string& Task, const std::string& Process,
                                      const std::string& Transid) {
  // WalkToNextTask is given the steps that differ on the action side. Its walk step leads through
  // EVALProcessSet and WalkRules to AddRecToQvActiveTasks, which writes the new task.
  TNextTaskSteps steps;
  // The jump to the level of the task the approval names.
  steps.jump = [this](TXDS& defs) -> std::pair<std::string, long> {
    // The pair "0" and 0 stands for no jump. It is returned both when no task was named and when
    // the name is not among the definitions.
    if (Trim(sPEG_aprvNfwd_NextTaskName).empty()) return {"0", 0};
    // The first definition with the name wins. On a match the dataset stays on that row, otherwise
    // it is left past the end.
    for (defs.first(); !defs.eof(); defs.next())
      if (SameText(Col(&defs, "taskname"), sPEG_aprvNfwd_NextTaskName)) {
        const std::string level = Col(&defs, "indexno");
        return {level, Level(level)};
      }
    return {"0", 0};
  };
  // Remembers whether the current task belongs to a parent task; a blank parent name resets the
  // flag to false.
  steps.atResumeRow = [this](TXDS& defs) {
    sQvSubTasks_ParentTask = Col(&defs, "parenttaskname");
    bCurTaskIsSubTask = !Trim(sQvSubTasks_ParentTask).empty();
  };
  // The process can also end without a rule walk, so the final approval is marked here as well as
  // in EVALProcessSet.
  steps.atProcessEnd = [this] {
    if (LowerCase(servicename) == "qvapprove") bIsFinalApproval = true;
  };
  steps.skip = [this](TXDS& defs) { AddSkippedTaskStatus("", Col(&defs, "taskname"), Col(&defs, "keyfield")); };
  steps.walk = [&](TXDS& defs, const std::string& priorIndex, const std::string& priorTask) {
    // The result is not used: the call is made for its effects, and has to come before the rules
    // are evaluated.
    GetTaskParams(Process, Task, sGlobKeyValue, Transid);
    EVALProcessSet(&defs, priorIndex, priorTask);
  };
  WalkToNextTask(Task, Process, Transid, steps);
}

}  // namespace qv
