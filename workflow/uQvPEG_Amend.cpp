// TQvPEG: the amendments of a form that keeps them: the save that stores a
// snapshot and starts the amendment process, and the amendment status at load.
#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uSqlName.h"
#include "structure/uStructDef.h"
#include "workflow/uQvAmend.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGStatusText.h"

namespace qv {

using peg::Col;
using peg::Text;

// Refuses a record with a waiting amendment, stores the snapshot, then starts the amendment
// process, in that order. A refusal or a failed snapshot reaches the caller as QvException with
// the same text; a failed walk is only logged by GetNextProcessAmendmentTask.
void TQvPEG::SaveAmend() {
  Trace("Storedata/SaveAmend starts...");
  // The destructor clears both flags on every way out, the early return and the exceptions
  // included, so that later work on this object does not run as an amendment.
  struct TReset {
    TQvPEG& e;
    ~TReset() {
      e.bIsAmendment = false;
      e.bIsPEGAttached = false;
    }
  } reset{*this};
  try {
    TQvAmend amend(structdef);
    if (!StoreDataObject) {
      Trace("Storedata/SaveAmend/ StoreDataObject is not assigned.");
      return;
    }
    // Comes before the flags and the snapshot, so that a refused save has stored nothing here.
    RefusePendingAmendment();
    bIsAmendment = true;
    bIsPEGAttached = structdef->isPegAttached;
    amend.StoreDataObject = StoreDataObject;
    amend.ParserObject = ParserObject;
    amend.Object_NexoDataObj = Object_NexoDataObj;
    amend.delRowsNode = delrowsnode;
    amend.SaveAmend();
    // Needs the stored snapshot and the amendment flag set above, so it runs last.
    GetNextProcessAmendmentTask();
  } catch (const std::exception& x) {
    Trace(std::string("Storedata/SaveAmend/ Error : ") + x.what());
    throw QvException(x.what());
  }
  Trace("Storedata/SaveAmend ends.");
}

// Raises when the record has an amendment that still waits for a decision, else returns quietly.
// It takes the record's row lock, finds the processes made for its id, keeps those marked as
// amendment processes, and looks in them for a task without a status row.
void TQvPEG::RefusePendingAmendment() {
  const std::string dbType = Dbm().Connection->DbType;
  // The cast drops any fraction, so the id is passed as a plain whole number.
  const qv::sql::Param record{"rid", qv::sql::ParamType::Number,
                              std::to_string(static_cast<long long>(LastSavedRecordId))};
  // Each read below locks what it reads, so that it sees what a save that
  // held the lock before has committed, on engines whose plain reads keep
  // the transaction's first view.
  const auto locked = [&](const std::string& sql, const qv::sql::Params& params) {
    // RowLockSql may give an empty text; the statement then runs as an ordinary read.
    const std::string lockSql = RowLockSql(dbType, gf().forupdate, sql);
    return Query(lockSql.empty() ? sql : lockSql, params);
  };
  // Saves of one record wait here for each other, so that the later sees
  // the amendment of the earlier.
  const std::string schema = structdef->SchemaName.empty() ? std::string() : structdef->SchemaName + ".";
  // Names cannot be bound as parameters, so they pass through TSqlName::Checked before they enter
  // the text. Schema "qv" and table "orders" give "QV.ORDERS" here and the column "ordersid"
  // below.
  const std::string table = TSqlName::Checked(UpperCase(schema + structdef->PrimaryTable)).String();
  const std::string idColumn = TSqlName::Checked(structdef->PrimaryTable + "id", "column").String();
  // The result is dropped, since the statement runs for its lock. It has to come before the reads
  // below; otherwise two saves could both find nothing waiting.
  locked("select " + idColumn + " from " + table + " where " + idColumn + " = :rid", {record});
  // The record's amendment processes are those made for its id.
  std::unique_ptr<TXDS> made = locked(
      "select s.processname, s.keyvalue, s.transid from QvActiveTaskStatus s where " + Lower("s.tasktype") +
          "='make' and " + Lower("s.transid") + "=:tr and s.recordid = :rid",
      {Text("tr", LowerCase(TransType)), record});
  bool waiting = false;
  // One waiting task is enough to refuse, so both loops stop at the first.
  for (made->first(); !made->eof() && !waiting; made->next()) {
    const std::string process = Col(made.get(), "processname");
    // An empty caption means that the master has no such process marked for amendments; its open
    // tasks do not hold up the save.
    if (Scalar("select caption from qvpdef_peg_processmaster where " + Lower("caption") + "=:pn and " +
                   Lower("amendment") + "='t'",
               {Text("pn", LowerCase(process))}, "caption")
            .empty())
      continue;
    // Process, key value and form come from the status row itself and are compared as stored,
    // without lower-casing. Make tasks are left out, as they start a process and decide nothing.
    std::unique_ptr<TXDS> tasks = locked(
        "select t.taskid from QvActiveTasks t where t.processname=:pn and t.keyvalue=:kv and t.transid=:tr and " +
            Lower("t.tasktype") + " <> 'make'",
        {Text("pn", process), Text("kv", Col(made.get(), "keyvalue")), Text("tr", Col(made.get(), "transid"))});
    // A task is waiting when no status row has its id.
    for (tasks->first(); !tasks->eof() && !waiting; tasks->next())
      waiting = locked("select taskid from QvActiveTaskStatus where taskid=:id",
                       {Text("id", Col(tasks.get(), "taskid"))})
                    ->isempty();
  }
  if (!waiting) return;
  // Read for the message alone; the newest amendment comes first.
  std::unique_ptr<TXDS> latest = Query(
      "select amendno, amendedby from QvAmend where primaryrecordid = :rid and transid = :tr order by amendedon desc",
      {record, Text("tr", TransType)});
  // With amendment number 3 made by "u1" the text begins "The amendment 3 of this record is
  // awaiting approval (made by u1)"; without a snapshot row it begins "An amendment of this
  // record".
  const std::string which =
      latest->isempty() ? std::string("An amendment") : "The amendment " + Col(latest.get(), "amendno");
  const std::string by = latest->isempty() ? std::string() : Col(latest.get(), "amendedby");
  throw QvException(which + " of this record is awaiting approval" + (by.empty() ? "" : " (made by " + by + ")") +
                    "; the record cannot be saved until it is approved or rejected.");
}

void TQvPEG::GetNextProcessAmendmentTask() {
  Trace("GetNextProcessAmendmentTask starts...");
  std::string failure;
  // A failing walk leaves nothing of the process; the snapshot stays.
  const bool ok = Dbm().TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> defs = GetQvProcessDef(TransType, "");
        // Having no process for the form is no failure: the work returns normally and nothing is
        // rolled back.
        if (!defs || defs->isempty()) {
          Trace("GetNextProcessAmendmentTask/Process not found for this transaction.");
          return;
        }
        defs->first();
        // Cleared first, because a text left by an earlier walk would make this one count as
        // failed.
        sWalkFailure.clear();
        EVALProcessSet(defs.get(), "0", "");
        // The walk reports some failures through this member instead of raising; turning them into
        // an exception makes the savepoint undo the walk's rows.
        if (!sWalkFailure.empty()) throw QvException(sWalkFailure);
      },
      &failure);
  // Logged and not raised, so the save that called goes on with its snapshot.
  if (!ok) LogError("\\uQvPEG\\GetNextProcessAmendmentTask - " + failure);
  Trace("GetNextProcessAmendmentTask ends.");
}

// The message is empty when the process keeps no amendments, asks for no confirmation, or the
// lookup fails.
std::string TQvPEG::GetAmendmentConfirmation(const std::string& ProcessName) {
  std::string message;
  Guard("Error in GetAmendmentConfirmation ", [&] {
    message = Scalar("select amendconfirmmsg from qvpdef_peg_processmaster where " + Lower("caption") + "=:pn and " +
                         Lower("amendment") + "='t' and " + Lower("amendconfirm") + "='t'",
                     {Text("pn", LowerCase(ProcessName))}, "amendconfirmmsg");
  });
  return message;
}

// Turns the snapshot's field list into a JSON object with one member for each changed field, named
// by field and row, plus the deleted rows and frames under a fixed key.
std::string TQvPEG::AmendChangesJson(const std::string& FieldList) {
  Json changes = Json::object();
  std::string deletedRows, deletedFrames;
  // Counts down for repeated names in row "-1": a second "amount_-1" becomes "amount_-2". The
  // counter is shared by all fields, so the next repeat, of whatever field, gets -3.
  int counter = -1;
  for (const std::vector<std::string>& e : TQvAmend::ReadEntries(FieldList, '~')) {
    if (e.size() < 12) continue;
    // Counts an entry's parts from 1 and gives the empty text past its end, which matters for
    // parts 13 and 14, as 12 parts are enough to be read.
    const auto el = [&](size_t n) { return n <= e.size() ? e[n - 1] : std::string(); };
    // Taken before the change flag is tested, so an unchanged entry supplies them too; the last
    // entry that is long enough wins, even with blanks.
    deletedRows = Trim(el(13));
    deletedFrames = Trim(el(14));
    if (LowerCase(el(8)) != "t") continue;
    std::string name = el(1) + "_" + el(2);
    // Any other repeated name keeps its key, and the later entry replaces the earlier.
    if (changes.contains(name) && el(2) == "-1") name = el(1) + "_" + std::to_string(--counter);
    Json member = Json::object();
    member["row"] = el(3);
    member["oldvalue"] = el(5);
    member["newvalue"] = el(6);
    member["fieldcaption"] = el(9);
    member["dcname"] = el(10);
    member["dccaption"] = el(11);
    member["datamode"] = el(12);
    changes[name] = std::move(member);
  }
  changes["qvdeleterows"] = Json{{"deletedrno", deletedRows}, {"deleteddcno", deletedFrames}};
  return changes.dump();
}

// Writes the amendment's status text and the read-only flag for the form being loaded. An open
// amendment task takes precedence; without one the task acted on last is shown. IsPegTaskInitiated
// reads the flag later, before it resets it.
void TQvPEG::FetchAmendForLoadData() {
  Trace("FetchAmendForLoadData starts...");
  const std::string keyField = GetKeyField();
  if (keyField.empty()) {
    Trace("Invalid KeyField.");
    return;
  }
  const std::string keyValue = FormValue(keyField);
  const std::string user = gf().username;
  // Shared by both queries. The second cuts it at its first " join " to put the status table in
  // between, so that word with its blanks must stay in the text.
  const std::string where =
      " from QvActiveTasks t join qvpdef_peg_processmaster m on " + Lower("t.processname") + "=" +
      Lower("m.caption") + " where " + Lower("t.transid") + "=:tr and " + Lower("t.keyfield") + "=:kf and " +
      Lower("t.keyvalue") + "=:kv and " + Lower("t.tasktype") + " <> 'make' and " + Lower("m.amendment") + "='t'";
  const qv::sql::Params record{Text("tr", LowerCase(TransType)), Text("kf", LowerCase(keyField)),
                               Text("kv", LowerCase(keyValue))};
  std::unique_ptr<TXDS> tasks =
      Query("select t.*" + where +
                " and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid) order by "
                "t.eventdatetime, t.indexno desc",
            record);
  const bool pending = !tasks->isempty();
  // The status columns exist only in this second result, so the code below reads them only when
  // nothing is pending.
  if (!pending)
    tasks = Query("select t.*, s.taskstatus, s.statustext, s.username, s.eventdatetime statuseventdatetime" +
                      where.substr(0, where.find(" join ")) +
                      " join QvActiveTaskStatus s on s.taskid = t.taskid" + where.substr(where.find(" join ")) +
                      " order by s.eventdatetime desc",
                  record);
  // Reset before the early returns, so that a record without amendment tasks does not keep the
  // lock of a record loaded earlier.
  gf().bQvPegReadOnlyTrans = false;
  if (tasks->isempty()) {
    Trace("FetchAmendForLoadData ends.");
    return;
  }
  tasks->first();
  const std::string initiator = Col(tasks.get(), "initiator");
  std::string actor;
  if (pending) {
    // While the amendment waits the form is locked for everyone, its initiator included.
    gf().bQvPegReadOnlyTrans = true;
  } else {
    actor = Col(tasks.get(), "username");
    // Once decided, it stays locked only for the user who decided, and not if that user also
    // started the amendment.
    gf().bQvPegReadOnlyTrans = actor == user && actor != initiator;
  }
  std::unique_ptr<TXDS> snapshot =
      Query("select amendedby, amendedon, fieldlist from QvAmend where primaryrecordid = :id order by amendedon desc",
            {{"id", qv::sql::ParamType::Number, std::to_string(static_cast<long long>(LastSavedRecordId))}});
  // The lock set above stays in force here; only the status text is not written.
  if (snapshot->isempty()) {
    Trace("StoreData/FetchAmendForLoadData/ Amend data not found.");
    return;
  }
  const std::string process = Col(tasks.get(), "processname");
  std::string status, confirm, users, comments, withdraw = "false", recall = "false", data;
  bool enable = false;
  if (pending) {
    confirm = GetAmendmentConfirmation(process);
  } else {
    status = LowerCase(Col(tasks.get(), "taskstatus"));
    comments = Col(tasks.get(), "statustext");
  }
  const std::string changes = AmendChangesJson(Col(snapshot.get(), "fieldlist"));
  if (!pending) {
    data = GetTaskJSON(tasks.get(), changes);
  } else {
    data = changes;
    // Passes the changes in and gets the full task JSON back in the same variable. The call also
    // sets sCurrentPEGInitiator, so the comparisons with it must come after.
    users = GetTaskPendingWithUsers(process, keyValue, data);
    if (!users.empty() && peg::IsUserInList(users, user)) {
      users = peg::ReplaceUserInList(users, user, "you");
      enable = true;
    }
    if (sCurrentPEGInitiator == user) withdraw = "true";
    if (IsPriorTaskUser(process, Col(tasks.get(), "priortaskname"), Col(tasks.get(), "keyvalue"),
                        Col(tasks.get(), "priorindex"), user))
      recall = "true";
  }
  const std::string when = Col(snapshot.get(), "amendedon");
  std::string display, sentence;
  if (pending) {
    // The pending text names the snapshot's author, while the decided text below names the task's
    // initiator.
    const std::string who = sCurrentPEGInitiator == user ? "you" : Col(snapshot.get(), "amendedby");
    display = "Amendments done by " + who + " on " + when;
    sentence = display + " are awaiting approval with " + users + ".";
  } else {
    display = "Amendments done by " + (initiator == user ? std::string("you") : initiator) + " on " + when;
    sentence = display + " is " + status + " by " + (actor == user ? std::string("you") : actor);
  }
  // Replaces any earlier status text. The parts have no names, so their order is the contract:
  // marker, sentence, may act, data, may withdraw, confirmation, heading, comments, may recall.
  gf().sQvPegStatus = "true";
  for (const std::string& f : {sentence, std::string(enable ? "true" : "false"), data, withdraw,
                               FillDynamicParams(confirm), display, comments, recall})
    gf().sQvPegStatus += "$##$" + f;
  Trace("FetchAmendForLoadData ends.");
}

}  // namespace qv
