// TQvPEG: task creation and assignment.
#include <sstream>

#include "base/uStrUtils.h"
#include "database/uCommittedRead.h"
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

using peg::Rejoined;

// Copies the display, flag and reason columns of src onto the row open in x, so it has to run
// between Append and Post. Titles and the three default texts go through FillDynamicParams, which
// turns "Order :docno of :amount" into "Order D1 of 250.00"; the icon, buttons, flags and reasons
// are stored as they stand.
void TQvPEG::SubmitTaskTexts(TXDS& x, TXDS* src) {
  x.Submit("DisplayIcon", ColOrEmpty(src, "displayicon"), "c");
  x.Submit("DisplayTitle", FillDynamicParams(ColOrEmpty(src, "displaytitle")), "c");
  x.Submit("DIsplaySubTitle", FillDynamicParams(ColOrEmpty(src, "displaysubtitle")), "c");
  x.Submit("DisplayButtons", ColOrEmpty(src, "displaybuttons"), "c");
  for (const char* c : {"returnable", "allowsend", "allowsendflg", "sendtoactor", "initiator_approval",
                        "isoptional", "autoapprove", "approvereasons"})
    x.Submit(c, ColOrEmpty(src, c), "c");
  x.Submit("defapptext", FillDynamicParams(ColOrEmpty(src, "defapptext")), "c");
  x.Submit("returnreasons", ColOrEmpty(src, "returnreasons"), "c");
  x.Submit("defrettext", FillDynamicParams(ColOrEmpty(src, "defrettext")), "c");
  x.Submit("rejectreasons", ColOrEmpty(src, "rejectreasons"), "c");
  x.Submit("defregtext", FillDynamicParams(ColOrEmpty(src, "defregtext")), "c");
}

// Works by TaskId on a row that is already stored, which is why EndTaskRow calls it after Post. An
// empty main content falls back to the form's own display data; the mobile-named second content
// has no fallback and is left unwritten when blank.
void TQvPEG::WriteTaskContents(TXDS* src, const std::string& TaskId) {
  std::string content = FillDynamicParams(Rejoined(ColOrEmpty(src, "displaycontent")));
  // Trim serves the test only: content of nothing but blanks counts as missing, while real content
  // keeps its outer spaces.
  if (Trim(content).empty()) content = getDisplayData();
  if (!content.empty()) WriteStream("DIsplayContent", "QvActiveTasks", "TaskId", TaskId, content);
  const std::string mcontent = FillDynamicParams(Rejoined(ColOrEmpty(src, "displaymcontent")));
  if (!Trim(mcontent).empty()) WriteStream("displaymcontent", "QvActiveTasks", "TaskId", TaskId, mcontent);
}

// Tries the form's value first, then the bare field name as an expression, then the whole name.
// For "pgo.approver" field is "approver" and whole is "pgo.approver". Returns empty when none of
// them yields a user.
std::string TQvPEG::FieldUser(const std::string& field, const std::string& whole) {
  std::string u = FormValue(field);
  if (u.empty()) u = EvalExpr(field);
  // An expression that comes back as its own text was not resolved, so a result equal to the name
  // counts as no answer.
  if (u.empty() || u == field) {
    u = EvalExpr(whole);
    // Without this an unresolved name would be stored as if it were a user.
    if (u == whole) u.clear();
  }
  return u;
}

// The rule code picks one branch, and each branch fills only its own columns. A code outside 1 to
// 7 writes nothing, so the task row is still made but has no assignee.
void TQvPEG::SubmitAssignee(TXDS& x, TXDS* src, const std::string& rule, const std::string& user,
                            const std::string& onBehalf, const std::string& initiator) {
  const std::string process = ColOrEmpty(src, "processname"), task = ColOrEmpty(src, "taskname");
  // ToUser is written even when empty, but Grouped is set only when a user was found.
  auto toUser = [&](const std::string& u) {
    x.Submit("ToUser", u, "c");
    if (!u.empty()) x.Submit("Grouped", "T", "c");
  };
  if (rule == "1") {
    // A user named in onBehalf takes the place of the saving user, so the task goes to that
    // person's manager.
    toUser(GetReportingManager(onBehalf.empty() ? user : onBehalf));
  } else if (rule == "2") {
    std::string actor = ColOrEmpty(src, "assigntoactor");
    // "none" stands for an actor named after the process and task: process P with task A looks up
    // actor PA. The replacement must come before GetActorFilter, which searches by that name.
    if (SameText(actor, "none")) actor = process + task;
    x.Submit("AssignToActor", actor, "c");
    x.Submit("ActorFilter", GetActorFilter(actor), "c");
  } else if (rule == "3") {
    std::string values;
    bool first = true;
    for (std::string name : SplitAt(ColOrEmpty(src, "mapfield"), ',')) {
      name = Trim(name);
      // An empty name ends the list instead of being skipped, so "region, ,amount" reads region
      // alone.
      if (name.empty()) break;
      // The flag, not the emptiness of values, decides on the comma: an empty first value followed
      // by x gives ",x", which keeps the positions in step with mapfield.
      values += (first ? "" : ",") + FormValue(name);
      first = false;
    }
    x.Submit("AssignToRole", ColOrEmpty(src, "assigntorole"), "c");
    x.Submit("MapFieldValue", values, "c");
  } else if (rule == "4") {
    const std::string whole = ColOrEmpty(src, "formfieldname");
    const size_t dot = whole.find('.');
    // Only the text after the first dot is the field name. Without a dot both arguments are the
    // same name.
    toUser(FieldUser(dot == std::string::npos ? whole : whole.substr(dot + 1), whole));
  } else if (rule == "5") {
    toUser(ColOrEmpty(src, "assignto"));
  } else if (rule == "6") {
    const std::string cnd = ColOrEmpty(src, "skiplevelcnd");
    std::string u;
    // Condition 1 climbs from the initiator, or from the on-behalf user if there is one; condition
    // 2 climbs from the saving user. Other conditions leave u empty, which stores an empty ToUser.
    if (cnd == "1") u = GetSkipLevelRM(onBehalf.empty() ? initiator : onBehalf);
    else if (cnd == "2") u = GetSkipLevelRM(user);
    toUser(u);
  } else if (rule == "7") {
    toUser(user);
  }
}

// Leaves the row appended but not posted, for the caller to fill and hand to EndTaskRow. The
// returned id is the key by which the contents are written later.
std::string TQvPEG::BeginTaskRow(TXDS& x, TXDS* src, const std::string& indexNo) {
  x.Append("QvActiveTasks");
  const std::string id = NewId();
  x.Submit("EventDateTime", GetPEGEventDateTime(), "c");
  x.Submit("TaskId", id, "c");
  for (const char* c : {"ProcessName", "TaskName", "TaskType", "TaskDescription"})
    x.Submit(c, ColOrEmpty(src, c), "c");
  x.Submit("IndexNo", indexNo, "n");
  x.Submit("SubIndexNo", peg::OrOne(ColOrEmpty(src, "subindexno")), "n");
  return id;
}

void TQvPEG::SubmitProcessOwner(TXDS& x, TXDS* src, const std::string& process, const std::string& task) {
  std::string owner = ColOrEmpty(src, "processowner");
  const std::string ownerFlag = ColOrEmpty(src, "processownerflg");
  // With flag 1 the owner is an actor, so its filter is stored beside it; with other flags the
  // owner is stored as given and POwnerFilter is not written. "none" again becomes process plus
  // task.
  if (ownerFlag == "1") {
    if (SameText(owner, "none")) owner = process + task;
    x.Submit("POwnerFilter", GetActorFilter(owner), "c");
  }
  x.Submit("ProcessOwner", owner, "c");
  x.Submit("processownerflg", ownerFlag, "n");
}

// Closes what BeginTaskRow opened. The remaining columns must be submitted before Post, and the
// contents written after it, because they are addressed to the stored row.
void TQvPEG::EndTaskRow(TXDS& x, TXDS* src, const std::string& taskId, const std::string& user,
                        const std::string& priorIndex, const std::string& priorTask, const std::string& priorUser,
                        const std::string& initiator, const std::string& onBehalf) {
  SubmitTaskTexts(x, src);
  x.Submit("FromUser", user, "c");
  x.Submit("PriorIndex", priorIndex, "n");
  x.Submit("PriorTaskName", priorTask, "c");
  x.Submit("PriorUserName", priorUser, "c");
  x.Submit("Initiator", initiator, "c");
  x.Submit("initonbehalf", onBehalf, "c");
  x.Post();
  WriteTaskContents(src, taskId);
}

// Opens one task and returns its new id. An empty result means that there was no source row, that
// the step was already open, or that making it failed; only the failure also sets sWalkFailure.
std::string TQvPEG::AddRecToQvActiveTasks(TXDS* src, const std::string& PriorIndex,
                                          const std::string& PriorTask) {
  if (!src || src->isempty()) {
    Trace("AddRecToQvActiveTasks/No tasks found to add in QvActiveTasks.");
    return {};
  }
  const std::string process = ColOrEmpty(src, "processname"), task = ColOrEmpty(src, "taskname"),
                    taskType = ColOrEmpty(src, "tasktype"), indexNo = ColOrEmpty(src, "indexno");
  // Values are lowered here and columns through Lower in the SQL, so names and keys match whatever
  // their case.
  const qv::sql::Params step{Text("pn", LowerCase(process)), Text("tn", LowerCase(task)),
                             Text("tt", LowerCase(taskType)),
                             Text("kv", LowerCase(sPEGGlobalKeyValue)),
                             Param{"ix", ParamType::Number, indexNo}};
  const std::string stepWhere = Lower("processname") + "=:pn and " + Lower("taskname") + "=:tn and " +
                                Lower("tasktype") + "=:tt and " + Lower("keyvalue") +
                                "=:kv and indexno=:ix";
  // A task is open while it has no status row. One that was acted on does not block a new row for
  // the same step, which is how a finished parent task can be opened again.
  const std::string openSql =
      "select t.taskid from QvActiveTasks t where " + Lower("t.processname") + "=:pn and " + Lower("t.taskname") +
      "=:tn and " + Lower("t.tasktype") + "=:tt and " + Lower("t.keyvalue") +
      "=:kv and t.indexno=:ix and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)";
  // The step open as this transaction wrote it, or as another action on
  // the process (which waited for the process's lock) committed it.
  bool stepOpen = !Query(openSql, step)->isempty();
  // The second look is needed only if the first found nothing and the database may be showing an
  // older view. Rows that ActedOnHere reports are passed over, and the first other row settles
  // that the step is open.
  if (!stepOpen && KeepsOlderView(Dbm())) {
    std::unique_ptr<TXDS> now = QueryNow(openSql, step);
    for (now->first(); !now->eof() && !stepOpen; now->next())
      stepOpen = !ActedOnHere(now->fieldbyname("taskid").AsString());
  }
  // An open step never gets a second row. At most its recordid is moved to the record just saved,
  // and only for the current task.
  if (stepOpen) {
    if (bIsCurrentPEGTask) {
      Trace("AddRecToQvActiveTasks/ Updating recordid for the task " + task);
      // Every value bound whole, so that a key value with a comma stays one value.
      const std::string sql = "update QvActiveTasks set recordid = :rid where " + Lower("processname") +
                              " = :pn and " + Lower("taskname") + " = :tn and " + Lower("tasktype") +
                              " = :tt and " + Lower("keyvalue") + " = :kv and indexno = :ix";
      Guard("AddRecToQvActiveTasks/ Error in Updating recordid ", [&] {
        // The type letters pair with the values by position: recordid and indexno are numbers, the
        // four between them text. A value added to the list needs its letter in the same place.
        structdef->qvprovider->ExecSQL(
            sql,
            std::vector<std::string>{std::to_string(static_cast<long long>(LastSavedRecordId)),
                                     LowerCase(process), LowerCase(task), LowerCase(taskType),
                                     LowerCase(sPEGGlobalKeyValue), indexNo},
            "nccccn", false);
      });
    }
    return {};
  }
  std::string taskId;
  try {
    // For a parent task src is a stored task row, not a definition row, so several columns below
    // are read under other names.
    const bool parent = bIsParentTask;
    const std::string user = gf().username;
    std::unique_ptr<TXDS> x = Dbm().GetXDS();
    const std::string newId = BeginTaskRow(*x, src, indexNo);
    const std::string keyField = ColOrEmpty(src, "keyfield");
    std::string keyValue;
    // A parent keeps the key of its stored row but is looked up by the global key. Other tasks use
    // one value for both, taken from the form's key field when the global key is empty.
    if (parent) keyValue = ColOrEmpty(src, "keyvalue");
    else keyValue = !sPEGGlobalKeyValue.empty() ? sPEGGlobalKeyValue : FormValue(keyField);
    const std::string lookupKey = parent ? sPEGGlobalKeyValue : keyValue;
    x->Submit("KeyValue", keyValue, "c");
    const std::string onBehalf = FormValue("QvInitOnBehalf");
    // The first level is started by the saving user; later levels ask for whoever started the
    // process on this key.
    const std::string initiator =
        indexNo == "1" ? user : GetInitiator(process, task, ColOrEmpty(src, "transid"), lookupKey);
    SubmitProcessOwner(*x, src, process, task);
    const std::string rule = ColOrEmpty(src, "assigntoflg");
    x->Submit("assigntoflg", rule, "c");
    if (parent) {
      // A returning parent keeps its stored user, and the assignment rules are not run again.
      x->Submit("ToUser", ColOrEmpty(src, "touser"), "c");
      if (!GetParentTaskUser(ColOrEmpty(src, "taskid")).empty()) x->Submit("Grouped", "T", "c");
    } else {
      SubmitAssignee(*x, src, rule, user, onBehalf, initiator);
    }
    x->Submit("approvalcomments", ColOrEmpty(src, parent ? "approvalcomments" : "approvecmt"), "c");
    x->Submit("rejectcomments", ColOrEmpty(src, parent ? "rejectcomments" : "rejectcmt"), "c");
    x->Submit("returncomments", ColOrEmpty(src, parent ? "returncomments" : "returncmt"), "c");
    if (parent) {
      x->Submit("groupwithpriorindex", ColOrEmpty(src, "groupwithpriorindex"), "c");
    } else {
      // The first task to find this empty gives its own index, and tasks opened after it share
      // that number until it is cleared outside this method.
      if (sQvGroupWithPriorIndex.empty()) sQvGroupWithPriorIndex = indexNo;
      x->Submit("groupwithpriorindex", sQvGroupWithPriorIndex, "c");
    }
    for (const char* c : {"escalation", "reminder", "usebusinessdatelogic", "useridentificationfilter",
                          "useridentificationfilter_of", "mapfield_group", "Transid", "KeyField",
                          "ExecOnApprove"})
      x->Submit(c, ColOrEmpty(src, c), "c");
    // Only a make carries a record id: the one just saved for the current task, otherwise the one
    // looked up by key.
    if (SameText(taskType, "make"))
      x->Submit("RecordId",
                bIsCurrentPEGTask ? std::to_string(static_cast<long long>(LastSavedRecordId))
                                  : GetRecID(process, ColOrEmpty(src, "transid"), lookupKey),
                "n");
    EndTaskRow(*x, src, newId, user, PriorIndex, PriorTask, user, initiator, onBehalf);
    taskId = newId;

    bIsTaskNotification = false;
    // First-level tasks are not announced. Later ones are when they are a returning parent or when
    // their tasknotification column is filled.
    if (indexNo != "1" && (parent || !ColOrEmpty(src, "tasknotification").empty())) {
      bIsTaskNotification = true;
      Later("PublishMessageToRMQ", [&] {
        PublishMessageToRMQ(newId, ColOrEmpty(src, "transid"), process, task, keyField, lookupKey, false,
                            false, true, false);
      });
    }
    if (!parent) {
      // Automatic approval wins over the orphan check, so at most one of the two is scheduled, and
      // a parent task gets neither.
      bautoapproval = SameText(taskType, "approve") && SameText(ColOrEmpty(src, "autoapprove"), "t");
      if (bautoapproval)
        Later("CallPEGApproveUsingTaskId", [&] { CallPEGApproveUsingTaskId(newId); });
      else if (SameText(ColOrEmpty(src, "orphan_autoapproval"), "t"))
        Later("DoAutoApprovalForOrphanTasks", [&] {
          DoAutoApprovalForOrphanTasks(ColOrEmpty(src, "transid"), newId, process, task, keyField, lookupKey);
        });
    }
  } catch (const std::exception& x) {
    // The exception ends here, so the caller must look at sWalkFailure. The id is cleared because
    // the failure may come after the row was posted, and only the first message of a walk is kept.
    Trace(std::string("AddRecToQvActiveTasks/Error ") + x.what());
    taskId.clear();
    // A task half made spoils the process's start; the run rolls it back.
    if (sWalkFailure.empty()) sWalkFailure = x.what();
  }
  // Reset after success and after a caught failure alike, so that neither flag carries over to the
  // next task.
  bautoapproval = false;
  bIsTaskNotification = false;
  Trace("AddRecToQvActiveTasks ends.");
  return taskId;
}

}  // namespace qv
