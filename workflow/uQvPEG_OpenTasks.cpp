// TQvPEG: the open-task checks of a record before a re-save or a cancel, and
// the cancellation of its open tasks. A check that decides whether a task
// is acted on holds the lock on its process instance (form and key value)
// to the transaction's end and reads what other sessions have committed, so
// that two saves or actions on one process at once act one after the other.
#include <algorithm>
#include <chrono>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uCommittedRead.h"
#include "database/uDBManager.h"
#include "database/uNamedLock.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "structure/uStructDef.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"

namespace qv {

using peg::Col;
using peg::Text;

namespace {

// A save or action waits this long for another one on the same process.
constexpr std::chrono::seconds kInstanceWait{30};

}  // namespace

// The one read here meant to show other sessions' commits. When QueryCommitted hands back no
// result, the SQL runs as an ordinary Query in this engine's own transaction; otherwise the result
// is moved into a buffered TXDS, so callers walk both kinds of answer in the same way.
std::unique_ptr<TXDS> TQvPEG::QueryNow(const std::string& sql, const qv::sql::Params& params) const {
  std::unique_ptr<qv::sql::Result> committed = QueryCommitted(Dbm(), sql, params);
  if (!committed) return Query(sql, params);
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->SetBuffered(true);
  x->SetData(std::move(committed));
  return x;
}

// Goes through Query rather than QueryNow, because a status row this transaction has written but
// not yet committed is missing from a committed read. LockedOpenTask needs both views to decide
// that a task is still open.
bool TQvPEG::ActedOnHere(const std::string& TaskId) const {
  return !Query("select taskid from QvActiveTaskStatus where taskid=:id", {Text("id", TaskId)})->isempty();
}

// Outside a transaction it returns without a lock, as there is no transaction end to hold it to.
// The name is built in lower case, so Transid " Sales " with key "INV-7" gives
// "process/sales/inv-7", and keys that differ only in letter case share one lock. KeyValue is not
// trimmed.
void TQvPEG::LockProcessInstance(const std::string& Transid, const std::string& KeyValue) {
  if (!Dbm().InTransaction()) return;
  // Held to the transaction's end: the lock object goes at once.
  const TNamedLock held(Dbm(), "process/" + LowerCase(Trim(Transid)) + "/" + LowerCase(KeyValue), kInstanceWait,
                        "Another action on the process of this record is under way; please try again.");
}

// An unknown task id yields no row, so no lock is taken and no error is raised; the caller finds
// out from its own read of the task.
void TQvPEG::LockTaskProcess(const std::string& TaskId) {
  // A task's form and key value never change: they name the lock.
  std::unique_ptr<TXDS> task =
      QueryNow("select t.transid, t.keyvalue from QvActiveTasks t where t.taskid=:id", {Text("id", TaskId)});
  if (!task->isempty()) LockProcessInstance(Col(task.get(), "transid"), Col(task.get(), "keyvalue"));
}

// Returns the task's rows, or an empty set when the task is absent or already has a status row.
// Callers test isempty() and need no null check.
std::unique_ptr<TXDS> TQvPEG::LockedOpenTask(const std::string& TaskId) {
  const qv::sql::Params id{Text("id", TaskId)};
  // The lock comes before the read. In the other order, another session could act on the task
  // between the two, and this one would go on with a stale answer.
  LockTaskProcess(TaskId);
  std::unique_ptr<TXDS> open = QueryNow(
      "select t.* from QvActiveTasks t where t.taskid=:id and not exists "
      "(select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)",
      id);
  // What this transaction wrote itself only its own reads show.
  if (!open->isempty() && ActedOnHere(TaskId)) open->SetData(std::make_unique<qv::sql::Result>());
  // A task acted on earlier in this same transaction still looks open to the committed read, so
  // its rows were swapped for an empty result above and the caller sees it as closed.
  return open;
}

// Looks for a 'made' status row of the same process, form and key that carries a record id other
// than LastSavedRecordId. Returns that id, or an empty string when the instance has no other
// record.
std::string TQvPEG::OtherRecordOfInstance(const std::string& Process, const std::string& KeyValue) {
  const std::string schema = structdef->SchemaName.empty() ? std::string() : structdef->SchemaName + ".";
  // Table and column names cannot be bound as parameters, so they pass through TSqlName::Checked
  // before they are joined into the SQL. Schema "hr" and primary table "leave" give the table
  // "HR.LEAVE" and the id column "leaveid".
  const std::string table = TSqlName::Checked(UpperCase(schema + structdef->PrimaryTable)).String();
  const std::string idColumn = TSqlName::Checked(structdef->PrimaryTable + "id", "column").String();
  // A record deleted since takes no part.
  std::unique_ptr<TXDS> other = QueryNow(
      "select s.recordid from QvActiveTaskStatus s where " + Lower("s.tasktype") + "='make' and " +
          Lower("s.taskstatus") + "='made' and " + Lower("s.processname") + "=:pn and " + Lower("s.transid") +
          "=:tr and " + Lower("s.keyvalue") + "=:kv and s.recordid <> :rid and exists (select 1 from " + table +
          " r where r." + idColumn + " = s.recordid)",
      {Text("pn", LowerCase(Process)), Text("tr", LowerCase(TransType)), Text("kv", LowerCase(KeyValue)),
       {"rid", qv::sql::ParamType::Number, std::to_string(static_cast<long long>(LastSavedRecordId))}});
  return other->isempty() ? std::string() : Trim(Col(other.get(), "recordid"));
}

// An empty string means the task may be acted on for the saved record; anything else is the
// message to show. CallPEGApproveUsingTaskId throws that text when a save asked for the approval.
// The lock taken inside LockedOpenTask also covers the checks further down.
std::string TQvPEG::SavedRecordTaskRefusal(const std::string& TaskId) {
  std::unique_ptr<TXDS> task = LockedOpenTask(TaskId);
  if (task->isempty()) return "The task " + TaskId + " is not an open task.";
  const std::string foreign = "The task " + TaskId + " does not belong to this record.";
  // An id of zero or less means that no record has been saved, so no task can belong to it.
  if (!SameText(Trim(Col(task.get(), "transid")), Trim(TransType)) || LastSavedRecordId <= 0) return foreign;
  // A task's record is the one its process instance was made for, and no
  // other record has made that instance.
  const std::string process = Col(task.get(), "processname"), keyValue = Col(task.get(), "keyvalue");
  std::unique_ptr<TXDS> made = QueryNow(
      "select s.recordid from QvActiveTaskStatus s where " + Lower("s.tasktype") +
          "='make' and s.processname=:pn and s.keyvalue=:kv and s.transid=:tr and s.recordid=:rid",
      {Text("pn", process), Text("kv", keyValue), Text("tr", Col(task.get(), "transid")),
       {"rid", qv::sql::ParamType::Number, std::to_string(static_cast<long long>(LastSavedRecordId))}});
  // Both conditions count. With LastSavedRecordId 12, a 'make' status row for 12 and none for
  // another existing record lets the task pass; a further 'made' row for existing record 15 on the
  // same key makes the owner doubtful, and the task is refused.
  if (made->isempty() || !OtherRecordOfInstance(process, keyValue).empty()) return foreign;
  return std::string();
}

// True when the current user has an open 'make' task for the form's key, or when a task of that
// process and key has been withdrawn. A failure is traced and answered with false; the savepoint
// keeps a failed query from spoiling the transaction around it.
bool TQvPEG::HasPegActiveTasks() {
  Trace("HasPegActiveTasks starts...");
  bool found = false;
  std::string error;
  const bool ok = Dbm().TryUnderSavepoint(
      [&] {
        const std::string keyField = GetKeyField();
        // Leaving the lambda early counts as success for TryUnderSavepoint, so the marker "nokey"
        // in error carries this case out to the test after the call.
        if (keyField.empty()) {
          Trace("Invalid KeyField.");
          error = "nokey";
          return;
        }
        const std::string keyValue = FormValue(keyField);
        const std::string process = GetProcessName(keyField, keyValue);
        std::unique_ptr<TXDS> make = Query(
            "select t.* from QvActiveTasks t where " + Lower("t.transid") + "=:tr and t.keyvalue=:kv and " +
                Lower("t.processname") + "=:pn and " + Lower("t.tasktype") +
                "='make' and t.touser=:un and not exists (select 1 from QvActiveTaskStatus s where s.taskid = "
                "t.taskid)",
            {Text("tr", LowerCase(TransType)), Text("kv", keyValue), Text("pn", LowerCase(process)),
             Text("un", gf().username)});
        // An open 'make' task settles the answer, so the withdrawn query is not run.
        if (!make->isempty()) {
          found = true;
          return;
        }
        std::unique_ptr<TXDS> withdrawn = Query(
            "select t.taskid, t.processname, t.keyvalue, s.taskstatus, s.eventdatetime from QvActiveTasks t join "
            "QvActiveTaskStatus s on s.taskid = t.taskid and s.processname = t.processname and s.keyvalue = "
            "t.keyvalue where " + Lower("s.taskstatus") + "='withdrawn' and " + Lower("t.processname") +
                "=:pn and t.keyvalue=:kv order by s.eventdatetime desc",
            {Text("pn", LowerCase(process)), Text("kv", keyValue)});
        // One withdrawn row is enough; the sort order has no effect on the result.
        found = !withdrawn->isempty();
      },
      &error);
  if (!ok) {
    Trace("Error in HasPegActiveTasks : " + error);
    return false;
  }
  if (error == "nokey") return false;
  Trace("HasPegActiveTasks ends.");
  return found;
}

// Broader than HasPegActiveTasks: it asks for an open task on the form's key whatever its process,
// type or receiving user. A blank sKeyField falls back to GetKeyField().
bool TQvPEG::IsPegActiveTaskExists(const std::string& sKeyField) {
  Trace("IsPegActiveTaskExists starts...");
  bool found = false, noKey = false;
  std::string error;
  if (!Dbm().TryUnderSavepoint(
          [&] {
            const std::string keyField = Trim(sKeyField).empty() ? GetKeyField() : sKeyField;
            if (keyField.empty()) {
              Trace("Invalid KeyField.");
              noKey = true;
              return;
            }
            // The left join keeps tasks without a matching status row, and "s.taskstatus is null"
            // then selects just those. A status row has to agree on task id, form, key field and
            // key value to close a task here.
            std::unique_ptr<TXDS> x = Query(
                "select t.taskid, t.taskname, t.processname, t.transid, t.keyfield, t.keyvalue from QvActiveTasks t "
                "left join QvActiveTaskStatus s on s.taskid = t.taskid and s.transid = t.transid and s.keyfield = "
                "t.keyfield and s.keyvalue = t.keyvalue where t.transid=:tr and t.keyvalue=:kv and s.taskstatus is "
                "null",
                {Text("tr", TransType), Text("kv", FormValue(keyField))});
            found = !x->isempty();
          },
          &error)) {
    Trace("Error in IsPegActiveTaskExists : " + error);
    return false;
  }
  if (noKey) return false;
  Trace("IsPegActiveTaskExists ends.");
  return found;
}

// Closes the open tasks of the form's key by adding a 'cancelled' status row for each; the rows in
// QvActiveTasks stay as they are. Errors are traced and logged but not passed on, so a caller
// cannot tell from the call that cancelling failed.
void TQvPEG::CancelPEGActiveTasks() {
  Trace("CancelPEGActiveTasks starts...");
  try {
    // This engine runs the second version's definitions; asking without a
    // version would first read the first version's table, which a project of
    // the second one need not have.
    std::unique_ptr<TXDS> defs = Provider().CheckQvProcessDef(TransType, bIsPEGV2 ? "v2" : "");
    // A form without a process definition has nothing to cancel.
    if (!defs || defs->isempty()) {
      Trace("CancelPEGActiveTasks ends.");
      return;
    }
    const std::string keyField = GetKeyField();
    if (keyField.empty()) {
      Trace("Invalid KeyField.");
      return;
    }
    const std::string keyValue = FormValue(keyField);
    // Shared by both SQL forms below. A task id may have several rows in QvActiveTasks: Oracle
    // numbers the rows within each id and keeps number 1, while the other engines keep the row
    // with the earliest eventdatetime.
    const std::string where = " from QvActiveTasks t where " + Lower("t.transid") + "=:tr and " +
                              Lower("t.keyfield") + "=:kf and " + Lower("t.keyvalue") +
                              "=:kv and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)";
    // One row per open task id.
    const std::string sql =
        Dbm().Connection->DbType == "oracle"
            ? "select * from (select t.TaskId, t.*, row_number() over (partition by t.TaskId order by t.TaskId) "
              "qvrowno" + where + ") where qvrowno = 1"
            : "select t.TaskId, t.*" + where +
                  " and t.eventdatetime = (select min(u.eventdatetime) from QvActiveTasks u where u.taskid = "
                  "t.taskid)";
    std::unique_ptr<TXDS> open = Query(
        sql, {Text("tr", LowerCase(TransType)), Text("kf", LowerCase(keyField)), Text("kv", LowerCase(keyValue))});
    // Two rows of one id with the same earliest eventdatetime both pass the min() test, so the ids
    // already handled are remembered and a task gets one 'cancelled' row.
    std::vector<std::string> done;
    for (open->first(); !open->eof(); open->next()) {
      const std::string taskId = Col(open.get(), "taskid");
      if (std::find(done.begin(), done.end(), taskId) != done.end()) continue;
      done.push_back(taskId);
      // The remarks, user and time of the cancellation come from sCancelRemarks, sCancelledBy and
      // sCancelledOn, which must be set before this call.
      AddRecToQvActiveTaskStatus(open.get(), taskId, "cancelled");
    }
  } catch (const std::exception& e) {
    const std::string text = "\\uQvPEG\\CancelPEGActiveTasks - ";
    Trace(text + e.what());
    gf().DoDebug.Log(gf().Qvp_logstr + text + e.what());
    return;
  }
  Trace("CancelPEGActiveTasks ends.");
}

}  // namespace qv
