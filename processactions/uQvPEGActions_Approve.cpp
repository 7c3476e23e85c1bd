// TQvPEGActions: the approve, reject, check and skip actions.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "processactions/uQvPEGActions.h"

namespace qv {

// Four thin entry points name their service and hand the request to RunTaskAction, where the
// differences between them are flags derived from that name. It validates the members, loads the
// form, checks the amendment record and then, in one Atomically block, saves the user data,
// records the status and, except for a reject, creates the next task. Fields of the object carry
// the user, task and flags between these steps, so their order matters. DoAutoForwardForSameUser
// can re-enter the same path before the outer action has finished.
std::string TQvPEGActions::QvApprove(const Json& JSONObj) { return RunTaskAction(JSONObj, "QvApprove"); }
std::string TQvPEGActions::QvReject(const Json& JSONObj) { return RunTaskAction(JSONObj, "QvReject"); }
std::string TQvPEGActions::QvCheck(const Json& JSONObj) { return RunTaskAction(JSONObj, "QvCheck"); }
std::string TQvPEGActions::QvSkip(const Json& JSONObj) { return RunTaskAction(JSONObj, "QvSkip"); }

std::string TQvPEGActions::RunTaskAction(const Json& JSONObj, const std::string& Service) {
  // Members are looked up under the lower-cased service name, so QvApprove expects its request
  // under "qvapprove"; the payloads built for engine steps use the same spelling.
  const std::string key = LowerCase(Service);
  const bool approve = Service == "QvApprove", reject = Service == "QvReject", skip = Service == "QvSkip";
  // A nested action (the same-user forward) runs on this object: what the
  // outer action set is restored afterwards.
  const std::string keepService = servicename;
  const Json* keepRequest = JsonObject;
  servicename = Service;
  JsonObject = &JSONObj;
  std::string answer;
  // Works on return and on exception alike. The outer form is moved in before this action loads
  // its own; the destructor frees the inner form first, then takes the outer one back and points
  // structdef at it again, as that raw pointer must follow Sdef. Being declared outside the try,
  // it lets the catch block still see this action's service name.
  struct TRestore {
    TQvPEGActions& a;
    std::string service;
    const Json* request;
    std::unique_ptr<TStructDef> outerSdef;
    ~TRestore() {
      a.FreeSdef();
      a.Sdef = std::move(outerSdef);
      a.structdef = a.Sdef.get();
      a.servicename = service;
      a.JsonObject = request;
    }
  } restore{*this, keepService, keepRequest, std::move(Sdef)};
  try {
    const std::string qvpapp = Member(key, "qvpapp");
    const char* labels[] = {"Username", "Transid", "TaskId", "TaskName", "ProcessName", "Status"};
    const char* names[] = {"username", "transid", "taskid", "taskname", "processname", "status"};
    // labels and names run in parallel, and the first blank member ends the check: with taskid and
    // status both blank, the message names TaskId. A reject gets the message wrapped as a failed
    // answer.
    for (size_t i = 0; i < std::size(names); ++i) {
      if (!Trim(Member(key, names[i])).empty()) continue;
      const std::string msg = std::string(labels[i]) + " not specified in the " + Service + " service request.";
      throw QvException(reject ? Answer("failed", msg) : msg);
    }
    const std::string user = Trim(Member(key, "username")), form = Trim(Member(key, "transid")),
                      taskId = Trim(Member(key, "taskid")), task = Trim(Member(key, "taskname")),
                      process = Trim(Member(key, "processname")), status = Member(key, "status"),
                      keyField = Member(key, "keyfield"), keyValue = Member(key, "keyvalue");
    qvUserName = user;
    sGlobTaskId = taskId;
    sGlobKeyValue = keyValue;
    const std::string trace = Trim(Member(key, "trace"));
    tfile = skip ? (gf().DoDebug.Active() ? std::string("true") : trace) : std::string("true");
    MakeSdef(form);
    // Engine steps and automatic approvals skip both the user comparison below and
    // CheckTaskForUser inside the transaction.
    const bool checked = !bEngineStep && !bautoapproval;
    // The request may act only for the call's own user.
    if (checked && !gf().username.empty() && !SameUser(gf().username, user))
      throw QvException("The user " + user + " may not act for the user " + gf().username + ".");
    ReadAmendment(key, process, form, keyValue, taskId);
    if (approve) sPEG_aprvNfwd_NextTaskName = Member(key, "nextleveltask");
    const Json* userdata = UserData(JSONObj, key, Service);
    // Reset for each action, so that a true left by an earlier one on this object cannot lead to
    // AcceptAmend below.
    bIsFinalApproval = false;
    Atomically([&] {
      // Inside the transaction, which holds the process's lock from here on.
      if (checked) CheckTaskForUser(taskId, form, keyValue, user);
      SaveUserData(JSONObj, userdata, key, form, Service == "QvCheck" ? std::string() : qvpapp, keyField,
                   keyValue, approve || skip, !skip);
      AddRecToQvActiveTaskStatus(JSONObj, key);
      if (reject) {
        AddRecToQvProcess(process, task, GetTaskType(taskId), taskId, form, keyValue, Trim(status));
        if (bIsAmendmentProcess) DiscardAmend();
        PushNotificationNew(taskId, process, task, form, keyField, keyValue);
        return;
      }
      if (!skip) PushNotificationNew(taskId, process, task, form, keyField, keyValue);
      GetQvPriorTaskData(process, form);
      std::unique_ptr<TXDS> next = GetNextTask(task, process, form);
      AddRecToQvActiveTasks(next.get());
      AddRecToQvProcess(process, task, GetTaskType(taskId), taskId, form, keyValue, status);
      // Has to follow the status record and the new tasks: it searches for tasks without a status
      // row, so the finished task must already have one and the next task must already exist.
      DoAutoForwardForSameUser(taskId);
      if (approve && bIsAmendmentProcess && bIsFinalApproval) AcceptAmend();
    });
    answer = Answer("success", Service + " completed successfully.");
  } catch (const std::exception& x) {
    Trace("Exception in " + Service + " : " + x.what());
    Trace("Result : " + answer);
    throw QvException(x.what());
  }
  return answer;
}

void TQvPEGActions::ReadAmendment(const std::string& key, const std::string& process, const std::string& form,
                                  const std::string& keyValue, const std::string& taskId) {
  bIsAmendmentProcess = LowerCase(Trim(Member(key, "isamendment"))) == "true";
  if (!bIsAmendmentProcess) return;
  sQvRecordId = Trim(Member(key, "recordid"));
  // The amendment accepted is the one of the task's own record.
  const std::string own = GetRecID(process, form, keyValue);
  // Both ids are compared as numbers, not as text. An own id of "0" is refused even when the
  // request sends "0" as well.
  if (own == "0" || gf().strtofloatz(sQvRecordId) != gf().strtofloatz(own))
    throw QvException("The record " + sQvRecordId + " is not the record of the task " + taskId + ".");
}

// The result points into JSONObj, which must outlive it. A missing or null userdata gives nullptr,
// while an array or a string throws, which RunTaskAction meets before its transaction begins.
const Json* TQvPEGActions::UserData(const Json& JSONObj, const std::string& key, const std::string& Service) {
  auto o = JSONObj.find(key);
  if (o == JSONObj.end() || !o->is_object()) return nullptr;
  auto u = o->find("userdata");
  if (u == o->end() || u->is_null()) return nullptr;
  if (!u->is_object()) throw QvException("The userdata of the " + Service + " service request is not an object.");
  return &*u;
}

void TQvPEGActions::SaveUserData(const Json& JSONObj, const Json* userdata, const std::string& key,
                                 const std::string& form, const std::string& qvpapp, const std::string& keyField,
                                 const std::string& keyValue, bool replaceKey, bool keepTaskData) {
  if (!userdata) {
    Trace("UserData not available in the " + key + " service request.");
    // The walk and the messages read the task's record all the same.
    LocateAndLoad(form);
    return;
  }
  Json values = *userdata;
  if (keepTaskData) {
    AddRecToQvTaskData(key, sGlobTaskId, userdata->dump(), JSONObj);
    bHasTstructData = HasTstructData(values, form);
  }
  // The key field always takes the request's keyvalue here, whatever the user data held for it.
  // The task data above was recorded from the unchanged userdata.
  if (replaceKey) {
    values.erase(keyField);
    values[keyField] = keyValue;
  }
  Json payload = BuildActionPayload(qvpapp, &values);
  Json rows = Json::array();
  Json row = Json::object();
  // The values travel as a single row, giving
  // [{"qvp_recid1":[{"rowno":"001","text":"0","columns":{...}}]}].
  row["rowno"] = "001";
  row["text"] = "0";
  row["columns"] = values;
  rows.push_back(Json{{"qvp_recid1", Json::array({row})}});
  const std::string saved = SaveForm(GetSaveFormPayLoad(payload, form, rows.dump()), form, key);
  Trace("SaveForm : " + saved);
  // SaveForm reports this refusal in its returned text, so the phrase is searched for with its
  // quotes. Throwing here leaves the caller's transaction block before the status is recorded.
  if (bHasTstructData && saved.find("\"Access denied for saving this transaction\"") != std::string::npos)
    throw QvException("Access denied for saving this transaction");
}

}  // namespace qv
