// TWorkflowRuntime: the level an action moves a record to, the levels the
// engine passes by itself (roles without users, script skips, returns past
// empty levels), whom a return goes back to, and the writers of the record's
// workflow columns and of a step's history rows.
#include <cmath>
#include <cstdlib>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// Commas around both sides make whole names match: "head" is not found in "subhead,fin", because
// ",head," does not occur in ",subhead,fin,".
bool Among(const std::string& role, const std::string& list) {
  return ("," + list + ",").find("," + role + ",") != std::string::npos;
}

}  // namespace

// Keeps the step twice: as an entry that SaveActionHistory later writes as a history row, and in
// three comma strings that stay parallel. Each value is put after a comma, so levels 2 and 3 leave
// AutoLevel ending in ",2,3".
void TWorkflowRuntime::AddAuto(int level, const std::string& comment, int status) {
  autoSteps_.push_back({level, comment, status});
  AutoLevel += "," + std::to_string(level);
  AutoComments += "," + comment;
  AutoInt += "," + std::to_string(status);
}

// Knows only the steps AddAuto recorded, not the level the user's own action reached;
// UpdatePrimaryTable relies on that difference.
bool TWorkflowRuntime::AutoHasLevel(int level) const {
  for (const AutoStep& s : autoSteps_)
    if (s.level == level) return true;
  return false;
}

// Adds one automatic step for each role in the list that WRoles does not hold on entry. With roles
// "fin,aud" and WRoles "fin", only aud gets a step. Wapplevel and WappInt keep the values of the
// last step, so a caller that needs the old level must set it back.
void TWorkflowRuntime::AutoForwardRoles(const std::string& roles, int n, int status) {
  const std::string held = WRoles;
  RemoveUserRoles();
  for (const std::string& r : SplitAt(roles, ',')) {
    if (r.empty() || Among(r, held)) continue;
    Wapplevel = n;
    // WRoles is now what RemoveUserRoles left. If that is nothing and this is the last level, the
    // step counts as the final approval (1) whatever status was passed in.
    WappInt = WRoles.empty() && n == maxlevel ? 1 : status;
    LevelSkipped = false;
    AutoForwarded = true;
    std::string comment;
    if (ApprovedByDelegatedUser)
      comment = (WappInt == 2 ? "Forwarded by " : "Approved by ") + FUsername + " for " +
                DelegatedUsers;
    else
      comment = (WappInt == 2 ? "Autoforwarded for " : "Autoapproved for ") + r + " role.";
    // GetLevelStatusText recognises these steps by how their comments begin, so the wording here
    // and the prefixes tested there must change together.
    AddAuto(n, comment, WappInt);
  }
  // RemoveUserRoles worked on the member itself, so the roles held on entry are put back for the
  // caller.
  WRoles = held;
}

// Matches exact lower-case words, so callers lower them first. "approve" (4) is an approval with
// more to come, "approved" (1) the final one; an unknown word gives -1.
int TWorkflowRuntime::GetStatusCode(const std::string& word) {
  if (word == "approved") return 1;
  if (word == "created") return 0;
  if (word == "rejected") return 5;
  if (word == "review") return 2;
  if (word == "approve") return 4;
  if (word == "return") return 3;
  return -1;
}

// Carries out one action: GetNextLevel finds the level, the status follows from it, a script may
// skip levels, and then the next approvers or the users of a return are looked up. It gives -111
// when the move is refused or the workflow cannot be loaded. The level returned is the one found
// before any skip, so Wapplevel may already be further on.
int TWorkflowRuntime::ProcessNextLevel(const std::string& Actname, const std::string& Ptabname,
                                       int lno) {
  CalledCheckRole = false;
  const int next = GetNextLevel(Actname, Ptabname, lno);
  if (next == -111) return -111;
  if (!PropsLoaded() && !LoadWorkflowProps(Wwkid)) return -111;
  std::string word = Actname;
  // With maxlevel 3, reaching level 3 with no roles left is "Approved" (1); reaching it while
  // WRoles still names a role is only "Approve" (4).
  if (SameText(Actname, "approve"))
    word = next == maxlevel && WRoles.empty() ? "Approved" : "Approve";
  else if (SameText(Actname, "reject"))
    word = "Rejected";
  WappInt = GetStatusCode(LowerCase(word));
  WAppDesc = word;
  Wapplevel = next;
  AppStatus = word;
  Trace("Registering WF_Applevel as " + std::to_string(Wapplevel));
  RegLevel();
  WFReturnUser.clear();
  // Taken before ApplyLevelSkip can move Wapplevel, because SaveActionHistory writes the action's
  // own row from these two.
  LastAppLevel = Wapplevel;
  LastAppInt = WappInt;
  ApplyLevelSkip();
  // A rejection (5) looks for no further approvers, and a return finds its users in ProcessReturn.
  if (!SameText(word, "return")) {
    // A skip that resolved the approvers already does not resolve them twice.
    if (WappInt != 5 && !CalledCheckRole)
      Checkrole(&wfXML, DelegatedTask ? maxlevel : next, WFReturnUser, MoveNextLevel);
  } else {
    ProcessReturn();
  }
  return next;
}

// Loads the record's workflow columns into the members, then works out the level from them.
// app_level is the level already reached, so an approval normally leads to b + 1. On the way it
// sets bMndtry and MoveNextLevel, which the later approver lookup depends on.
int TWorkflowRuntime::GetNextLevel(const std::string& Actname, const std::string& Ptabname,
                                   int lno) {
  Trace("GetNextLevel begins");
  bCreatedUser = false;
  auto row = Open("select * from " + RecordTable(Ptabname) + " where " + Ptabname + "id =" +
                  RecNum(Wrecordid));
  if (row->isempty()) return -111;
  Wwkid = Trim(row->fieldbyname("wkid").AsString());
  Trace("wkid in primary table is " + Wwkid);
  const int b = static_cast<int>(row->fieldbyname("app_level").AsInteger());
  PriorAppLevel = b - 1;
  Wapplevel = b;
  StAppLevel = static_cast<int>(row->fieldbyname("app_slevel").AsInteger());
  WappInt = static_cast<int>(row->fieldbyname("app_desc").AsInteger());
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  WRoles = Trim(row->fieldbyname("wfroles").AsString());
  // WRoles is changed below, so the stored roles are kept here for the comparisons and for putting
  // them back.
  const std::string pending = WRoles;
  bRolesFound = CheckUserRoles();
  // Refused when the record is no longer at the level the caller saw, or when roles are pending
  // and CheckUserRoles finds none for this user. ErrString then tells what was last done at level
  // b.
  if (lno != b || (!pending.empty() && !bRolesFound)) {
    ErrString = GetLevelStatusText(Wtransid, Wrecordid, b);
    return -111;
  }
  Trace("Applevel in primary table is " + std::to_string(b));
  if (!PropsLoaded() && !LoadWorkflowProps(Wwkid)) return -111;
  maxlevel = GetWorkMaxLevel(Wwkid);
  Reg("WF_MaxLevel", 'n', std::to_string(maxlevel));
  int result = b;
  if (!SameText(Actname, "return")) {
    if (pending.empty()) {
      result = b + 1;
      Trace("Applevel current processing is " + std::to_string(result));
      bMndtry = Checkmandatory(b + 1);
      MoveNextLevel = true;
    } else {
      // Roles are still pending at this level, so the user's own are taken off first; whatever is
      // left means others have yet to act.
      RemoveUserRoles();
      if (!WRoles.empty()) {
        bMndtry = Checkmandatory(b + 1);
        if (RolesContained(WRoles, pending)) {
          result = b + 1;
        } else {
          // The level is not finished: the stored roles come back and the record stays at b. The
          // removal after this branch then takes off only the acting user's roles.
          WRoles = pending;
          result = b;
        }
        RemoveUserRoles();
        bMndtry = true;
        MoveNextLevel = false;
      } else {
        bMndtry = Checkmandatory(b + 1);
        // A returned record (3) below its start level is being sent on again by its creator, so it
        // moves to b + 1 without MoveNextLevel.
        if (WappInt == 3 && b < StAppLevel) {
          result = b + 1;
          RemoveUserRoles();
          MoveNextLevel = false;
          bCreatedUser = true;
        } else {
          result = pending == WRoles ? b + 1 : b;
          MoveNextLevel = true;
        }
      }
    }
  } else {
    MoveNextLevel = true;
    if (pending.empty()) {
      bMndtry = Checkmandatory(b);
      result = b - 1;
    } else if (StAppLevel > 0 && b <= StAppLevel && StAppLevel == EnblAppLevel) {
      bMndtry = Checkmandatory(b);
      result = b;
    } else {
      // The result is dropped on purpose: the call is made for its effect on the members, and the
      // comparison below must read WRoles before the call for b - 1.
      Checkmandatory(b);
      const bool contained = RolesContained(pending, WRoles);
      bMndtry = Checkmandatory(b - 1);
      // Normally one level back. Only at EnblAppLevel, when the roles are not contained, is it
      // two: with b and EnblAppLevel both 2 the result is 0, otherwise 1.
      result = contained || b != EnblAppLevel ? b - 1 : b - 2;
    }
  }
  Trace("GetNextLevel returns applevel " + std::to_string(result));
  Trace("GetNextLevel rends");
  return result;
}

// Builds the sentence from the newest history row of level n and gives an empty text when there is
// none. It also sets AppStatus to the status word as stored, before the word is put into the past
// tense.
std::string TWorkflowRuntime::GetLevelStatusText(const std::string& transid,
                                                 const std::string& recordid, int n) {
  // Newest by the time itself: the stored text does not sort by time.
  auto h = Open("select * from " + HistoryTable(transid) + " where recordid=" + RecNum(recordid) +
                " and app_level = " + std::to_string(n) + " order by " + TimeExpr() + " desc");
  if (h->isempty()) return {};
  std::string word = TGeneralFunctions::GetWFString(
      static_cast<int>(h->fieldbyname("app_desc").AsInteger()));
  AppStatus = word;
  if (word == "Approve") word = "Approved";
  if (word == "Review") word = "Forwarded";
  if (word == "Return") word = "Returned";
  const std::string comment = h->fieldbyname("comments").AsString();
  // Comments written by AutoForwardRoles are told by their first words. "Skipped" and
  // "Autoreturned" match none of them and get the general sentence with user and time.
  const std::string lower = LowerCase(comment);
  if (lower.rfind("autoforwarded", 0) == 0)
    return "This transaction has been autoforwarded by system.";
  if (lower.rfind("autoapproved", 0) == 0) return "This transaction has been autoapproved by system.";
  if (lower.rfind("forwarded by", 0) == 0 || lower.rfind("approved by", 0) == 0)
    return "This transaction has been " + lower + ".";
  return "This transaction has been " + word + " by " +
         ResolveUserNames(Q(h->fieldbyname("updusername").AsString())) + " on " +
         h->fieldbyname("app_datetime").AsString() + ".";
}

// Runs the script hook and then reads WF_AppLevel, which the script may have raised. With
// Wapplevel 1, a value of 4 passes levels 2 and 3 and leaves Wapplevel at 3; a value of 2 or less
// changes nothing. During a return only the hook runs.
void TWorkflowRuntime::ApplyLevelSkip() {
  if (WorkFlowAction) WorkFlowAction();
  if (SameText(WAppDesc, "return")) return;
  const std::string text = Trim(Var("WF_AppLevel"));
  if (text.empty()) return;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "3.0" passes, while "2.5" and "3x" throw, so a mistyped script value stops the action instead
  // of being cut to some level.
  if (end == text.c_str() || *end != '\0' || value != std::floor(value))
    throw QvException("WF_Applevel is not a whole number: " + text);
  const int t = static_cast<int>(value);
  if (!(Wapplevel + 1 < t)) return;
  // 100 is not a level but means straight to the end: the record is finally approved, and no step
  // is recorded for the levels passed.
  if (t == 100) {
    Wapplevel = maxlevel;
    WAppDesc = "Approved";
    WappInt = 1;
    CalledCheckRole = true;
  } else {
    for (int i = Wapplevel + 1; i <= t - 1; ++i) {
      Wapplevel = i;
      WappInt = 2;
      WAppDesc = "Review";
      AddAuto(i, "Skipped", 2);
      AutoForwarded = false;
      LevelSkipped = true;
    }
  }
  RegLevel();
  AppStatus = WAppDesc;
  if (Wapplevel < maxlevel) {
    // Tells ProcessNextLevel that the approvers are resolved here, for the level after the skip
    // and not for the one it computed.
    CalledCheckRole = true;
    Checkrole(&wfXML, Wapplevel, "", MoveNextLevel);
  }
}

// Finds the last real action up to the given level, leaving out returns and skipped levels. The
// filter stands in both queries so that the newest time is taken from the same rows. The null test
// is needed because a null comment would fail the <> comparison and lose its row. Rows with equal
// times all come back; callers read the first.
std::unique_ptr<TXDS> TWorkflowRuntime::NewestNotReturned(int levelBound) {
  const std::string h = HistoryTable(Ftransid);
  const std::string filter = " and app_desc <> 3 and ((comments is null) or (comments <> "
                             "'Skipped')) and app_level <= " + std::to_string(levelBound);
  const std::string rec = RecNum(Wrecordid);
  return Open("select updusername,comments,app_level from " + h + " where recordid = " + rec +
              filter + " and " + TimeExpr() + " = (select max(" + TimeExpr() + ") from " + h +
              " where recordid = " + rec + filter + ")");
}

// Sends the record back to whoever last acted, and further down while a level yields no users.
// Without such a history row it leaves the level as GetNextLevel set it.
void TWorkflowRuntime::ProcessReturn() {
  auto row = NewestNotReturned(Wapplevel + 1);
  if (row->isempty()) return;
  std::string user = gf().username;
  WFReturnUser = row->fieldbyname("updusername").AsString();
  if (DelegatedTask && !UserExists(WFReturnUser)) WFReturnUser = "admin";
  const int a = static_cast<int>(row->fieldbyname("app_level").AsInteger());
  // One below the level that acted, so that this level acts again: a row at level 2 gives
  // Wapplevel 1.
  Wapplevel = a - 1;
  const bool toCreator = !WRoles.empty() && Wapplevel < StAppLevel && ActAppLevel == StAppLevel;
  Reg("WF_Applevel", 'n', std::to_string(toCreator ? a : a + 1));
  Reg("WF_Status", 'c', LowerCase(WAppDesc));
  AppStatus = WAppDesc;
  int guard = 0;
  // Stops at the first level with users, below the start level, or when no earlier action is left;
  // the guard ends it after 199 passes in any case.
  while (Wapplevel + 1 >= StAppLevel && ++guard < 200) {
    CheckReturnRole(WFReturnUser, user, slUser);
    if (!slUser.Empty() || Wapplevel < 0) break;
    const int k = Wapplevel + 1;
    --Wapplevel;
    Reg("WF_Applevel", 'n', std::to_string(k));
    Reg("WF_Status", 'c', LowerCase(WAppDesc));
    AppStatus = WAppDesc;
    // For a mandatory level, CheckReturnRole has recorded the passing through AutoForwardRoles, so
    // a second step is added only in the other cases.
    if (AutoforwardedLevel < 0 || !bMndtry) {
      AddAuto(k, "Autoreturned", 3);
      LevelSkipped = false;
      AutoForwarded = true;
    }
    ApplyLevelSkip();
    // The next pass filters by identity against the person of the level just passed, no longer the
    // acting user.
    user = WFReturnUser;
    WFReturnUser.clear();
    auto again = NewestNotReturned(Wapplevel + 1);
    if (again->isempty()) break;
    WFReturnUser = again->fieldbyname("updusername").AsString();
  }
  if (Wapplevel >= StAppLevel || (Wapplevel != -1 && StAppLevel != EnblAppLevel)) {
    // SaveActionHistory writes the return at PriorAppLevel + 1, so this value puts the row at
    // EnblAppLevel.
    PriorAppLevel = EnblAppLevel - 1;
  } else {
    // The return went back past the start level, so the record goes to those who started it.
    GetStartLevelUsers(Wtransid, Wrecordid, slUser);
    if (!WRoles.empty()) {
      if (ActAppLevel < StAppLevel) RemoveUserRoles();
      PriorAppLevel =
          StAppLevel < EnblAppLevel && ActAppLevel == StAppLevel ? StAppLevel : Wapplevel;
    } else {
      PriorAppLevel = EnblAppLevel - 1;
    }
  }
}

// Fills the list with the users of level Wapplevel + 1 who get the record back, by mandatory
// roles, by ordinary roles or by the reporting line. A missing level leaves the list empty, which
// makes ProcessReturn go one level further back.
void TWorkflowRuntime::CheckReturnRole(const std::string& returnUser, const std::string& user,
                                       TStringList& list) {
  list.Clear();
  WActList.Clear();
  CustomList = false;
  const pugi::xml_node el = LevelNode(Wapplevel + 1);
  if (!el) return;
  const std::string roles = ReadLevel(el);
  WRoles.clear();
  std::string from;
  if (bMndtry) {
    WRoles = GetCustomRoles(roles);
    const std::string all = WRoles;
    // A copy is passed because the call may change WRoles while reading its argument; the
    // comparison with the full list below relies on that change.
    GetRoleUsers(std::string(WRoles), list, true);
    if (!RolesContained(WRoles, all)) {
      AutoforwardedLevel = Wapplevel;
      if (!WRoles.empty()) {
        AutoForwardRoles(all, Wapplevel + 1, 4);
      } else {
        AutoForwardRoles(all, Wapplevel + 1, 3);
        // AutoForwardRoles moved Wapplevel up to the level it recorded; ProcessReturn counts down
        // from the old value.
        Wapplevel = AutoforwardedLevel;
      }
    }
  } else if (identifylist.IndexOf("reportingto") < 0) {
    GetRoleUsers(roles, list, false);
    // Below the start level the record goes back to the one person who acted, not to everybody
    // with the role.
    if (Wapplevel < StAppLevel && UserIndex(list, returnUser) >= 0) {
      list.Clear();
      list.Add(GetDelegatingUser(returnUser, Wrecordid));
    }
  } else if (StAppLevel < Wapplevel + 1) {
    auto h = Open("select updusername from " + HistoryTable(Wtransid) + " where recordid = " +
                  RecNum(Wrecordid) + " and app_desc <> 3 and app_level = " +
                  std::to_string(Wapplevel) + " order by " + TimeExpr() + " desc");
    if (!h->isempty()) {
      from = GetDelegatingUser(h->Fields(0).AsString(), Wrecordid);
      list.Add(from);
    }
  } else {
    list.Add(GetDelegatingUser(returnUser, Wrecordid));
  }
  if (!CustomList && !list.Empty() && !identifylist.Empty()) {
    if (!from.empty()) {
      FilterUsersByIdentity(list, returnUser, identifylist, "return");
      list.Clear();
      list.Add(returnUser);
    } else {
      FilterUsersByIdentity(list, user, identifylist, "return");
    }
  }
  ReplaceByDelegates(list, Wrecordid);
}

// Adds everyone with a history row at the earliest time of the start level. The list is not
// cleared here, so names already in it stay.
void TWorkflowRuntime::GetStartLevelUsers(const std::string& transid, const std::string& recordid,
                                          TStringList& list) {
  const std::string h = HistoryTable(transid);
  const std::string rec = RecNum(recordid);
  auto q = Open("select updusername from " + h + " where recordid = " + rec + " and " +
                TimeExpr() + " = (select min(" + TimeExpr() + ") from " + h +
                " where recordid = " + rec + " and app_level = " + std::to_string(StAppLevel) +
                ")");
  for (q->first(); !q->eof(); q->next()) list.Add(q->Fields(0).AsString());
}

// Looks up the users of the current or the next level for a forced move. A missing level or a
// mandatory one returns early, with the list empty and nothing registered.
void TWorkflowRuntime::CheckForcedUsers(bool next) {
  slUser.Clear();
  WActList.Clear();
  CustomList = false;
  const pugi::xml_node el = LevelNode(next ? Wapplevel + 1 : Wapplevel);
  if (!el) return;
  const std::string roles = ReadLevel(el);
  if (bMndtry) return;
  if (identifylist.IndexOf("reportingto") < 0) {
    GetRoleUsers(roles, slUser, false);
  } else {
    for (const std::string& u : SplitAt(GetReportingTo(FUsername), ','))
      if (!Trim(u).empty()) slUser.Add(Trim(u));
  }
  if (!CustomList && !slUser.Empty() && !identifylist.Empty())
    FilterUsersByIdentity(slUser, FUsername, identifylist, WAppDesc);
  if (next) WRoles.clear();
  if (slUser.Empty()) {
    // Nobody can act, so the level is passed. Without an approve action it counts as review (2);
    // with one it is the final approval (1) at maxlevel and otherwise 4.
    ++Wapplevel;
    LastAppLevel = Wapplevel;
    WappInt = WActList.IndexOf("approve") < 0 ? 2 : (Wapplevel == maxlevel ? 1 : 4);
    WAppDesc = TGeneralFunctions::GetWFString(WappInt);
    slUser.Clear();
  }
  RegLevel();
  AppStatus = WAppDesc;
}

void TWorkflowRuntime::SetRecordWorkflow(const std::string& wkid, const std::string& table,
                                         int oldLevel, int oldStatus) {
  // The start level is written only on entry, or on re-entry after a return to below level 0;
  // later moves must not overwrite it, as the return logic compares against it.
  const bool entering = wkid.empty() || (oldLevel < 0 && oldStatus == 3);
  // The record ran to the last level by itself, past the level of the action and without a final
  // approval; status 9 is stored instead of WappInt.
  const bool orphan = LastAppLevel != Wapplevel && WappInt != 1 && Wapplevel >= maxlevel &&
                      (!bMndtry || WRoles.empty() || OrphanEntry);
  auto q = NewXds();
  q->SetSqlText("update " + RecordTable(table) + " set wkid = :wk, app_level = :lvl, " +
                (entering ? "app_slevel = :sl, " : "") + "app_desc = :st, wfroles = :roles where " +
                table + "id = " + RecNum(Wrecordid));
  q->parambyname("wk").SetAsString(Wwkid);
  q->parambyname("lvl").SetAsNumber(std::to_string(Wapplevel));
  if (entering) q->parambyname("sl").SetAsNumber(std::to_string(LastAppLevel));
  q->parambyname("st").SetAsNumber(std::to_string(orphan ? 9 : WappInt));
  q->parambyname("roles").SetAsString(WRoles);
  q->execsql();
}

void TWorkflowRuntime::UpdatePrimaryTable(const std::string& TblName) {
  // A local copy: clearing the roles for the row below leaves WRoles as it is.
  std::string roles = WRoles;
  auto write = [&](int level, int status, const std::string& wfroles, bool byWkid) {
    auto q = NewXds();
    q->SetSqlText("update " + RecordTable(TblName) +
                  " set app_level = :lvl, app_desc = :st, wfroles = :roles where " +
                  (byWkid ? std::string("wkid = :wk and ") : std::string()) + TblName + "id = " +
                  RecNum(Wrecordid));
    q->parambyname("lvl").SetAsNumber(std::to_string(level));
    q->parambyname("st").SetAsNumber(std::to_string(status));
    q->parambyname("roles").SetAsString(wfroles);
    if (byWkid) q->parambyname("wk").SetAsString(Wwkid);
    q->execsql();
  };
  // An automatic step reached the last level with no roles to wait for. The row is kept one level
  // lower with status 9: with maxlevel 3 it stores level 2.
  if (AutoHasLevel(maxlevel) && Wapplevel >= maxlevel &&
      (!bMndtry || roles.empty() || OrphanEntry)) {
    write(Wapplevel - 1, 9, roles, false);
    return;
  }
  // After a rejection, or a return to the creator from the start level, nobody's role is pending
  // any more.
  if (WappInt == 5 || (WappInt == 3 && Wapplevel < StAppLevel && ActAppLevel == StAppLevel &&
                       StAppLevel == EnblAppLevel))
    roles.clear();
  // Tied to the workflow id, so a row that carries another workflow is left unchanged.
  write(Wapplevel, WappInt, roles, true);
}

// Writes the action's own row first and then the automatic steps in the order they were added.
// When someone acts for another user, the comment is prefixed with both names.
void TWorkflowRuntime::SaveActionHistory(const std::string& comments) {
  std::string text = comments;
  if (!SameText(WAppDesc, "return")) {
    if ((bMndtry && !ApprovedByDelegatedUser && !DelegatedUsers.empty() && autoSteps_.empty() &&
         !WRoles.empty()) ||
        (!bMndtry && ProcessForDelegatedUser)) {
      const char* verb =
          LastAppInt == 2 ? "Forwarded by " : LastAppInt == 5 ? "Rejected by " : "Approved by ";
      text = Trim(verb + FUsername + " for " + DelegatedUsers + " " + text);
    }
    // The action's own row keeps its status; the automatic moves have theirs.
    InsertHistory(text, LastAppLevel, LastAppInt);
  } else {
    if (DelegatedTask) text = Trim("Returned by " + FUsername + " " + text);
    // Starts again from the original comment, so that this prefix replaces the one above instead
    // of being added to it.
    if (ApprovedByDelegatedUser)
      text = Trim("Returned by " + FUsername + " for " + DelegatedUsers + " " + comments);
    InsertReturnHistory(text, FUsername, PriorAppLevel + 1);
  }
  for (const AutoStep& s : autoSteps_) {
    if (s.status == 3)
      InsertReturnHistory(s.comment, FUsername, s.level);
    else
      InsertHistory(s.comment, s.level, s.status);
  }
}

}  // namespace qv
