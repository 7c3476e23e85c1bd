// TQvPEGActions: the engine's automatic steps, bulk approval, send and
// transfer, forward by task id and withdrawal.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "processactions/uQvPEGActions.h"
#include "workflow/uQvPEGRows.h"

namespace qv {

using peg::Col;
using peg::Text;

namespace {

// The open tasks of a record: no status row of the same task, form and key.
const char* kOpenTasksSql =
    "select t.* from QvActiveTasks t where not exists (select 1 from QvActiveTaskStatus s where "
    "s.TaskId = t.TaskId and s.Transid = t.Transid and s.KeyField = t.KeyField and s.KeyValue = t.KeyValue)";

// Sets a flag for a scope and gives it its old value back.
struct TFlag {
  // Held by reference, so the flag must outlive the guard.
  bool& flag;
  bool old;
  // The old value is copied in the initializer list, before the body overwrites the flag. Nested
  // guards therefore unwind correctly: one that sets true over true leaves true behind, and the
  // outermost one brings back false.
  TFlag(bool& f, bool v) : flag(f), old(f) { f = v; }
  ~TFlag() { flag = old; }
};

// Shared by the automatic approval and the same-user forward; the two differ in the status reason
// they set beside it.
const char* kApprovalText = "The task was automatically forwarded.";

}  // namespace

// ---- the engine's steps

Json TQvPEGActions::PreparePEGQvPEGActionsRequestPayload(
    const std::string& ActionKey, const std::string& Status, const std::string& Transid,
    const std::string& TaskId, const std::string& ProcessName, const std::string& TaskName,
    const std::string& KeyField, const std::string& KeyValue, const std::string& Users) {
  // Builds the same shape a client would send, so that engine steps and bulk approvals pass
  // through RunTaskAction like any other request. ActionKey must be the lower-cased service name,
  // since the members are looked up under it.
  Json r = Json::object();
  r["redisportno"] = "";
  r["redisserver"] = "";
  r["redispwd"] = "";
  r["qvpapp"] = Dbm().Connection ? Dbm().Connection->ConnectionName : std::string();
  // The acting user is the call's own user, not the user the task is addressed to.
  r["username"] = gf().username;
  r["seed"] = gf().DoDebug.Active() ? "True" : "";
  r["trace"] = "";
  r["transid"] = Transid;
  r["taskid"] = TaskId;
  r["taskname"] = TaskName;
  r["processname"] = ProcessName;
  r["keyfield"] = KeyField;
  r["keyvalue"] = KeyValue;
  r["status"] = Status;
  // bIsAmendment must be set for the task's process before this call. The record id comes from
  // GetRecID with the same process, form and key that ReadAmendment uses for its comparison, so
  // the two agree.
  if (bIsAmendment) {
    r["isamendment"] = "true";
    r["recordid"] = GetRecID(ProcessName, Transid, KeyValue);
  }
  if (bIsPEGAttached) r["ispeg"] = "true";
  // A text or reason given for a bulk approval takes precedence over the one already set; an empty
  // bulk value leaves the current one in place.
  if (!sQvBulkStatusText.empty()) sGlobStatusText = sQvBulkStatusText;
  if (!sQvBulkStatusReason.empty()) sGlobStatusReason = sQvBulkStatusReason;
  r["statustext"] = sGlobStatusText;
  r["statusreason"] = sGlobStatusReason;
  // Left out when blank, as it is for DoPEGApproval, the same-user forward and the bulk approval,
  // which pass an empty string.
  if (!Trim(Users).empty()) r["sendtouser"] = Users;
  // An empty object is not the same as no userdata: UserData returns a pointer to it, so
  // SaveUserData goes on to save the form. For an approval the saved columns then hold just the
  // key field and its value.
  r["userdata"] = Json::object();
  Json out = Json::object();
  out[ActionKey] = std::move(r);
  out["globalvars"] = Json::object();
  out["uservars"] = Json::object();
  Trace(out.dump());
  return out;
}

// Turns the task's data into a qvapprove request and runs it through QvApprove. Whether a failure
// reaches the caller depends on the flags tested in the catch block, so a normal return does not
// prove that the task was approved.
void TQvPEGActions::DoPEGApproval(const std::string& Transid, const std::string& TaskId,
                                  const std::string& ProcessName, const std::string& TaskName,
                                  const std::string& KeyField, const std::string& KeyValue) {
  try {
    const Json request = PreparePEGQvPEGActionsRequestPayload("qvapprove", "approved", Transid, TaskId,
                                                              ProcessName, TaskName, KeyField, KeyValue, "");
    Trace(QvApprove(request));
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/DoPEGApproval Error : ") + x.what());
    // The approval a save asked for fails that save; automatic ones fail alone.
    if (bIsPEGApprovalOnSave && !bautoapproval && !bEngineStep) throw;
  }
}

// Takes form, process, names and key from the task's own row, so the caller needs just the id. Set
// bautoapproval before the call if the approval is automatic: it is cleared on the way out and so
// covers one task.
void TQvPEGActions::CallPEGApproveUsingTaskId(const std::string& pTaskId) {
  // Clears the flag and the status texts on each way out, including the early return and the
  // rethrow, so that they do not carry over to the next action on this object.
  struct TClear {
    TQvPEGActions& a;
    ~TClear() {
      a.bautoapproval = false;
      a.sGlobStatusText.clear();
      a.sGlobStatusReason.clear();
    }
  } clear{*this};
  try {
    std::unique_ptr<TXDS> t = GetTaskDataset(pTaskId, false);
    if (!t || t->isempty()) {
      // A save that names a task nobody has is refused, not passed over.
      if (bIsPEGApprovalOnSave && !bautoapproval) throw QvException("The task " + pTaskId + " is not an open task.");
      return;
    }
    sGlobTaskId = Col(t.get(), "taskid");
    TransType = Col(t.get(), "transid");
    sQvRecordId = GetRecIDUsingTaskId(pTaskId);
    // As the bulk approval does: an amendment process's task approves as one,
    // with its record, so that its final approval accepts the amendment.
    bIsAmendment = IsAmendmentProcess(Col(t.get(), "processname"));
    // The texts must be in place before DoPEGApproval, which copies them into the request.
    if (bautoapproval) {
      sGlobStatusText = kApprovalText;
      sGlobStatusReason = "The task was automatically forwarded because Auto Approval was enabled for this task.";
    }
    DoPEGApproval(Col(t.get(), "transid"), Col(t.get(), "taskid"), Col(t.get(), "processname"),
                  Col(t.get(), "taskname"), Col(t.get(), "keyfield"), Col(t.get(), "keyvalue"));
  } catch (const std::exception& x) {
    Trace(std::string("CallPEGApproveUsingTaskId Error : ") + x.what());
    throw QvException(x.what());
  }
}

// An orphan task is a grouped one without a user. Both the empty string and null are tested
// because databases differ in how they store an empty text; Oracle, for one, keeps it as null.
bool TQvPEGActions::IsOrphanTask(const std::string& TaskId) {
  return GetDataRowCount("QvActiveTasks", "TaskId",
                         "TaskId=:id and (ToUser = '' or ToUser is null) and " + Lower("Grouped") + "='t'",
                         {Text("id", TaskId)}, "") > 0;
}

// Approves the task as an engine step if nobody is assigned to it, and does nothing otherwise.
// Errors are traced and go no further, so the caller carries on either way.
void TQvPEGActions::DoAutoApprovalForOrphanTasks(const std::string& pTransid, const std::string& pTaskId,
                                                 const std::string& pProcessName, const std::string& pTaskName,
                                                 const std::string& pKeyField, const std::string& pKeyValue) {
  try {
    if (!IsOrphanTask(pTaskId)) return;
    // While this is set, RunTaskAction skips its user checks, which a task without a user has
    // nobody to meet, and DoPEGApproval keeps a failure to itself. The guard ends with the try
    // block.
    TFlag engine(bEngineStep, true);
    DoPEGApproval(pTransid, pTaskId, pProcessName, pTaskName, pKeyField, pKeyValue);
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/DoAutoApprovalForOrphanTasks Error : ") + x.what());
  }
}

// RunTaskAction calls this near the end of its transaction with the task just completed. That task
// serves to find the process and key value whose open tasks are then searched. An unknown task is
// passed over, and an error is traced without being thrown on.
void TQvPEGActions::DoAutoForwardForSameUser(const std::string& pTaskId) {
  qvUserName = gf().username;
  // Drops the texts of the action just completed, so that they are not taken for those of a
  // forwarded task.
  sGlobStatusText.clear();
  sGlobStatusReason.clear();
  try {
    std::unique_ptr<TXDS> t = GetTaskDataset(pTaskId, false);
    if (!t || t->isempty()) return;
    sGlobTaskId = Col(t.get(), "taskid");
    TransType = Col(t.get(), "transid");
    AutoForwardTaskIfSameUserFound(Col(t.get(), "processname"), Col(t.get(), "keyvalue"));
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/DoAutoForwardForSameUser Error : ") + x.what());
  }
}

// Completes open check and approve tasks that a user has sent to himself. If ann approves one task
// and the next goes from ann to ann, that one is completed too. Its action ends in
// DoAutoForwardForSameUser again, so a chain of such tasks is followed by recursion. It comes to
// an end because each action records its task's status before it searches for more.
void TQvPEGActions::AutoForwardTaskIfSameUserFound(const std::string& ProcessName, const std::string& KeyValue) {
  try {
    std::unique_ptr<TXDS> rows = Query(std::string(kOpenTasksSql) + " and t.ProcessName=:pn and t.KeyValue=:kv and t.FromUser = t.ToUser and " +
                                           Lower("t.TaskType") + " in ('check','approve')",
                                       {Text("pn", ProcessName), Text("kv", KeyValue)});
    if (rows->isempty()) return;
    Trace("QvPEGActions/Sameuser found in both the current and next levels.");
    // The rows were read before the first forward, so later ones may be out of date by the time
    // they are reached; hence the fresh status query for each task.
    for (rows->first(); !rows->eof(); rows->next()) {
      const std::string taskId = Col(rows.get(), "taskid"), task = Col(rows.get(), "taskname");
      // A task an earlier forward of this walk has completed meanwhile is passed over.
      if (!Query("select taskid from QvActiveTaskStatus where TaskId=:id", {Text("id", taskId)})->isempty()) continue;
      Trace("QvPEGActions/Processing Task : " + taskId + " - " + task);
      sGlobStatusText = kApprovalText;
      sGlobStatusReason =
          "The task was automatically forwarded due to the presence of the same \"To user\" in both the current "
          "and next levels.";
      // The query admits just the two types in any letter case, so whatever is not a check is an
      // approve. The choice decides the request key, the status and the method called below, and
      // these must match.
      const bool check = SameText(Col(rows.get(), "tasktype"), "check");
      const Json request = PreparePEGQvPEGActionsRequestPayload(
          check ? "qvcheck" : "qvapprove", check ? "checked" : "approved", Col(rows.get(), "transid"), taskId,
          Col(rows.get(), "processname"), task, Col(rows.get(), "keyfield"), Col(rows.get(), "keyvalue"), "");
      TFlag engine(bEngineStep, true);
      // A check task is checked within the caller's transaction, as an
      // approval is: the check action's own transaction would end the caller's.
      Trace(check ? QvCheck(request) : QvApprove(request));
    }
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/AutoForwardTaskIfSameUserFound Error : ") + x.what());
    // Ends the walk at the first task that fails; DoAutoForwardForSameUser catches this and traces
    // it.
    throw QvException(x.what());
  }
}

// ---- forward, send and transfer

std::string TQvPEGActions::ForwardPEGTask(const std::string& pTaskId, int pPEGActionFlagValue,
                                          const std::string& pEscalateToActor) {
  // Closes the task with the status "forwarded" and adds new tasks copied from its row. Both
  // happen in one Atomically block, so that the task is not closed without its successor when a
  // later step throws.
  try {
    Atomically([&] {
      std::unique_ptr<TXDS> t = GetTaskDataset(pTaskId, true);
      if (!t || t->isempty()) throw QvException("No Task found for the TaskId " + pTaskId);
      // The task's own form is the one acted on.
      TransType = Col(t.get(), "transid");
      AddRecToQvActiveTaskStatus(t.get(), "forwarded");
      const std::string flag = std::to_string(pPEGActionFlagValue);
      // With this flag the actors are a comma-separated list, and "a,b" gives two new tasks.
      // Without it the whole text goes to a single new task, commas included. In the list, an
      // empty entry ends the loop.
      if (bIsPEGRemindEscalateV2) {
        for (const std::string& actor : SplitAt(pEscalateToActor, ',')) {
          if (actor.empty()) break;
          // Goes back to the task's row before each copy, so that every actor's task starts from
          // the same source.
          t->first();
          AddRecToQvActiveTasks(t.get(), flag, actor);
        }
      } else {
        t->first();
        AddRecToQvActiveTasks(t.get(), flag, pEscalateToActor);
      }
    });
    return Answer("success", "Forwarded successfully.");
  } catch (const std::exception& x) {
    Trace(std::string("Error in ForwardPEGTask ") + x.what());
    throw QvException(std::string("Error in ForwardPEGTask ") + x.what());
  }
}

// Saves the form with the user data sent along, then transfers the task to the given users. The
// steps share one transaction block, so the save and the transfer belong together.
std::string TQvPEGActions::QvSend(const Json& pJSONObject) {
  const Json* keepRequest = JsonObject;
  // Member takes no request argument, so this must be set before the first member is read. The old
  // pointer comes back in TEnd, after which the caller's object is no longer referred to.
  JsonObject = &pJSONObject;
  struct TEnd {
    TQvPEGActions& a;
    const Json* request;
    ~TEnd() {
      a.FreeSdef();
      a.bQvSend = false;
      a.JsonObject = request;
    }
  } end{*this, keepRequest};
  try {
    const std::string transid = Trim(Member("qvsend", "transid")), taskId = Trim(Member("qvsend", "taskid")),
                      actor = Trim(Member("qvsend", "sendtoactor")), users = Trim(Member("qvsend", "sendtouser")),
                      comments = Member("qvsend", "comments");
    // Holds pointers to the trimmed values, so a member of blanks counts as missing. The first
    // missing one is reported, in this order.
    const std::pair<const char*, const std::string*> required[] = {
        {"Transid", &transid}, {"TaskId", &taskId}, {"sendtouser", &users}};
    for (const auto& [label, value] : required)
      if (value->empty())
        throw QvException(Answer("failed", std::string(label) + " not specified in the " + servicename +
                                                   " service request."));
    sGlobTaskId = taskId;
    qvUserName = Trim(Member("qvsend", "username"));
    if (!gf().username.empty() && !SameUser(gf().username, qvUserName))
      throw QvException("The user " + qvUserName + " may not act for the user " + gf().username + ".");
    bQvSend = true;
    MakeSdef(transid);
    std::string answer;
    Atomically([&] {
      // A task that is not found is not refused here: TransferPEGTask looks it up again and
      // throws, which also abandons the save made in between.
      std::unique_ptr<TXDS> t = GetTaskDataset(taskId, false);
      if (t && !t->isempty())
        CheckTaskForUser(taskId, transid, Col(t.get(), "keyvalue"), qvUserName);
      // Stays null unless userdata is an object. Unlike UserData, which throws on another type,
      // this treats such a value as absent.
      const Json* userdata = nullptr;
      if (auto o = pJSONObject.find("qvsend"); o != pJSONObject.end() && o->is_object())
        if (auto u = o->find("userdata"); u != o->end() && u->is_object()) userdata = &*u;
      Json values = userdata ? *userdata : Json::object();
      if (userdata) bHasTstructData = HasTstructData(values, transid);
      else Trace("UserData not available in the qvsend service request.");
      Json payload = Json::object();
      payload["qvpapp"] = Member("qvsend", "qvapp");
      payload["username"] = Member("qvsend", "username");
      payload["password"] = Member("qvsend", "password");
      payload["seed"] = Member("qvsend", "seed");
      payload["trace"] = tfile;
      payload["recordid"] = "0";
      payload["changedrows"] = Json::object();
      // Without user data the array stays empty, and the form is still saved with "[]" as its
      // rows.
      Json rows = Json::array();
      if (userdata) {
        const std::string keyField = Member("qvsend", "keyfield");
        // As for an approval, the key field is taken from the request and not from the user data.
        values.erase(keyField);
        values[keyField] = Member("qvsend", "keyvalue");
        Json row = Json::object();
        row["rowno"] = "001";
        row["text"] = "0";
        row["columns"] = values;
        rows.push_back(Json{{"qvp_recid1", Json::array({row})}});
      }
      Trace("SaveForm : " + SaveForm(GetSaveFormPayLoad(payload, transid, rows.dump()), transid, "qvsend"));
      answer = TransferPEGTask(transid, taskId, users, actor, comments);
    });
    return answer;
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/QvSend Error : ") + x.what());
    throw QvException(std::string("Error in QvSend ") + x.what());
  }
}

// Closes the task as "transferred" and adds one open task for each user listed. For Users "u1,u2"
// that makes one status record and two new tasks. QvSend calls it from within its own transaction
// block.
std::string TQvPEGActions::TransferPEGTask(const std::string& Transid, const std::string& TaskId,
                                           const std::string& Users, const std::string& Actor,
                                           const std::string& Comments) {
  try {
    // Tested before the block begins, so that a task is not closed with nobody to receive it.
    if (Trim(Users).empty()) throw QvException("TransferPEGTask/ ToUser is empty. Taskid : " + TaskId);
    Atomically([&] {
      TransType = Transid;
      std::unique_ptr<TXDS> t = GetTaskDataset(TaskId, true);
      if (!t || t->isempty()) throw QvException("No Task found for the TaskId " + TaskId);
      sQvRecordId = GetRecIDUsingTaskId(TaskId);
      sQvSendToActor = Actor;
      sQvSendToComments = Comments;
      AddRecToQvActiveTaskStatus(t.get(), "transferred");
      for (const std::string& user : SplitAt(Users, ',')) {
        if (user.empty()) break;
        t->first();
        AddRecToQvActiveTasks(t.get(), "", user);
      }
    });
    return Answer("success", "Task Transferred successfully.");
  } catch (const std::exception& x) {
    Trace(std::string("Error in TransferPEGTask ") + x.what());
    // The prefix is added at each level, so a failure during QvSend reads "Error in QvSend Error
    // in TransferPEGTask ..." followed by the cause.
    throw QvException(std::string("Error in TransferPEGTask ") + x.what());
  }
}

// ---- bulk approval and withdrawal

std::unique_ptr<TXDS> TQvPEGActions::GetBulkTaskDataset(const std::string& TaskIds, const std::string& User) {
  // Returns the listed tasks that are addressed to the user; the ids of other users' tasks are
  // left out without an error. A null result means that the query failed, whereas no match gives
  // an empty dataset.
  std::unique_ptr<TXDS> x;
  const bool ok = Guard("Error in GetBulkTaskDataset ", [&] {
    qv::sql::Params params{Text("us", User)};
    // Each id becomes a bound parameter and not part of the SQL text: "12,15" gives ":t0,:t1",
    // with t0 bound to 12 and t1 to 15. The names in the text and in params must stay in step.
    std::string in;
    int i = 0;
    for (const std::string& id : SplitAt(TaskIds, ',')) {
      const std::string p = "t" + std::to_string(i++);
      in += (in.empty() ? ":" : ",:") + p;
      params.push_back(Text(p.c_str(), id));
    }
    x = Query("select * from QvActiveTasks where TaskId in (" + in + ") and ToUser=:us", params);
  });
  return ok ? std::move(x) : nullptr;
}

// Approves a comma-separated list of tasks by building a separate request for each row, with the
// status text and reason of the bulk request. The user and the texts are read first, because each
// QvApprove points JsonObject at its own request while it runs.
void TQvPEGActions::DoBulkQvApprove(const Json* pJSONObject) {
  if (!pJSONObject || !pJSONObject->is_object()) throw QvException("Invalid request payload.");
  const Json* keepRequest = JsonObject;
  JsonObject = pJSONObject;
  struct TEnd {
    TQvPEGActions& a;
    const Json* request;
    // Sets both flags to false instead of to their earlier values, so nothing of the last row's
    // process type stays behind.
    ~TEnd() {
      a.bIsAmendment = false;
      a.bIsPEGAttached = false;
      a.JsonObject = request;
    }
  } end{*this, keepRequest};
  const std::string taskIds = Member("qvapprove", "taskid");
  if (Trim(taskIds).empty()) throw QvException("TaskId not specified in the service request.");
  qvUserName = Member("qvapprove", "username");
  sQvBulkStatusText = Member("qvapprove", "statustext");
  sQvBulkStatusReason = Member("qvapprove", "statusreason");
  std::unique_ptr<TXDS> rows = GetBulkTaskDataset(taskIds, qvUserName);
  if (!rows) return;
  try {
    // Each row is approved through its own transaction block. The first failure is thrown on and
    // ends the loop, so the tasks after it are not tried.
    for (rows->first(); !rows->eof(); rows->next()) {
      // Decided anew for each row, as the list may mix processes. Exactly one of the two flags is
      // true, so a request carries either isamendment with a recordid or ispeg.
      bIsAmendment = IsAmendmentProcess(Col(rows.get(), "processname"));
      bIsPEGAttached = !bIsAmendment;
      sGlobTaskId = Col(rows.get(), "taskid");
      const Json request = PreparePEGQvPEGActionsRequestPayload(
          "qvapprove", "approved", Col(rows.get(), "transid"), sGlobTaskId, Col(rows.get(), "processname"),
          Col(rows.get(), "taskname"), Col(rows.get(), "keyfield"), Col(rows.get(), "keyvalue"), "");
      Trace(QvApprove(request));
    }
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/DoBulkQvApprove Error : ") + x.what());
    throw QvException(x.what());
  }
}

// Any task of the process can be named: its row supplies the form, process and key by which the
// initiator and the open tasks are found.
std::string TQvPEGActions::QvWithdraw(const Json* pJSONObject) {
  if (!pJSONObject || !pJSONObject->is_object()) throw QvException("Invalid request payload.");
  const Json* keepRequest = JsonObject;
  JsonObject = pJSONObject;
  struct TEnd {
    TQvPEGActions& a;
    const Json* request;
    ~TEnd() { a.JsonObject = request; }
  } end{*this, keepRequest};
  const std::string taskId = Trim(Member("qvwithdraw", "taskid"));
  if (taskId.empty()) throw QvException("TaskId not specified in the service request.");
  try {
    qvUserName = Member("qvwithdraw", "username");
    const std::string status = Member("qvwithdraw", "status");
    sGlobStatusText = Member("qvwithdraw", "statustext");
    sGlobStatusReason = Member("qvwithdraw", "statusreason");
    std::unique_ptr<TXDS> t = GetTaskDataset(taskId, false);
    // An unknown task is not an error here; the caller gets an empty string in place of an answer.
    if (!t || t->isempty()) return {};
    sGlobTaskId = Col(t.get(), "taskid");
    TransType = Col(t.get(), "transid");
    sQvRecordId = GetRecIDUsingTaskId(taskId);
    // Only the process's initiator (the call's own user) may withdraw it.
    const std::string initiator = Scalar(
        "select Initiator from QvActiveTasks where " + Lower("ProcessName") + "=:pn and " + Lower("KeyValue") +
            "=:kv and " + Lower("TaskType") + "='make' order by IndexNo, EventDateTime",
        {Text("pn", LowerCase(Col(t.get(), "processname"))), Text("kv", LowerCase(Col(t.get(), "keyvalue")))},
        "initiator");
    // Both the user named in the request and the call's own user, if there is one, must match.
    // With initiator ann and a request naming ann, a call made by bob is still refused.
    if (!SameUser(initiator, qvUserName) || (!gf().username.empty() && !SameUser(gf().username, qvUserName)))
      throw QvException("Only the initiator of the process may withdraw it.");
    // One block around all the open tasks, so that a failure part way does not leave the process
    // half withdrawn.
    Atomically([&] { WithDrawProcess(Col(t.get(), "transid"), Col(t.get(), "keyvalue"), status); });
    return Answer("success", "QvWithdraw completed successfully.");
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/QvWithdraw Error : ") + x.what());
    throw QvException(x.what());
  }
}

// Withdraws by adding a status record for each open task of the form and key value; no task row is
// deleted. The search does not look at the process name. Finding no open task is not an error.
void TQvPEGActions::WithDrawProcess(const std::string& Transid, const std::string& KeyValue,
                                    const std::string& Status) {
  try {
    std::unique_ptr<TXDS> rows = Query(std::string(kOpenTasksSql) + " and t.Transid=:tr and t.KeyValue=:kv",
        {Text("tr", Transid), Text("kv", KeyValue)});
    for (rows->first(); !rows->eof(); rows->next()) {
      // The task is read again by its id, so that the status record is made from a dataset of that
      // task while rows keeps its place in the loop.
      std::unique_ptr<TXDS> one = Query("select * from QvActiveTasks where TaskId=:id", {Text("id", Col(rows.get(), "taskid"))});
      AddRecToQvActiveTaskStatus(one.get(), Status);
    }
  } catch (const std::exception& x) {
    Trace(std::string("QvPEGActions/WithDrawProcess Error : ") + x.what());
    // Thrown on so that the caller's transaction block sees the failure.
    throw QvException(x.what());
  }
}

}  // namespace qv
