// TQvPEGActions: the forward, return and recall actions and the lookups
// that find the task each one opens. Unlike the other task actions they
// answer a JSON value and never raise: a refusal object for an incomplete
// request, null for a failure after it was accepted.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "processactions/uQvPEGActions.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using peg::Col;
using peg::ColOrEmpty;
using peg::kDefsSql;
using peg::Text;
using qv::sql::Param;
using qv::sql::ParamType;

namespace {

// The prior data a returned task is given: the found row's own.
void TakePriorData(TXDS* row, std::string& index, std::string& task, std::string& user) {
  index = Col(row, "priorindex");
  task = Col(row, "priortaskname");
  user = Col(row, "priorusername");
}

}  // namespace

// The service name passed on picks the branches, appears in the messages and, lower-cased, is the
// request member that holds the fields.
Json TQvPEGActions::QvForward(const Json& JSONObj) { return RunMoveAction(JSONObj, "QvForward"); }
Json TQvPEGActions::QvReturn(const Json& JSONObj) { return RunMoveAction(JSONObj, "QvReturn"); }
Json TQvPEGActions::QvRecall(const Json& JSONObj) { return RunMoveAction(JSONObj, "QvRecall"); }

// Checks the required fields, then the user, and does the rest inside one Atomically call: check
// the task, find the target, write the records. Missing fields are answered with a refusal object;
// a later exception is traced and answered with null. The branches follow the exact service name,
// so a return is whatever is neither forward nor recall.
Json TQvPEGActions::RunMoveAction(const Json& JSONObj, const std::string& Service) {
  const std::string key = LowerCase(Service);
  const bool forward = Service == "QvForward", recall = Service == "QvRecall";
  // Runs on the early refusals as well. JsonObject points at the caller's argument, so the old
  // pointer must come back before that argument can go away. Sdef is released here too.
  struct TRestore {
    TQvPEGActions& a;
    std::string service;
    const Json* request;
    ~TRestore() {
      a.FreeSdef();
      a.servicename = service;
      a.JsonObject = request;
    }
  } restore{*this, servicename, JsonObject};
  servicename = Service;
  JsonObject = &JSONObj;
  auto failed = [](const std::string& msg) {
    Json j = Json::object();
    j["status"] = "failed";
    j["msg"] = msg;
    return j;
  };
  // This refusal is nested below an error member, while the other missing fields are answered with
  // the status and msg object itself.
  if (Trim(Member(key, "qvpapp")).empty()) {
    Json j = Json::object();
    j["error"] = failed("application(qvpapp) not specified in the " + Service + " service request.");
    return j;
  }
  // The two arrays run in parallel: the label at an index names the field at the same index, so an
  // entry must be added to both.
  const char* labels[] = {"Username", "Password", "Transid", "TaskId", "TaskName", "ProcessName", "Status"};
  const char* names[] = {"username", "password", "transid", "taskid", "taskname", "processname", "status"};
  for (size_t i = 0; i < std::size(names); ++i)
    if (Trim(Member(key, names[i])).empty())
      return failed(std::string(labels[i]) + " not specified in the " + Service + " service request.");

  // Stays null until the transaction is through, so a failure inside it can't be answered as a
  // success.
  Json answer;
  try {
    // keyValue alone is left untrimmed, because it is compared with the task's stored key value
    // character by character. Only the notification gets it trimmed.
    const std::string qvpapp = Trim(Member(key, "qvpapp")), user = Trim(Member(key, "username")),
                      form = Trim(Member(key, "transid")), taskId = Trim(Member(key, "taskid")),
                      task = Trim(Member(key, "taskname")), process = Trim(Member(key, "processname")),
                      status = Trim(Member(key, "status")), keyField = Trim(Member(key, "keyfield")),
                      keyValue = Member(key, "keyvalue");
    qvUserName = user;
    qvPassword = Trim(Member(key, "password"));
    sGlobTaskId = taskId;
    sGlobKeyValue = keyValue;
    // GetPriorTask reads this as the person to return to: "0" the task's initiator, "1" the user
    // before, any other value the process owner. A recall is fixed to "1", and an empty value
    // counts as "0".
    std::string returnTo = recall ? std::string("1") : Trim(Member(key, "returnto"));
    if (returnTo.empty()) returnTo = "0";
    tfile = "true";
    MakeSdef(form);
    // The request acts only for the call's own user, on an open task of the
    // named record: a forward or return by its addressee, a recall by the
    // user who acted at the task before it.
    if (!gf().username.empty() && !SameUser(gf().username, user))
      throw QvException("The user " + user + " may not act for the user " + gf().username + ".");
    std::string returnLevelTask;
    if (!forward) {
      ReadAmendment(key, process, form, keyValue, taskId);
      returnLevelTask = Member(key, "returnleveltask");
    }
    const Json* userdata = UserData(JSONObj, key, Service);
    Atomically([&] {
      // Inside the transaction, which holds the process's lock from here on.
      if (recall) {
        std::unique_ptr<TXDS> t = LockedOpenTask(taskId);
        if (t->isempty()) throw QvException("The task " + taskId + " is not an open task.");
        if (!SameText(Col(t.get(), "transid"), form) || Col(t.get(), "keyvalue") != keyValue)
          throw QvException("The task " + taskId + " does not belong to this record.");
        if (!SameUser(Col(t.get(), "priorusername"), user))
          throw QvException("The user " + user + " did not act at the task before the task " + taskId + ".");
      } else {
        CheckTaskForUser(taskId, form, keyValue, user);
      }
      // The target first: an action that would open nothing writes nothing.
      std::unique_ptr<TXDS> target;
      if (forward) {
        // The dataset comes back positioned on the next task. It can hold rows and still be at its
        // end, when the task is the last of its index, so eof() is tested besides isempty().
        target = GetNextTaskForQvForward(task, process, form);
        if (!target || target->isempty() || target->eof())
          throw QvException("No task follows the task " + task + " within its index.");
      } else {
        // Must precede the lookups below: it fills the prior task and index, the initiator and the
        // user to return to, which they read from the members.
        GetPriorTask(taskId, task, process, form, returnTo);
        // A named level task outranks returnTo. Otherwise "0" goes back to the initiator's task
        // and any other value to the prior task and index.
        if (!Trim(returnLevelTask).empty())
          target = GetAnyLevelTaskForQvReturn(process, returnLevelTask, keyValue);
        else if (returnTo == "0")
          target = GetNextTaskForQvReturn_New(process, form, keyValue);
        else
          target = GetNextTaskForQvReturnToPriorIndex(process, sQvTaskPriorTask, sQvTaskPriorIndex, keyValue);
        if (!target || target->isempty()) throw QvException("No task found to return the task " + task + " to.");
      }
      SaveUserData(JSONObj, userdata, key, form, qvpapp, keyField, keyValue, false, true);
      AddRecToQvActiveTaskStatus(JSONObj, key);
      PushNotificationNew(taskId, process, task, form, keyField, Trim(keyValue));
      // Runs after the lookup, which has also put the target row's own prior data into the
      // members.
      AddRecToQvActiveTasks(target.get());
      if (!forward) AddRecToQvProcess(process, task, GetTaskType(taskId), taskId, form, keyValue, status);
    });
    answer = Json::object();
    answer["status"] = "success";
    answer["msg"] = Service + " completed successfully.";
  } catch (const std::exception& x) {
    Trace("Exception in " + Service + " : " + x.what());
    Trace("Result : " + (answer.is_null() ? std::string() : answer.dump()));
    return Json();
  }
  return answer;
}

// ---- lookups

std::unique_ptr<TXDS> TQvPEGActions::ProcessDefinitions(const std::string& Process, const std::string& Transid,
                                                        const std::string& Condition,
                                                        const qv::sql::Params& Extra) {
  // Looks in the second-version definitions first and in the first-version table only if the
  // process has none there. Condition goes into the SQL of both as it stands, so its column names
  // must fit both tables and its values belong in Extra. The result may be empty but is not null.
  qv::sql::Params params{Text("pn", LowerCase(Process)), Text("tr", LowerCase(Transid))};
  params.insert(params.end(), Extra.begin(), Extra.end());
  const std::string of = Lower("processname") + "=:pn and " + Lower("transid") + "=:tr";
  std::unique_ptr<TXDS> v2 = Query(std::string(kDefsSql) + Lower("pdv.processname") + "=:pn and " +
                                       Lower("pdv.transid") + "=:tr" + Condition +
                                       " order by pdv.indexno, pdv.subindexno, pdv.qvprocessdefv2id",
                                   params);
  if (!v2->isempty()) return v2;
  // The process is defined in the second version and only Condition left no rows, so the empty set
  // is the right answer. Falling through would mix in definitions of the other version.
  if (!Scalar("select processname from qvprocessdefv2 where " + of, params, "processname").empty()) return v2;
  // The process runs on the first-version definitions; a store without
  // them has none.
  std::unique_ptr<TXDS> v1;
  Guard("ProcessDefinitions/ ", [&] {
    v1 = Query("select * from QvProcessDef where " + of + Condition + " order by indexno", params);
  });
  return v1 ? std::move(v1) : std::move(v2);
}

// Finds the task's index from the full list, reads that index again and steps one row past the
// task. Tasks of a later index are not considered. If nothing follows, the dataset is returned at
// its end or empty, and the caller must test for both.
std::unique_ptr<TXDS> TQvPEGActions::GetNextTaskForQvForward(const std::string& Task, const std::string& Process,
                                                             const std::string& Transid) {
  Trace("GetNextTaskForQvForward starts...");
  std::unique_ptr<TXDS> defs = ProcessDefinitions(Process, Transid, "", {});
  std::string index;
  for (defs->first(); !defs->eof(); defs->next())
    if (SameText(Col(defs.get(), "taskname"), Task)) {
      index = Col(defs.get(), "indexno");
      break;
    }
  if (!index.empty()) {
    // The definitions of the task's index, positioned after the task.
    defs = ProcessDefinitions(Process, Transid, " and indexno=:ix", {Param{"ix", ParamType::Number, index}});
    // With tasks A, B and C in the index, A leaves the dataset on B, while C moves it to the end.
    // The check before next() covers a task that was not found.
    for (defs->first(); !defs->eof(); defs->next())
      if (SameText(Col(defs.get(), "taskname"), Task)) break;
    if (!defs->eof()) defs->next();
    if (!defs->eof()) return defs;
  } else {
    // A condition that is never true gives an empty dataset, so the caller need not handle a
    // missing one.
    defs = ProcessDefinitions(Process, Transid, " and 1=0", {});
  }
  Trace("GetNextTaskForQvForward/ Only one index found in this task.");
  return defs;
}

void TQvPEGActions::GetPriorTask(const std::string& TaskId, const std::string& Task, const std::string& Process,
                                 const std::string& Transid, const std::string& ReturnTo) {
  std::unique_ptr<TXDS> t = Query(
      "select PriorIndex, PriorTaskName, PriorUserName, Initiator, processowner from QvActiveTasks where " +
          Lower("processname") + "=:pn and " + Lower("taskname") + "=:tn and taskid=:id",
      {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)), Text("id", TaskId)});
  if (!t->isempty()) {
    sQvTaskPriorIndex = Col(t.get(), "priorindex");
    sQvTaskPriorTask = Col(t.get(), "priortaskname");
    sQvTaskPriorUserName = Col(t.get(), "priorusername");
    sQvTaskInitiator = Col(t.get(), "initiator");
    sQvReturnToUserName = ReturnTo == "0"   ? sQvTaskInitiator
                          : ReturnTo == "1" ? sQvTaskPriorUserName
                                            : Col(t.get(), "processowner");
  }
  // Both values are needed to find the prior task. If either is blank, the first task of index 1
  // stands in for it; the user to return to is left as chosen above.
  if (!Trim(sQvTaskPriorIndex).empty() && !Trim(sQvTaskPriorTask).empty()) return;
  std::unique_ptr<TXDS> first =
      ProcessDefinitions(Process, Transid, " and indexno=:ix", {Param{"ix", ParamType::Number, "1"}});
  if (first->isempty()) {
    Trace("GetPriorTask/ Prior Task not found for the task " + Task);
    return;
  }
  sQvTaskPriorIndex = Col(first.get(), "indexno");
  sQvTaskPriorTask = Col(first.get(), "taskname");
}

std::unique_ptr<TXDS> TQvPEGActions::GetNextTaskForQvReturn_New(const std::string& Process,
                                                                const std::string& Transid,
                                                                const std::string& KeyValue) {
  // Works in two steps: the first query finds the initiator's task, the second reads the rows for
  // that task's index. sQvTaskInitiator must have been filled by GetPriorTask.
  std::unique_ptr<TXDS> makes = Query(
      peg::ReturnToInitiatorSql(Dbm().Connection->DbType, gf().SQLLower),
      {Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue)), Text("tr", LowerCase(Transid)),
       Text("ini", LowerCase(sQvTaskInitiator))});
  if (makes->isempty()) {
    Trace("GetNextTaskForQvReturn_New/ Task not found.");
    return makes;
  }
  std::unique_ptr<TXDS> rows = Query(
      peg::ReturnLevelMakesSql(gf().SQLLower),
      {Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue)),
       Param{"ix", ParamType::Number, Col(makes.get(), "indexno")}});
  if (!rows->isempty()) {
    TakePriorData(rows.get(), sQvTaskPriorIndex, sQvTaskPriorTask, sQvTaskPriorUserName);
  }
  return rows;
}

std::unique_ptr<TXDS> TQvPEGActions::GetNextTaskForQvReturnToPriorIndex(const std::string& Process,
                                                                        const std::string& PriorTask,
                                                                        const std::string& PriorIndex,
                                                                        const std::string& KeyValue) {
  const std::string& dbType = Dbm().Connection->DbType;
  // The index is bound as a number, so a blank one is passed as "0".
  qv::sql::Params params{Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue)),
                         Param{"ix", ParamType::Number, Trim(PriorIndex).empty() ? "0" : Trim(PriorIndex)},
                         Text("tn", LowerCase(PriorTask))};
  // The first query also asks for the user to return to and needs the extra parameter tu. If it
  // finds nothing, the second looks for the task whoever it is addressed to, with the shorter
  // list.
  qv::sql::Params addressed = params;
  addressed.push_back(Text("tu", LowerCase(sQvReturnToUserName)));
  std::unique_ptr<TXDS> rows = Query(peg::ReturnToPriorIndexSql(dbType, gf().SQLLower, true), addressed);
  if (rows->isempty()) rows = Query(peg::ReturnToPriorIndexSql(dbType, gf().SQLLower, false), params);
  if (!rows->isempty()) {
    // RunMoveAction passes the members themselves as PriorTask and PriorIndex, so this call
    // changes those parameters too. They must not be read after it; the queries above have already
    // used them.
    TakePriorData(rows.get(), sQvTaskPriorIndex, sQvTaskPriorTask, sQvTaskPriorUserName);
  }
  return rows;
}

std::unique_ptr<TXDS> TQvPEGActions::GetAnyLevelTaskForQvReturn(const std::string& Process,
                                                                const std::string& ReturnLevelTask,
                                                                const std::string& KeyValue) {
  std::unique_ptr<TXDS> rows = Query(
      peg::AnyLevelReturnSql(Dbm().Connection->DbType, gf().SQLLower),
      {Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue)), Text("tn", LowerCase(ReturnLevelTask))});
  if (rows->isempty()) {
    Trace("GetAnyLevelTaskForQvReturn/Return to user not found.");
    return rows;
  }
  TakePriorData(rows.get(), sQvTaskPriorIndex, sQvTaskPriorTask, sQvTaskPriorUserName);
  // Replaces the user GetPriorTask chose from returnTo: with a named level task, the return goes
  // to the user who acted there.
  sQvReturnToUserName = Col(rows.get(), "taskacteduser");
  return rows;
}

}  // namespace qv
