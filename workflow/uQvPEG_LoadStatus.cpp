// TQvPEG: the record's process status at load, and the lookups it rests on.
#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGStatusText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;
using peg::Col;
using peg::ColOrEmpty;
using peg::Text;

namespace {

// A lookup's work with any failure (JSON ones too) raised as QvException, so
// that the savepoint guard catches and traces it.
std::function<void()> Caught(const std::function<void()>& work) {
  // Captures `work` by copy, because the parameter is a reference to a temporary; the caller's own
  // lambda still refers to its locals and has to run while they live.
  return [work] {
    try {
      work();
    } catch (const QvException&) {
      // Passed on unchanged, so that it is not wrapped a second time.
      throw;
    } catch (const std::exception& e) {
      throw QvException(e.what());
    }
  };
}

}  // namespace

// The master row marks the process as one that keeps no amendments.
static std::string NoAmendment(const std::string& lowerAmendment) {
  // A comparison with null is neither true nor false in SQL, so an unset mark needs its own test.
  // The text names the alias "m", which the statement must give to the process master.
  return "(" + lowerAmendment + " <> 't' or m.amendment is null or m.amendment = '')";
}

// Gives the key field from an active definition of the form, or the empty text, which callers take
// as "no process here".
std::string TQvPEG::GetKeyField() {
  std::string sql = "select KeyField from qvprocessdefv2 where " + Lower("transid") + "=:tr and keyfield is not null and " +
                    Lower("active") + "='t'";
  // Oracle treats '' as null, so this comparison would drop every row there; the null test above
  // already covers the case.
  if (Dbm().Connection->DbType != "oracle") sql += " and keyfield <> ''";
  return Scalar(sql, {Text("tr", LowerCase(TransType))}, "keyfield");
}

// Finds the process that holds tasks for the record, leaving amendment processes out. The key
// value is compared as stored, while form and key field are compared in lower case. The result is
// empty when nothing matches or the lookup fails.
std::string TQvPEG::GetProcessName(const std::string& KeyField, const std::string& KeyValue) {
  Trace("GetProcessName starts...");
  std::string name;
  if (!Guard("Error in GetProcessName ", Caught([&] {
        name = Scalar("select distinct t.processname from QvActiveTasks t join qvpdef_peg_processmaster m on "
                      "t.processname = m.caption where " + Lower("t.transid") + "=:tr and " + Lower("t.keyfield") +
                          "=:kf and t.keyvalue=:kv and " + NoAmendment(Lower("m.amendment")),
                      {Text("tr", LowerCase(TransType)), Text("kf", LowerCase(KeyField)), Text("kv", KeyValue)},
                      "processname");
      })))
    return {};
  Trace("GetProcessName ends.");
  return name;
}

// The result says whether the form opens read-only, not whether a task was started. It picks the
// task row to show, lets GetProcessStatusNew write the status and set the outcome flags, then
// applies the locks and their exceptions in order; a later rule overrides an earlier one.
bool TQvPEG::IsPegTaskInitiated() {
  Trace("IsPegTaskInitiated starts...");
  const std::string keyField = GetKeyField();
  if (keyField.empty()) {
    // Leaves before the shared read-only flag is touched, so the flag keeps its value although the
    // result is false.
    Trace("Invalid KeyField.");
    return false;
  }
  const std::string keyValue = FormValue(keyField);
  const std::string user = gf().username;
  std::string taskName;
  std::string process = GetProcessName(keyField, keyValue);

  // Lower-cased here because the statements compare these with lower-cased columns.
  const qv::sql::Params record{Text("pn", LowerCase(process)), Text("kv", LowerCase(keyValue))};
  const std::string ofRecord = Lower("t.processname") + "=:pn and " + Lower("t.keyvalue") + "=:kv";
  const std::string master =
      " join qvpdef_peg_processmaster m on " + Lower("t.processname") + "=" + Lower("m.caption");
  // Each open task carries the record's latest status row.
  std::unique_ptr<TXDS> tasks = Query(
      "select t.*, ls.taskstatus, ls.statustext, ls.username actuser from QvActiveTasks t" + master +
          " left join QvActiveTaskStatus ls on " + Lower("ls.processname") + "=:pn and " + Lower("ls.keyvalue") +
          "=:kv and ls.eventdatetime = (select max(s2.eventdatetime) from QvActiveTaskStatus s2 where " +
          Lower("s2.processname") + "=:pn and " + Lower("s2.keyvalue") + "=:kv) where " + ofRecord +
          " and t.indexno <> 1 and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid) and " +
          NoAmendment(Lower("m.amendment")) + " order by t.eventdatetime desc",
      record);
  bool allDone = false, pendingMake = false;
  if (!tasks->isempty()) {
    // One open make task addressed to the user is enough to leave the form editable at first,
    // wherever it stands among the open tasks.
    for (tasks->first(); !tasks->eof(); tasks->next())
      if (LowerCase(Col(tasks.get(), "tasktype")) == "make" && IsAddressee(Col(tasks.get(), "touser"), user))
        pendingMake = true;
    // The loop ended behind the last row, so the set is moved back to its newest task.
    tasks->first();
  } else {
    // "All done" means no open task above level 1, since the query leaves level 1 out.
    allDone = true;
    const TUserColumnFilter maker = UserColumnFilter(Dbm().Connection, gf(), "username", "un", user);
    // Asks whether the user made the record in this process; that decides whose task name the
    // status sentence shows.
    std::unique_ptr<TXDS> own = Query(
        "select taskid, taskname from QvActiveTaskStatus where " + Lower("processname") + "=:pn and " +
            Lower("keyvalue") + "=:kv and " + Lower("transid") + "=:tr and " + Lower("tasktype") +
            "='make' and " + maker.sql,
        {Text("pn", LowerCase(process)), Text("kv", LowerCase(keyValue)), Text("tr", LowerCase(TransType)),
         maker.param});
    // Ends with its order clause, so that the second use can append a further sort column.
    const std::string finished =
        "select t.*, s.taskstatus, s.statustext, s.username actuser, s.eventdatetime statuseventdatetime "
        "from QvActiveTasks t join QvActiveTaskStatus s on s.taskid = t.taskid" + master + " where " + ofRecord +
        " and " + Lower("t.tasktype") + " <> 'make' and " + NoAmendment(Lower("m.amendment")) +
        " order by s.eventdatetime desc";
    if (!own->isempty()) {
      // The maker sees the name of their own task, any other user the name of the task finished
      // last.
      taskName = Col(own.get(), "taskname");
      tasks = Query(finished, record);
    } else {
      tasks = Query(finished + ", t.eventdatetime desc", record);
      if (!tasks->isempty()) taskName = Col(tasks.get(), "taskname");
    }
  }
  // Must be read before the reset two lines down: the flag still holds what FetchAmendForLoadData
  // set.
  const bool amendLock = structdef && structdef->IsAmendmentEnabled && gf().bQvPegReadOnlyTrans;
  // A reference to the shared flag, so each assignment below takes effect there at once and not
  // only through the result.
  bool& R = gf().bQvPegReadOnlyTrans;
  R = false;
  if (!tasks->isempty()) {
    tasks->first();
    process = Col(tasks.get(), "processname");
    sCurrentPEGInitiator = Col(tasks.get(), "initiator");
    // An open task locks the form unless it is a make task of this user.
    if (!allDone && !pendingMake) R = true;
    // Has to run before the rules below, because it sets the approved, rejected, returned,
    // withdrawn and recalled flags and may replace the initiator.
    const std::string status = GetProcessStatusNew(taskName, TransType, keyValue, allDone, tasks.get());
    // Appended as a second section behind the amendment's text, which uses the same "$##$" between
    // its parts.
    gf().sQvPegStatus += "$#*#$false$##$" + status;
  }
  const bool initiator = sCurrentPEGInitiator == user;
  // Final approval locks the record for everyone; a rejection or return locks it for all but the
  // initiator.
  if (pegLastApproved)
    R = true;
  else if (bPEGRejectedOrReturned && !initiator)
    R = true;
  // "ispegedit" opens the record only to whoever can act on its open task.
  if (R) R = !(IsPegEdit && !pegLastApproved && CanActOnOpenTask(process, keyValue));
  // With amendments enabled, the initiator gets the record back after a withdrawal, rejection or
  // return, even when an open task locked it.
  if (R && structdef && structdef->IsAmendmentEnabled && initiator && (bPEGWithdrawn || bPEGRejectedOrReturned))
    R = false;
  // A user who has just recalled the task may edit only if a make task is now waiting for them.
  if (!pegLastApproved && R && IsPegRecalledByCurUser(process, keyValue))
    R = !IsRecentPEGTaskPendingWithCurUser(process, keyValue);
  // Comes last so that none of the exceptions above can lift the lock of a waiting amendment.
  if (amendLock) R = true;
  Trace("IsPegTaskInitiated ends.");
  return R;
}

// An empty result means that the user may act; any other text is the reason for the refusal. A
// named addressee decides alone, and the role is looked at only when no user is named.
std::string TQvPEG::TaskRefusal(TXDS* task, const std::string& user) const {
  const std::string taskId = Col(task, "taskid");
  const std::string toUser = Trim(Col(task, "touser"));
  if (!toUser.empty())
    return IsAddressee(toUser, user) ? std::string()
                                     : "The task " + taskId + " is not addressed to the user " + user + ".";
  const std::string role = Trim(ColOrEmpty(task, "assigntorole"));
  if (role.empty()) return {};  // an actor task: its members are not defined, so any user may act
  // The roles are the server's records of the call's user, compared whole.
  for (const std::string& r : SplitAt(gf().userroles, ','))
    if (SameText(Trim(r), role)) return {};
  return "The task " + taskId + " is addressed to the role " + role + ", which the user " + user +
         " does not hold.";
}

bool TQvPEG::SameUser(const std::string& a, const std::string& b) const {
  return SameUserName(Dbm().Connection, gf(), Trim(a), Trim(b));
}

bool TQvPEG::IsAddressee(const std::string& toUser, const std::string& user) const {
  // A process names its users as its designer wrote them, in any letter case.
  return NamesUser(Dbm().Connection, gf(), Trim(toUser), Trim(user));
}

// True when at least one open task of the record accepts the current user. Process and key value
// are compared as stored, and a failure before such a task is found leaves the answer at false.
bool TQvPEG::CanActOnOpenTask(const std::string& ProcessName, const std::string& KeyValue) {
  bool can = false;
  Guard("Error in CanActOnOpenTask ", Caught([&] {
          std::unique_ptr<TXDS> x = Query(
              "select t.taskid, t.touser, t.assigntorole from QvActiveTasks t where t.processname=:pn and "
              "t.keyvalue=:kv and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)",
              {Text("pn", ProcessName), Text("kv", KeyValue)});
          // An empty refusal ends the loop; without open tasks the loop does not run.
          for (x->first(); !x->eof() && !can; x->next()) can = TaskRefusal(x.get(), gf().username).empty();
        }));
  return can;
}

// Builds the status text for the first row of `tasks`: a sentence and eight parts behind it. It
// also raises the outcome flags that IsPegTaskInitiated tests next; it only sets them and never
// clears them.
std::string TQvPEG::GetProcessStatusNew(const std::string& TaskName, const std::string& Transid,
                                        const std::string& KeyValue, bool AllDone, TXDS* tasks) {
  Trace("GetProcessStatusNew starts...");
  std::string result;
  // Without a row the text is empty and no flag changes.
  if (!tasks || tasks->isempty()) return result;
  const std::string user = gf().username;
  Guard("Error in GetProcessStatusNew ", Caught([&] {
          tasks->first();
          TXDS* row = tasks;
          std::string S, taskType, comment, pending, taskData;
          bool enable = false;
          std::string withdraw = "false", recall = "false";
          const std::string process = Col(row, "processname");
          // Stays empty when all is done, so the tests for "make" below concern open tasks only.
          if (!AllDone) taskType = LowerCase(Col(row, "tasktype"));
          // The status columns come from a join that not every task query has, so they are looked
          // for first.
          if (row->findfield("taskstatus") && row->findfield("statustext")) {
            S = LowerCase(Col(row, "taskstatus"));
            comment = Col(row, "statustext");
            if (S == "returned" || S == "rejected") bPEGRejectedOrReturned = true;
            if (S == "withdrawn") bPEGWithdrawn = true;
            if (S == "recalled") bPEGRecalled = true;
            // "approved" with a task still open is a step on the way; only without open tasks is
            // it the final approval.
            if (AllDone && S == "approved") pegLastApproved = true;
          }
          if (AllDone) taskData = GetTaskJSON(row, "");
          if (!AllDone) {
            // Fills `taskData` and sets the initiator besides giving the users, so the withdraw
            // test below depends on this call coming first.
            pending = GetTaskPendingWithUsers(process, KeyValue, taskData);
            if (!pending.empty() && peg::IsUserInList(pending, user)) {
              pending = peg::ReplaceUserInList(pending, user, "you");
              enable = true;
            }
            // Being addressed is not enough: the task must also belong to the form that is open.
            if (enable) enable = LowerCase(Transid) == LowerCase(Col(row, "transid"));
            withdraw = sCurrentPEGInitiator == user ? "true" : "false";
            recall = IsPriorTaskUser(process, Col(row, "priortaskname"), KeyValue, Col(row, "priorindex"), user)
                         ? "true"
                         : "false";
            // A make task offers no action here, even to its addressee, while withdraw and recall
            // keep their values.
            if (taskType == "make") enable = false;
          }
          const std::string D = gf().ConvertTimestampToDateTime(Col(row, "eventdatetime"));
          const std::string priorTask = Col(row, "priortaskname"), priorUser = Col(row, "priorusername"),
                            actUser = Col(row, "actuser"), task = Col(row, "taskname");
          const std::string who = priorUser == user ? "you" : priorUser;
          // Taken from the members and not from `S`, so an outcome flag set before this call
          // counts too.
          const bool turned = bPEGRejectedOrReturned || bPEGRecalled;
          // With "u1,you" pending the sentence ends " with u1,you."; with nobody it ends with the
          // point alone.
          const std::string with = Trim(pending).empty() ? "." : " with " + pending + ".";
          std::string sentence;
          // A finished record reads like "Check done by u1 on <date> is approved by u2". After
          // approval or a turn back the name is the row's prior task, otherwise the one the caller
          // chose.
          if (AllDone)
            sentence = (pegLastApproved || turned ? priorTask : TaskName) + " done by " + priorUser + " on " + D +
                       " is " + S + " by " + actUser;
          else if (taskType != "make")
            sentence = turned ? priorTask + " done by " + who + " on " + D + " is " + S + " by " + actUser + "."
                              : priorTask + " done by " + who + " on " + D + " is awaiting approval" + with;
          else if (turned && S != "returned")
            sentence = task + " done " + " on " + D + " has been " + S + " by " + actUser;
          else if (turned)
            sentence = task + " done " + " on " + D + " has been " + S + " to " + Col(row, "touser") + " by " + actUser;
          else
            sentence = priorTask + " done by " + who + " on " + D + " and " + task + " is pending" +
                       (Trim(pending).empty() ? "." : " with " + (pending == user ? "you" : pending) + ".");
          result = sentence;
          // Keeps the order of the amendment status, with the final-approval mark added at the
          // end. The empty confirmation and heading hold their places; dropping them would shift
          // every part behind them.
          for (const std::string& f :
               {std::string(enable ? "true" : "false"), Trim(taskData).empty() ? std::string("{}") : taskData,
                withdraw, FillDynamicParams(""), std::string(), comment, recall,
                std::string(pegLastApproved ? "true" : "false")})
            result += "$##$" + f;
        }));
  Trace("GetProcessStatusNew ends.");
  return result;
}

// Gives the users whom the open task waits for and works on two more values: it sets
// sCurrentPEGInitiator and replaces `TaskData` with the task's JSON. Without a matching row it
// returns the empty text and leaves both alone.
std::string TQvPEG::GetTaskPendingWithUsers(const std::string& ProcessName, const std::string& KeyValue,
                                            std::string& TaskData) {
  Trace("GetTaskPendingWithUsers starts...");
  std::string result;
  Guard("Error in GetTaskPendingWithUsers ", Caught([&] {
          std::unique_ptr<TXDS> x = Query(peg::PendingWithUsersSql(Dbm().Connection->DbType),
                                          {Text("kv", KeyValue), Text("pn", ProcessName)});
          if (x->isempty()) return;
          result = Col(x.get(), "tousers");
          sCurrentPEGInitiator = Col(x.get(), "initiator");
          // The old content goes in as the amendment data and comes back inside the new JSON.
          TaskData = GetTaskJSON(x.get(), TaskData);
        }));
  return result;
}

// Tells whether the user acted on the prior task at the given level, which is what offers the
// recall. Level 1 does not count, nor do actions already recalled or withdrawn.
bool TQvPEG::IsPriorTaskUser(const std::string& ProcessName, const std::string& TaskName,
                             const std::string& KeyValue, const std::string& IndexNo, const std::string& UserName) {
  Trace("IsPriorTaskUser starts...");
  bool found = false;
  if (!Guard("Error in IsPriorTaskUser ", Caught([&] {
        // The filter brings its own condition and parameter; both must go into the same statement.
        const TUserColumnFilter who = UserColumnFilter(Dbm().Connection, gf(), "username", "un", UserName);
        std::unique_ptr<TXDS> x = Query(
            "select username from QvActiveTaskStatus where " + Lower("processname") + "=:pn and " +
                Lower("taskname") + "=:tn and " + Lower("keyvalue") + "=:kv and " + who.sql + " and " +
                Lower("transid") + "=:tr and indexno = :ix and indexno <> 1 and taskstatus <> 'recalled' and "
                "taskstatus <> 'withdrawn' order by eventdatetime desc",
            {Text("pn", LowerCase(ProcessName)), Text("tn", LowerCase(TaskName)), Text("kv", LowerCase(KeyValue)),
             who.param, Text("tr", LowerCase(TransType)),
             Param{"ix", ParamType::Number, IndexNo}});
        found = !x->isempty();
      })))
    return false;
  Trace("IsPriorTaskUser ends.");
  return found;
}

// Only the newest status row counts: a recall followed by any other action no longer does. The
// user is compared exactly here, without the column filter used elsewhere.
bool TQvPEG::IsPegRecalledByCurUser(const std::string& ProcessName, const std::string& KeyValue) {
  Trace("IsPegRecalledByCurUser starts...");
  bool recalled = false;
  if (!Guard("Error in IsPegRecalledByCurUser ", Caught([&] {
        std::unique_ptr<TXDS> x = Query("select taskstatus, username from QvActiveTaskStatus where " +
                                            Lower("processname") + "=:pn and " + Lower("keyvalue") +
                                            "=:kv order by eventdatetime desc",
                                        {Text("pn", LowerCase(ProcessName)), Text("kv", LowerCase(KeyValue))});
        recalled = !x->isempty() && LowerCase(Col(x.get(), "taskstatus")) == "recalled" &&
                   Col(x.get(), "username") == gf().username;
      })))
    return false;
  Trace("IsPegRecalledByCurUser ends.");
  return recalled;
}

// True when a make task of the record is addressed to the current user and has no status row.
// Amendment processes are left out, and a failed lookup counts as "not pending", which keeps the
// form locked in IsPegTaskInitiated.
bool TQvPEG::IsRecentPEGTaskPendingWithCurUser(const std::string& ProcessName, const std::string& KeyValue) {
  Trace("IsRecentPEGTaskPendingWithCurUser starts...");
  bool pending = false;
  if (!Guard("Error in IsRecentPEGTaskPendingWithCurUser ", Caught([&] {
        const TUserColumnFilter to = UserColumnFilter(Dbm().Connection, gf(), "t.touser", "un", gf().username);
        std::unique_ptr<TXDS> x = Query(
            "select t.taskid from QvActiveTasks t join qvpdef_peg_processmaster m on " + Lower("t.processname") +
                "=" + Lower("m.caption") + " where " + Lower("t.processname") + "=:pn and " + Lower("t.transid") +
                "=:tr and " + Lower("t.keyvalue") + "=:kv and " + to.sql + " and " +
                Lower("t.tasktype") + "='make' and not exists (select 1 from QvActiveTaskStatus s where s.taskid = "
                "t.taskid) and " + NoAmendment(Lower("m.amendment")) + " order by t.eventdatetime desc",
            {Text("pn", LowerCase(ProcessName)), Text("tr", LowerCase(TransType)), Text("kv", LowerCase(KeyValue)),
             to.param});
        pending = !x->isempty();
      })))
    return false;
  Trace("IsRecentPEGTaskPendingWithCurUser ends.");
  return pending;
}

// Describes a task's first row as JSON, with its texts, button settings and amendment data. A null
// or empty set is allowed and reads as blank columns.
std::string TQvPEG::GetTaskJSON(TXDS* tasks, const std::string& Data) {
  const bool rows = tasks && !tasks->isempty();
  const auto col = [&](const char* name) { return rows ? ColOrEmpty(tasks, name) : std::string(); };
  Json o = Json::object();
  // Pairs of JSON key and column; they differ in one case, where "levelno" is filled from
  // "indexno".
  for (const auto& [key, column] : {std::pair<const char*, const char*>{"transid", "transid"}, {"taskid", "taskid"},
                                    {"levelno", "indexno"}, {"taskname", "taskname"},
                                    {"processname", "processname"}, {"keyfield", "keyfield"},
                                    {"keyvalue", "keyvalue"}, {"tasktype", "tasktype"}}) {
    const std::string v = col(column);
    // A blank identifying value leaves its key out, whereas the texts below are written even when
    // blank.
    if (!v.empty()) o[key] = v;
  }
  for (const char* key : {"displaytitle", "approvalcomments", "rejectcomments", "returncomments", "approvereasons",
                          "defapptext", "returnreasons", "defrettext", "rejectreasons", "defregtext"})
    o[key] = col(key);
  AddPEGConfigs(col("processname"), col("taskname"), col("transid"), &o);
  // Blank data gives an empty object and a JSON object is put in as it is. Other valid JSON such
  // as "[1]" raises, and text that is no JSON leaves "amenddata" out.
  if (Trim(Data).empty()) {
    o["amenddata"] = Json::object();
  } else if (Json::accept(Data)) {
    Json amend = Json::parse(Data);
    if (!amend.is_object()) throw QvException("GetTaskJSON: the task's data is not a JSON object.");
    o["amenddata"] = std::move(amend);
  }
  return o.dump();
}

// Adds the button and confirmation settings of the task's definition to the caller's object, which
// stays the caller's.
void TQvPEG::AddPEGConfigs(const std::string& ProcessName, const std::string& TaskName, const std::string& Transid,
                           Json* DataJson) {
  if (!DataJson) {
    Trace("AddPEGConfigs/DataJson object is not assigned.");
    return;
  }
  // The one list serves the select and the copying, so a column added here reaches both.
  static const char* const kColumns[] = {"returnable",    "action_buttons", "taskbuttons",
                                         "showbuttons",   "cmsg_appcheck",  "cmsg_return",
                                         "cmsg_reject",   "approve_forwardto", "return_to_priorindex"};
  std::string cols;
  for (const char* c : kColumns) cols += (cols.empty() ? "" : ", ") + std::string(c);
  std::unique_ptr<TXDS> x = Query("select " + cols + " from qvprocessdefv2 where " + Lower("ProcessName") +
                                      "=:pn and " + Lower("Taskname") + "=:tn and " + Lower("Transid") + "=:tr",
                                  {Text("pn", LowerCase(ProcessName)), Text("tn", LowerCase(TaskName)),
                                   Text("tr", LowerCase(Transid))});
  // Without a definition the keys are missing from the JSON, not blank.
  if (x->isempty()) return;
  for (const char* c : kColumns) (*DataJson)[c] = Col(x.get(), c);
}

}  // namespace qv
