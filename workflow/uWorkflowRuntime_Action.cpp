// TWorkflowRuntime: an approval action (SetAction), the after-save step
// (UpdatePrimaryTable) and the writers of history rows and tasks.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {

// Carries out approval actions on a record and starts or resumes its workflow after a save,
// writing the outcome to the record, its history and the task table. An action locks the record's
// row, checks the stored level and the user's rights, lets ProcessNextLevel decide the move, and
// then writes record, history and tasks in that order. The after-save path finds the user's level,
// looks up approvers through Checkrole, and writes the same three places. The steps pass data
// through members such as WRoles, slUser, RemovedRoles, Wapplevel and WappInt, so the approver
// search has to finish before AssignTasks reads them.
constexpr const char* kPlaceholderRemarks =
    "Enter any remarks and click on approve/reject/review/return";

bool IsTrue(const std::string& v) { return SameText(Trim(v), "t") || SameText(Trim(v), "true"); }

// The bar's action word of an action name ("" for none).
std::string BarAction(const std::string& actname) {
  // Case and outer blanks do not matter: " Approved" gives "approve", while "forward" falls
  // through to the empty string and is refused by ActionRefusal.
  const std::string a = LowerCase(Trim(actname));
  if (a == "approve" || a == "approved") return "approve";
  if (a == "reject" || a == "rejected") return "reject";
  if (a == "review" || a == "return") return a;
  return {};
}

}  // namespace

// Gives the reason why the user may not act, or an empty string when he may. BarCore works on
// Wtransid and Wrecordid, so the caller sets both before this call.
std::string TWorkflowRuntime::ActionRefusal(const std::string& Actname, int elno) {
  const std::string action = BarAction(Actname);
  if (action.empty()) return "'" + Actname + "' is not a workflow action.";
  // BarCore has to run before WActList and EnblAppLevel are read, as both are compared here as
  // they stand for this record and user.
  const bool bar = BarCore(Wtransid, Wrecordid, false);
  if (!bar || WActList.IndexOf(action) < 0)
    return "You are not allowed to " + action + " this transaction.";
  if (elno != EnblAppLevel)
    return "This transaction is not at your approval level " + std::to_string(elno) + ".";
  return {};
}

// Refusals leave their text in ErrString and return before anything is written here; an invalid
// table name or a failed hand-over of a delegated task throws instead. A caller must look at
// ErrString after a normal return, and must roll back on an exception.
void TWorkflowRuntime::SetAction(const std::string& Actname, const std::string& Ptabname,
                                 const std::string& Transid, const std::string& Recordid,
                                 const std::string& Comments, int lno, int elno, bool DlgUsr) {
  ErrString.clear();
  // Without an active workflow the call returns with an empty ErrString, which a caller sees as no
  // refusal.
  if (!Active) return;
  Trace("Starts SetAction");
  const std::string rec = RecNum(Recordid);
  if (!SameText(Transid, Ftransid)) {
    ErrString = "The workflow action names form " + Transid + ", not the loaded form.";
    return;
  }
  if (!PrimaryTable.empty() && !SameText(Ptabname, PrimaryTable)) {
    ErrString = "The workflow action names table " + Ptabname + ", not the form's table.";
    return;
  }
  if (PrimaryTable.empty()) {
    // The name is joined into SQL text, where it cannot be a bound parameter, so it has to pass
    // IsSqlName before it is kept as PrimaryTable. Later calls are then held to that same name.
    if (!IsSqlName(Ptabname)) throw QvException("Invalid table name " + Ptabname);
    PrimaryTable = Ptabname;
  }
  const std::string table = PrimaryTable;
  // Two actions on one record are serialised by the row lock of the action's transaction.
  auto lock = Open(RowLockSql(DbType(), gf().forupdate,
                              "select wkid,app_level,wfroles from " + RecordTable(table) +
                                  " where " + table + "id = " + rec));
  if (lock->isempty()) {
    ErrString = "The transaction " + rec + " does not exist.";
    return;
  }
  if (Trim(lock->fieldbyname("wkid").AsString()).empty()) {
    ErrString = "This transaction is not in a workflow.";
    return;
  }
  // ActionRefusal and CheckUserRoles take no record argument, so the record's identity and its
  // remaining roles are put into the members first.
  Wtransid = Transid;
  Wrecordid = rec;
  DelegatedRoles.clear();
  WRoles = Trim(lock->fieldbyname("wfroles").AsString());
  const int stored = static_cast<int>(lock->fieldbyname("app_level").AsInteger());
  // The level the client loaded must still be the stored one. If two users load the record at
  // level 1 and the first action moves it to 2, the second waits for the lock, reads 2 against its
  // lno of 1 and is refused. At an unchanged level, remaining roles in WRoles must still pass
  // CheckUserRoles.
  if (lno != stored || (!WRoles.empty() && !CheckUserRoles())) {
    ErrString = GetLevelStatusText(Transid, rec, stored);
    // An empty ErrString would read as success, so a general text stands in when no status text is
    // found.
    if (ErrString.empty())
      ErrString = "This transaction has moved on since it was loaded; please reload it.";
    return;
  }
  ErrString = ActionRefusal(Actname, elno);
  if (!ErrString.empty()) return;
  // Copied before ResetRunState and put back afterwards, because the answer comes from the check
  // that has just run in ActionRefusal.
  const bool forDelegator = ProcessForDelegatedUser;

  ResetRunState();
  // The returned text is not needed; the call is made for LastDateTime. With false it uses up no
  // history step.
  getdatatime(false);
  ErrString.clear();
  DelegatedRoles.clear();
  RemovedRoles.clear();
  ApprovedByDelegatedUser = false;
  Wtransid = Transid;
  Wrecordid = rec;
  Wapplevel = lno;
  ActAppLevel = lno;
  StAppLevel = 0;
  DelegatedTask = CheckDelegatedTask(Transid, rec);
  EnblAppLevel = elno;
  // The bar, not the client, tells whether the user acts for a delegator.
  ProcessForDelegatedUser = forDelegator;
  (void)DlgUsr;
  // These are the users who have delegated to the session user, as a comma list. ChkDelegateUser
  // arms one ExcludeDelegators pass, which GetRoleUsers switches off again once it has run.
  DelegatedUsers = GetDelegatedUsers(FUsername, "ToUser");
  ChkDelegateUser = true;
  // Level, status and next approvers have to be settled here, before the first write below.
  if (ProcessNextLevel(Actname, table, lno) == -111) {
    if (ErrString.empty()) ErrString = "The workflow of this transaction has no definition.";
    return;
  }
  AppStatus = WAppDesc;
  // A return made at the starting level while roles remain registers the starting level itself.
  // With ActAppLevel and StAppLevel at 2 and Wapplevel at 1, WF_Applevel becomes 2, not 1.
  const bool toCreator = SameText(Actname, "return") && Wapplevel < StAppLevel &&
                         !WRoles.empty() && ActAppLevel == StAppLevel;
  Reg("WF_Applevel", 'n', std::to_string(toCreator ? StAppLevel : Wapplevel));
  Reg("WF_Status", 'c', LowerCase(WAppDesc));
  UpdatePrimaryTable(table);
  std::string remarks = Trim(Comments);
  // The input box's prompt text sent back untouched counts as no remark, so it does not end up in
  // the history.
  if (remarks == kPlaceholderRemarks) remarks.clear();
  SaveActionHistory(remarks);
  // There are three ways to settle the tasks. A returned delegated task goes to WFReturnUser; a
  // delegated task with its final approval only has its delegated tasks cleared; the rest goes
  // through the normal approver tasks.
  if (DelegatedTask && SameText(Actname, "return")) {
    const std::string failed = UpdateDelegatedTasks(Transid, GetTransCaption(Transid),
                                                    gf().username, WFReturnUser, rec, true, "t");
    // A task is never closed without its successor: the caller rolls back.
    if (!failed.empty()) throw QvException(failed);
  } else if (!DelegatedTask || !DlgTaskFinalApprove) {
    AssignTasks(Transid, rec, table, &wfXML, MoveNextLevel, bCreatedUser);
  } else {
    ClearDelegatedTasks(Transid, rec);
  }
  AppStatus = WAppDesc;
  CheckOptionsAfterApproval(Transid, Wwkid);
  if (IsTrue(Var("ToSaveTrans"))) ToBeSaved = true;
  Trace("SetAction end");
}

// Called after a save to put the record into its workflow or move it along. The result is true
// when the workflow is inactive or the step was written, and false when no workflow applies, its
// properties do not load, the row is missing or the workflow is already under way.
bool TWorkflowRuntime::UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                                          const std::string& recordid) {
  if (!Active) return true;
  if (!IsSqlName(Ptabname)) throw QvException("Invalid table name " + Ptabname);
  ResetRunState();
  Wtransid = transid;
  Wrecordid = RecNum(recordid);
  ApprovedByDelegatedUser = false;
  ChkDelegateUser = true;
  if (!FindWorkflow(transid)) {
    if (!Wwkid.empty()) {
      // The record no longer meets a workflow but Wwkid is still set, so it is taken out: level,
      // status and roles are emptied before the row is written.
      Wwkid.clear();
      WRoles.clear();
      Wapplevel = WappInt = LastAppLevel = 0;
      SetRecordWorkflow("", Ptabname, 0, 0);
    }
    return false;
  }
  RemovedRoles.clear();
  if (!PropsLoaded() && !LoadWorkflowProps(Wwkid)) return false;
  maxlevel = GetWorkMaxLevel(Wwkid);
  Reg("WF_MaxLevel", 'n', std::to_string(maxlevel));
  auto row = Open("select wkid,app_level,app_desc,app_slevel,wfroles from " +
                  RecordTable(Ptabname) + " where " + Ptabname + "id=" + Wrecordid);
  if (row->isempty()) return false;
  const std::string wkid = Trim(row->fieldbyname("wkid").AsString());
  const int level = static_cast<int>(row->fieldbyname("app_level").AsInteger());
  const int slevel = static_cast<int>(row->fieldbyname("app_slevel").AsInteger());
  const std::string wfroles = Trim(row->fieldbyname("wfroles").AsString());
  // With app_level equal to app_slevel and roles still open, the level is not finished, so the
  // search starts one lower: level 2 with slevel 2 and roles left starts at 1, otherwise at 2.
  const int c = FindUserLevel(level == slevel && !wfroles.empty() ? level - 1 : level, "", Wwkid,
                              false, FUsergroup);
  std::string prior;
  int oldLevel = 0, oldStatus = 0;
  if (!wkid.empty()) {
    prior = Wwkid;
    // Saving a record again must not restart a running workflow. With the same wkid, level 2 and
    // slevel 2 stop here, while level 2 and slevel 3 go on; a mandatory level also goes on if this
    // save has removed roles.
    if (wkid == Wwkid && level + 1 != slevel && !(bMndtry && !RemovedRoles.empty())) return false;
  } else {
    oldLevel = level;
    oldStatus = static_cast<int>(row->fieldbyname("app_desc").AsInteger());
  }
  const bool forced = IsTrue(Var("Qvp_" + Wwkid + "ForceUsersAppr"));
  DelegatedUsers = GetDelegatedUsers(FUsername, "ToUser");
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  AppStatus = WAppDesc;
  slUser.Clear();
  Wapplevel = LastAppLevel = c;
  PriorAppLevel = c - 1;
  LastAppInt = WappInt;
  bool extra = false, run = true;
  // Three cases choose where the approver search starts. With maxlevel 3 and c 1, a forced
  // workflow goes back to 0 so that level 1 is asked again; with c 3 it also restarts at 0.
  // Unforced at c 3 nobody is left to ask, and run stays false.
  if (bMndtry) {
    extra = true;
    // On a mandatory level the step moves on after removed roles only when no role remains in
    // WRoles.
    MoveNextLevel = RemovedRoles.empty() ? !CustomList : WRoles.empty();
  } else if (c < maxlevel) {
    MoveNextLevel = true;
    if (forced && c > 0) {
      WappInt = 0;
      WAppDesc = "Created";
      Wapplevel = LastAppLevel = c - 1;
    }
  } else if (forced) {
    MoveNextLevel = true;
    WappInt = 0;
    WAppDesc = "Created";
    Wapplevel = LastAppLevel = 0;
  } else {
    run = false;
  }
  RegLevel();
  AppStatus = WAppDesc;
  // Shows whether ApplyLevelSkip has already searched for approvers. A second Checkrole would
  // clear slUser and could move the level again, so it runs only while the flag is still false.
  CalledCheckRole = false;
  ApplyLevelSkip();
  if (run && !CalledCheckRole) {
    if (!bMndtry && Wapplevel > 0 && forced)
      CheckForcedUsers(MoveNextLevel);
    else
      Checkrole(&wfXML, Wapplevel, "", MoveNextLevel);
  }
  // Written after the approver search, because Checkrole can raise Wapplevel and change the status
  // when a level has nobody to act.
  SetRecordWorkflow(prior, Ptabname, oldLevel, oldStatus);
  if (!autoSteps_.empty()) {
    WappInt = LastAppInt = 0;
    SaveActionHistory("");
  } else {
    // A record that enters its workflow above level 0 first gets an opening row at level 0 with
    // status 0. Each InsertHistory takes the next second, so entering at level 2 gives the opening
    // row and then the level 2 row, at least a second later.
    if (wkid.empty() && Wapplevel > 0) InsertHistory("", 0, 0);
    InsertHistory("", Wapplevel, WappInt);
  }
  // When run is false AssignTasks is not called, so the record's open tasks are not closed here.
  if (run) AssignTasks(transid, Wrecordid, Ptabname, &wfXML, MoveNextLevel, extra);
  if (IsTrue(Var("ToSaveTrans"))) ToBeSaved = true;
  return true;
}

// The order of calls is the order of the rows, since each call takes a new time from
// getdatatime(true).
void TWorkflowRuntime::InsertHistory(const std::string& comments, int level, int status) {
  auto q = NewXds();
  q->SetSqlText("insert into " + Schema + Ftransid +
                "Workflow(recordid,updusername,app_datetime,app_level,app_desc,comments) "
                "values(:rid,:usr,:dt,:lvl,:st,:cmt)");
  q->parambyname("rid").SetAsNumber(RecNum(Wrecordid));
  q->parambyname("usr").SetAsString(FUsername);
  q->parambyname("dt").SetAsString(getdatatime(true));
  q->parambyname("lvl").SetAsNumber(std::to_string(level));
  q->parambyname("st").SetAsNumber(std::to_string(status));
  q->parambyname("cmt").SetAsString(comments);
  q->execsql();
}

void TWorkflowRuntime::InsertReturnHistory(const std::string& comments, const std::string&,
                                           int level) {
  InsertHistory(comments, level, 3);
}

// A form name without a row gives an empty caption, not an error; task messages then start without
// one.
std::string TWorkflowRuntime::GetTransCaption(const std::string& transid) {
  auto q = NewXds();
  q->SetSqlText("select caption from tstructs where name = :n");
  q->parambyname("n").SetAsString(transid);
  q->open();
  return q->isempty() ? std::string() : q->Fields(0).AsString();
}

// With false it gives the server time and leaves the step counter alone. With true it hands out a
// different, later second on each call, counted by LastNo from stepBase_.
std::string TWorkflowRuntime::getdatatime(bool later) {
  Trace("Entered getdatatime");
  TDateTime now = qvp_->dbm->GetServerDateTime();
  constexpr double kSecond = 1.0 / 86400.0;
  if (later) {
    // A step's rows follow every row the record already has, also when two
    // steps fall in one second or the server time is the call's start.
    if (LastNo == 0 && !Wrecordid.empty() && !Ftransid.empty()) {
      auto q = Open("select max(" + TimeExpr() + ") from " + HistoryTable(Ftransid) +
                    " where recordid = " + RecNum(Wrecordid));
      if (!q->isempty() && !q->Fields(0).IsNull()) {
        const TDateTime newest = q->Fields(0).AsDateTime();
        // If the newest row is at 10:00:05 and the server says 10:00:03, the base becomes 10:00:06
        // and the next steps get 10:00:07 and 10:00:08.
        if (newest + kSecond > now) now = newest + kSecond;
      }
      stepBase_ = now;
    }
    if (LastNo > 0) now = stepBase_;
    now += LastNo * kSecond;
    ++LastNo;
  }
  // Whole seconds, so that the text reads back as the time handed out.
  now = std::round(now * 86400.0) / 86400.0;
  Trace("Lastdatetime : " + std::to_string(LastDateTime));
  Trace("cdt : " + std::to_string(now));
  LastDateTime = now;
  Trace("while existing");
  return TGeneralFunctions::ConvertToDBDateTime(DbType(), now);
}

// Collects the delegates in force today for many users at once: 900 users take three queries, of
// 400, 400 and 100 names. The key is the lower-cased name, so two spellings can share an entry;
// the stored spelling is kept beside each delegate so that the caller can tell them apart with
// SameUser.
std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> TWorkflowRuntime::DelegatesOf(
    const TStringList& users) {
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> out;
  constexpr size_t kChunk = 400;
  for (size_t from = 0; from < users.Count(); from += kChunk) {
    std::vector<std::string> chunk;
    for (size_t i = from; i < std::min(users.Count(), from + kChunk); ++i) chunk.push_back(users[i]);
    auto q = NewXds();
    q->SetSqlText("select fromuser, touser from QvDelegateUsers where fromuser in (" + QList(chunk) +
                  ") and ((fromdate is not null and :sdt >= fromdate) or (fromdate is null)) "
                  "and ((todate is not null and :sdt <= todate) or (todate is null))");
    q->parambyname("sdt").SetAsDateTime(ServerDay());
    q->open();
    for (q->first(); !q->eof(); q->next()) {
      const std::string from = q->Fields(0).AsString();
      out[LowerCase(from)].emplace_back(from, q->Fields(1).AsString());
    }
  }
  return out;
}

// Closes the record's open tasks and writes new ones for the users in slUser and their delegates.
// It expects slUser, RemovedRoles, LastAppLevel, Wapplevel and WappInt from the step just taken.
void TWorkflowRuntime::AssignTasks(const std::string& transid, const std::string& recordid,
                                   const std::string& ptabname, pugi::xml_document* props,
                                   bool moveNext, bool extra) {
  maillist.Clear();
  const std::string rec = RecNum(recordid);
  // One time serves all new tasks, and false keeps it from using up a history second.
  const std::string now = getdatatime(false);
  // A term of 2 days and 12 hours adds 2 + 12/24 = 2.5 days.
  const TDateTime due = qvp_->dbm->GetServerDateTime() + Wdays + Whrs / 24.0;
  if (!props) GetPropsXML(transid, rec, ptabname);
  // Filled before the early returns, so the approvers are in the mail list even when no new task
  // is written.
  for (const std::string& u : slUser.Items()) maillist.Add(u);
  std::string close = "update Qvtasks set status=0 where recordid=" + rec + " and sname = " +
                      Q(transid) + " and status =1";
  // One role of a mandatory level has acted and others are still waiting. If A has approved at a
  // level needing A and B, only the tasks of A's holders are closed and B's stay open.
  if (!moveNext && LastAppLevel == Wapplevel && !extra && WappInt != 5 && !RemovedRoles.empty()) {
    TStringList users;
    // GetRoleUsers resets ApprovedByDelegatedUser, so it is saved around the call. Passing false
    // keeps WRoles as it is.
    const bool byDelegate = ApprovedByDelegatedUser;
    GetRoleUsers(RemovedRoles, users, false);
    ApprovedByDelegatedUser = byDelegate;
    if (!DelegatedUsers.empty())
      users.Add(FUsername);
    else
      DelegatedUsers = GetDelegatedUsers(FUsername, "FromUser");
    // The user's partners in a delegation hold tasks for the same approval, so theirs close too,
    // except for users still listed in slUser.
    for (const std::string& d : SplitAt(DelegatedUsers, ','))
      if (!d.empty() && UserIndex(slUser, d) < 0 && UserIndex(users, d) < 0) users.Add(d);
    close += " and towhom in (" + QList(users.Items()) + ")";
  }
  // Has to come before the inserts: new tasks also get status 1 and would be closed with the old
  // ones.
  Exec(close);
  const std::string caption = TransFullCap.empty() ? GetTransCaption(transid) : TransFullCap;
  const bool pendingRoles = bMndtry && !WRoles.empty();
  // With maxlevel 3, moving from 2 to 3 finishes the workflow, while staying at 3 does not, as
  // that level is still waiting. Open mandatory roles hold it back, unless the level moved and
  // OrphanEntry is set.
  bool finished = LastAppLevel == Wapplevel ? Wapplevel > maxlevel && !pendingRoles
                                            : Wapplevel >= maxlevel && (!pendingRoles || OrphanEntry);
  // A final approval or a rejection ends the workflow.
  if (WappInt == 5 || WappInt == 1) finished = true;
  if (finished) {
    Exec("delete from QvDelegatedTasks where sname = " + Q(transid) + " and recordid =" + rec);
    return;
  }
  // Neither moving on nor extra means the other approvers keep the tasks they already have.
  if (!(moveNext || extra) || !qvp_->TableFound("QvTasks")) return;
  const int level = AutoforwardedLevel >= 0 ? AutoforwardedLevel : Wapplevel;
  const std::string wfMessage = Trim(Var("wf_message"));
  // The new tasks, written a hundred rows per statement where the engine
  // takes several rows in one insert; rows of one column list go together.
  struct TaskRow {
    std::string to, message;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  std::vector<TaskRow> rows;
  const bool manyRows = DbType() != "oracle" && DbType() != "access";
  const std::string from = level != LastAppLevel && AutoForwarded ? "Auto" : FUsername;
  // The column list comes from the first row, so each row of a batch must have the same field
  // names in the same order. Parameters are numbered by row and field: the third field of the
  // second row is :uf1_2.
  auto flush = [&](const std::vector<const TaskRow*>& batch) {
    if (batch.empty()) return;
    std::string cols;
    for (const auto& f : batch.front()->fields) cols += "," + f.first;
    std::string values;
    for (size_t r = 0; r < batch.size(); ++r) {
      const std::string n = std::to_string(r);
      values += std::string(r ? "," : "") + "(:fw,:tw" + n + ",:sn,:rid,1,:upd,:msg" + n +
                ",:due,:lvl,:act";
      for (size_t f = 0; f < batch[r]->fields.size(); ++f)
        values += ",:uf" + n + "_" + std::to_string(f);
      values += ")";
    }
    auto q = NewXds();
    q->SetSqlText("insert into Qvtasks(Fromwhom,Towhom,sname,recordid,status,upddatetime,message,"
                  "dueby,app_level,dueact" + cols + ") values" + values);
    q->parambyname("fw").SetAsString(from);
    q->parambyname("sn").SetAsString(transid);
    q->parambyname("rid").SetAsNumber(rec);
    q->parambyname("upd").SetAsString(now);
    q->parambyname("due").SetAsDateTime(due);
    q->parambyname("lvl").SetAsNumber(std::to_string(level));
    q->parambyname("act").SetAsNumber(std::to_string(WAct));
    for (size_t r = 0; r < batch.size(); ++r) {
      const std::string n = std::to_string(r);
      q->parambyname("tw" + n).SetAsString(batch[r]->to);
      q->parambyname("msg" + n).SetAsString(batch[r]->message);
      for (size_t f = 0; f < batch[r]->fields.size(); ++f)
        q->parambyname("uf" + n + "_" + std::to_string(f)).SetAsString(batch[r]->fields[f].second);
    }
    q->execsql();
  };
  std::string message = caption;
  if (!wfMessage.empty()) message += " (" + wfMessage + ") ";
  message += level == -1 ? " has been returned" : " : Your Action is Required";
  const auto delegates = DelegatesOf(slUser);
  for (size_t i = 0; i < slUser.Count(); ++i) {
    const std::string& u = slUser[i];
    std::vector<std::pair<std::string, std::string>> fields;
    // Approvers beyond the recorded user-field values take the record's values.
    if (i < FldData.size()) {
      const TStringList& rec2 = FldData[i]->FldData;
      for (size_t j = 0; j < rec2.Count(); ++j)
        if (QvUsersHas(rec2.Names(j))) fields.emplace_back(rec2.Names(j), rec2.ValueFromIndex(j));
    } else {
      for (const std::string& f : UserFieldColumns())
        if (QvUsersHas(f)) fields.emplace_back(f, Trim(Var(f)));
    }
    rows.push_back({u, message, fields});
    const auto found = delegates.find(LowerCase(u));
    if (found == delegates.end()) continue;
    for (const auto& [fromUser, d] : found->second) {
      if (!SameUser(fromUser, u)) continue;
      if (Trim(d).empty() || UserIndex(slUser, d) >= 0) break;
      std::string dmessage = caption;
      if (!wfMessage.empty()) dmessage += " (" + wfMessage + ") ";
      rows.push_back({d, dmessage + " : Your Action is Required", fields});
      maillist.Add(d);
    }
  }
  constexpr size_t kRowsPerInsert = 100;
  // Groups rows by their column names. With 250 alike rows the batches are 100, 100 and 50; on
  // Oracle and Access each row is its own batch. The batches hold pointers into rows, so nothing
  // may be added to rows from here on.
  std::vector<bool> done(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (done[i]) continue;
    std::vector<const TaskRow*> batch;
    for (size_t j = i; j < rows.size(); ++j) {
      if (done[j]) continue;
      bool same = rows[j].fields.size() == rows[i].fields.size();
      for (size_t f = 0; same && f < rows[i].fields.size(); ++f)
        same = rows[j].fields[f].first == rows[i].fields[f].first;
      if (!same) continue;
      done[j] = true;
      batch.push_back(&rows[j]);
      if (!manyRows || batch.size() == kRowsPerInsert) {
        flush(batch);
        batch.clear();
      }
    }
    flush(batch);
  }
}

}  // namespace qv
