// TWorkflowRuntime: who must act at a level (Checkrole and the user queries)
// and which actions the approval bar offers the session user.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {

// Works out which users must act at a workflow level, and whether the session user may act on a
// record now. Checkrole reads the level's node, turns its roles or the reporting line into users,
// narrows them by the record's user fields, and calls itself for the next level when nobody is
// left. CheckUserActions goes the other way, from the user or his delegators to a level and an
// open task. Results are left in slUser, FldData, WRoles and WActList, which later steps read, so
// each search replaces what the previous one found.
bool Among(const std::string& role, const std::string& list) {
  return ("," + list + ",").find("," + role + ",") != std::string::npos;
}

// The users of a reporting-to value: one per comma item or line, each once
// as `indexOf` finds users in a list.
void AddUsers(TStringList& list, const std::string& text,
              const std::function<int(const TStringList&, const std::string&)>& indexOf) {
  for (const std::string& line : SplitAt(text, '\n'))
    for (const std::string& u : SplitAt(line, ','))
      if (!Trim(u).empty() && indexOf(list, Trim(u)) < 0) list.Add(Trim(u));
}

// Recursion through levels without approvers stops past any real workflow.
constexpr int kMaxLevelDepth = 120;

}  // namespace

void TWorkflowRuntime::ClearFldData() { FldData.clear(); }

// Empty when QvUsers has no reportingto column, the user has no row or the value is blank. The
// value can name several users, so AddUsers splits it before use.
std::string TWorkflowRuntime::GetReportingTo(const std::string& user) {
  if (!QvUsersHas("reportingto")) return {};
  auto q = NewXds();
  q->SetSqlText("select reportingto from QvUsers where username = :u");
  q->parambyname("u").SetAsString(user);
  q->open();
  return q->isempty() ? std::string() : Trim(q->Fields(0).AsString());
}

// The column says on which side the user is matched, and the other side is returned. For a
// delegation from ann to bob, "ToUser" with bob gives ann, and "FromUser" with ann gives bob. Both
// end dates count as in force, and a null date leaves that end open.
std::string TWorkflowRuntime::GetDelegatedUsers(const std::string& user,
                                                const std::string& column) {
  const bool toUser = SameText(column, "ToUser");
  auto q = NewXds();
  q->SetSqlText(std::string("select ") + (toUser ? "fromuser" : "touser") +
                " from QvDelegateUsers where " + (toUser ? "touser" : "fromuser") +
                " = :u and ((fromdate is not null and :sdt >= fromdate) or (fromdate is null)) "
                "and ((todate is not null and :sdt <= todate) or (todate is null))");
  q->parambyname("u").SetAsString(user);
  q->parambyname("sdt").SetAsDateTime(ServerDay());
  q->open();
  std::string out;
  for (q->first(); !q->eof(); q->next()) out += q->Fields(0).AsString() + ",";
  if (!out.empty()) out.pop_back();
  return out;
}

// Replaces list with the active holders of the roles and resets CustomList and
// ApprovedByDelegatedUser, so a caller that still needs those has to save them. With collectRoles,
// WRoles is overwritten as well.
void TWorkflowRuntime::GetRoleUsers(const std::string& roles, TStringList& list,
                                    bool collectRoles) {
  ApprovedByDelegatedUser = false;
  CustomList = false;
  list.Clear();
  std::vector<std::string> items;
  for (const std::string& r : SplitAt(roles, ','))
    if (!r.empty()) items.push_back(r);
  const std::string quoted = QList(items);
  auto q = NewXds();
  if (gf().IsAppVar("m_workflow") && identifylist.IndexOf("custom") >= 0) {
    std::string sql = CustomQuery();
    // The roles are a list of quoted values, which a single parameter cannot carry, so they are
    // put into the text; 8 is the length of ":to_role".
    size_t pos;
    while ((pos = sql.find(":to_role")) != std::string::npos) sql.replace(pos, 8, quoted);
    q->SetSqlText(ReplaceListParams(sql, quoted));
    BindFromParser(*q);
    CustomList = true;
  } else {
    std::string sql =
        "Select a.username,a.usergroup from QVUSERLEVELGROUPS a, QvUsers b WHERE a.username = "
        "b.Username and (" + Lower() + "(b.ActFlag) = 't' or (b.ActFlag is null) or (b.ActFlag = "
        "'')) and (a.usergroup in (" + quoted + ")) and ((a.startdate is not null and :todate >= "
        "a.startdate) or (a.startdate is null)) and ((a.enddate is not null and :todate <= "
        "a.enddate) or (a.enddate is null))";
    // The record's user-field values narrow the holders; blank values do not.
    for (const std::string& k : identifylist.Items()) {
      if (SameText(k, "reportingto") || SameText(k, "custom") || !QvUsersHas(k)) continue;
      const std::string v = Trim(Var(k));
      if (v.empty()) continue;
      sql += " and " + CommaListHolds(DbType(), "b." + LowerCase(k), Q(v));
    }
    q->SetSqlText(sql);
    q->parambyname("todate").SetAsDateTime(ServerDay());
  }
  q->open();
  std::string held;
  for (q->first(); !q->eof(); q->next()) {
    const std::string u = q->fieldbyname("username").AsString();
    // A user holding both A and B is listed once, yet both roles count as held.
    if (UserIndex(list, u) < 0) list.Add(u);
    if (collectRoles) {
      const std::string g = q->fieldbyname("usergroup").AsString();
      if (!Among(g, held)) held += (held.empty() ? "" : ",") + g;
    }
  }
  // Roles without a holder drop out: asking for "A,B" when only B has an active user leaves "B".
  // Checkrole compares this with the list it asked for.
  if (collectRoles) WRoles = held;
  // Runs once per arming of ChkDelegateUser, so later lookups in the same step, such as the one in
  // AssignTasks, leave the delegators in.
  if (bMndtry && !DelegatedUsers.empty() && ChkDelegateUser) {
    ExcludeDelegators(list, collectRoles);
    ChkDelegateUser = false;
  }
}

// Keeps the users who fit the record. One key with a value in the record is enough to filter by
// those values; otherwise each candidate's own row is compared with the acting user's. FldData is
// emptied first and then gets one entry per kept user.
void TWorkflowRuntime::FilterUsersByIdentity(TStringList& users, const std::string& actingUser,
                                             const TStringList& keys,
                                             const std::string& statusWord) {
  ClearFldData();
  for (const std::string& k : keys.Items())
    if (!SameText(k, "reportingto") && !SameText(k, "custom") && !Trim(Var(k)).empty())
      return FilterUsersByUserFields(users, actingUser, keys, statusWord);
  std::vector<std::string> fields;
  for (const std::string& f : slUserId.Items())
    if (!SameText(f, "Custom") && QvUsersHas(f)) fields.push_back(f);
  // With nothing to compare, the users stay as they are and FldData stays empty.
  if (fields.empty()) return;
  std::string cols, colsU;
  for (const std::string& f : fields) {
    cols += (cols.empty() ? "" : ",") + f;
    // The candidate's name stands where the acting user's row has ReportingTo, so the two rows
    // agree when the candidate is the acting user's superior. For a return the column lists are
    // swapped, and the candidate must report to the acting user.
    colsU += (colsU.empty() ? "" : ",") + (SameText(f, "ReportingTo") ? std::string("username") : f);
  }
  if (SameText(statusWord, "return")) std::swap(cols, colsU);
  TStringList kept;
  for (const std::string& c : users.Items()) {
    const std::string r = GetReportingTo(c);
    auto q = Open("select " + colsU + " from Qvusers where username=" + Q(c) + " union select " +
                  cols + " from Qvusers where username=" + Q(actingUser));
    // The union merges equal rows, so a count of 1 means a match. If ann is in HR and reports to
    // bob, bob in HR gives ("HR","bob") twice and is kept, while carol in HR gives a second row
    // and is dropped. A candidate without a superior is kept without this match.
    if (!((!r.empty() && q->RecordCount() == 1) || (r.empty() && q->RecordCount() > 0))) continue;
    kept.Add(c);
    auto rec = std::make_unique<TUserFldData>();
    q->first();
    for (size_t i = 0; i < fields.size(); ++i)
      if (!SameText(fields[i], "ReportingTo"))
        rec->FldData.Add(fields[i] + "=" + q->Fields(i).AsString());
    FldData.push_back(std::move(rec));
  }
  users = kept;
}

// Rebuilds users in their old order and adds the matching FldData entry for each one kept. It does
// not empty FldData itself; FilterUsersByIdentity does that before the call.
void TWorkflowRuntime::FilterUsersByUserFields(TStringList& users, const std::string& actingUser,
                                               const TStringList& keys,
                                               const std::string& statusWord) {
  const bool returning = SameText(statusWord, "return");
  const TStringList candidates = users;
  users.Clear();
  // The conditions on the subject's row: its user fields hold the record's
  // values, and (ReportingTo) it is in the other user's reporting line.
  auto conditions = [&](const std::string& other, bool* restart) {
    std::string sql;
    for (size_t j = 0; j < keys.Count(); ++j) {
      const std::string& k = keys[j];
      if (SameText(k, "custom") || !QvUsersHas(k)) continue;
      if (SameText(k, "ReportingTo")) {
        sql += " and " + UserInListOf(DbType(), k, Q(other));
      } else {
        // Only the first key can set this. When returning, keys Dept, ReportingTo test the
        // candidate's row, while ReportingTo, Dept test the acting user's.
        if (returning && j == 0 && restart) *restart = true;
        sql += " and " + CommaListHolds(DbType(), k, Q(Trim(Var(k))));
      }
    }
    return sql;
  };
  auto keep = [&](const std::string& c) {
    users.Add(c);
    auto rec = std::make_unique<TUserFldData>();
    for (const std::string& f : UserFieldColumns()) rec->FldData.Add(f + "=" + Trim(Var(f)));
    FldData.push_back(std::move(rec));
  };
  if (!returning) {
    // Going forward the conditions are the same for every candidate: one
    // query per few hundred candidates instead of one each.
    const std::string where = conditions(actingUser, nullptr);
    // Found names by their lower-cased spelling; SameUser decides which of
    // them a candidate is.
    std::unordered_map<std::string, std::vector<std::string>> found;
    constexpr size_t kChunk = 400;
    for (size_t from = 0; from < candidates.Count(); from += kChunk) {
      std::vector<std::string> chunk;
      for (size_t i = from; i < std::min(candidates.Count(), from + kChunk); ++i)
        chunk.push_back(candidates[i]);
      auto q = Open("select username from Qvusers where username in (" + QList(chunk) + ")" + where);
      for (q->first(); !q->eof(); q->next()) {
        const std::string name = q->Fields(0).AsString();
        found[LowerCase(name)].push_back(name);
      }
    }
    for (const std::string& c : candidates.Items()) {
      const auto spellings = found.find(LowerCase(c));
      if (spellings == found.end()) continue;
      if (std::any_of(spellings->second.begin(), spellings->second.end(),
                      [&](const std::string& name) { return SameUser(name, c); }))
        keep(c);
    }
    return;
  }
  // For a return the ReportingTo condition names the candidate, so the SQL differs from one to the
  // next and cannot be shared.
  for (const std::string& c : candidates.Items()) {
    bool restart = false;
    const std::string where = conditions(c, &restart);
    // Returning, the acting user is the subject, unless the first key restarts on c.
    auto q = Open("select * from Qvusers where username=" + Q(restart ? c : actingUser) + where);
    if (!q->isempty()) keep(c);
  }
}

// Fills slUser with those who must act at level n, which is Wapplevel + 1 when moving on and
// Wapplevel otherwise. A level without users is passed over by raising Wapplevel or forwarding
// automatically and searching again, so callers have to read Wapplevel, WappInt and WRoles after
// the call.
void TWorkflowRuntime::Checkrole(pugi::xml_document* props, int level,
                                 const std::string& returnUsers, bool forNext) {
  // Counts the nested calls on this thread. The guard's destructor lowers it on each way out,
  // exceptions included, so one failed search does not use up the limit for the next.
  static thread_local int depth = 0;
  if (depth > kMaxLevelDepth) return;
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } guard;
  (void)props;
  Trace("Checkrole starts with applevel " + std::to_string(level));
  slUser.Clear();
  WActList.Clear();
  CustomList = false;
  const int n = forNext ? Wapplevel + 1 : Wapplevel;
  Trace("Finding node Level" + std::to_string(n) + " in checkrole.");
  const pugi::xml_node el = LevelNode(n);
  // Also the normal end of the search past the last level: no node, hence an empty slUser.
  if (!el) return;
  const std::string levelRoles = ReadLevel(el);
  Trace("Roles in current level - " + levelRoles);
  const bool review = WActList.IndexOf("review") >= 0;
  std::string savedRoles;
  if (bMndtry) {
    // Moving on to a mandatory level asks for its full role list; staying at a level asks only for
    // the roles still in WRoles.
    if (forNext) WRoles = levelRoles;
    savedRoles = WRoles;
    GetRoleUsers(std::string(WRoles), slUser, true);
    // A custom query decides by itself which roles apply, so its answer replaces the list asked
    // for and no role counts as lacking users.
    if (forNext && CustomList) savedRoles = WRoles;
    if (!RolesContained(WRoles, savedRoles)) {
      AutoforwardedLevel = Wapplevel;
      if (maxlevel >= n) AutoForwardRoles(savedRoles, n, review ? 2 : 4);
      if (WRoles.empty() && AutoforwardedLevel < Wapplevel) ++AutoforwardedLevel;
    }
  } else {
    const bool byReporting = identifylist.IndexOf("reportingto") >= 0;
    const auto indexOf = [this](const TStringList& list, const std::string& name) { return UserIndex(list, name); };
    if (!SameText(WAppDesc, "return")) {
      if (byReporting)
        AddUsers(slUser, GetReportingTo(FUsername), indexOf);
      else
        GetRoleUsers(levelRoles, slUser, false);
    } else {
      if (byReporting)
        AddUsers(slUser, returnUsers, indexOf);
      else
        GetRoleUsers(levelRoles, slUser, false);
    }
  }
  // The result of a custom query is taken as it is and not narrowed again.
  if (!CustomList && !slUser.Empty() && !identifylist.Empty())
    FilterUsersByIdentity(slUser, FUsername, identifylist, WAppDesc);
  if (forNext && !bMndtry) WRoles.clear();
  // The search ends when there are users, or when roles were already forwarded automatically and
  // others still wait in WRoles.
  if (!slUser.Empty() || !(AutoforwardedLevel < 0 || WRoles.empty())) return;
  const bool mandatory = bMndtry;
  if (!mandatory || (AutoforwardedLevel >= 0 && AutoforwardedLevel == maxlevel &&
                     !ProcessForDelegatedUser)) {
    // Nobody can act at this level, so it counts as passed. From Wapplevel 1 with level 2 empty,
    // Wapplevel becomes 2 and the next search looks at level 3. OrphanEntry lets AssignTasks
    // finish even with roles left in WRoles.
    ++Wapplevel;
    WRoles = savedRoles;
    OrphanEntry = true;
  }
  // Status 1 ends the workflow in AssignTasks, so passing over a level must not replace it.
  if (WappInt != 1) {
    WappInt = review ? 2 : 4;
  }
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  RegLevel();
  AppStatus = WAppDesc;
  if (!mandatory || (AutoforwardedLevel < 0 && Wapplevel + 1 < maxlevel)) {
    LevelSkipped = false;
    AutoForwarded = true;
    std::string comment = "Autoforwarded";
    if (ProcessForDelegatedUser)
      comment = WAppDesc == "Approve" || WAppDesc == "Approved" ? "Approved" : "Forwarded";
    // Recorded before the next search, so that the steps stay in level order when several levels
    // in a row have nobody to act.
    AddAuto(Wapplevel, comment, WappInt);
    CalledCheckRole = false;
    ApplyLevelSkip();
    if (!CalledCheckRole) {
      MoveNextLevel = true;
      Checkrole(props, Wapplevel, "", true);
    }
  } else {
    MoveNextLevel = true;
    Checkrole(props, Wapplevel, "", true);
  }
}

// Returns true when the session user, or one of his delegators, holds a fitting role and has an
// open task for the record. The actions offered are then in WActList; on each false return that
// list is empty.
bool TWorkflowRuntime::CheckUserActions(pugi::xml_document*) {
  DelegatedUsers = GetDelegatedUsers(FUsername, "ToUser");
  WActList.Clear();
  pugi::xml_node el = LevelNode(Wapplevel + 1);
  std::string roles;
  // Roles left in WRoles can belong to the current level or the next. If B is still due at level 2
  // and level 3 asks for C, the node of level 2 is taken. At Wapplevel 0 a found next node is
  // kept.
  if (!WRoles.empty()) {
    if (!el || (!RolesContained(WRoles, el.attribute("role").value()) && Wapplevel > 0))
      el = LevelNode(Wapplevel);
    roles = WRoles;
  } else {
    roles = el.attribute("role").value();
  }
  if (!el) return false;
  std::string acting;
  for (const std::string& r : SplitAt(roles, ','))
    if (!r.empty() && Among(r, FUsergroup)) acting = FUsername;
  // The user's own roles come first, so delegators are tried only when he has no fitting role
  // himself.
  if (acting.empty()) {
    const std::string whole = el.attribute("role").value();
    for (const std::string& d : SplitAt(DelegatedUsers, ',')) {
      if (d.empty()) continue;
      const std::string groups = RolesInForce(d);
      bool qualifies = Among(whole, groups);
      for (const std::string& r : SplitAt(roles, ','))
        if (!r.empty() && Among(r, groups)) qualifies = true;
      if (qualifies) {
        // The first fitting delegator is taken, and only his tasks are looked up below.
        acting = d;
        break;
      }
    }
  }
  if (acting.empty()) return false;
  WLevel = el.name();
  ReadLevelActions(el);
  LoadIdentifyList(el);
  auto q = NewXds();
  // The role alone is not enough: the task must be open and addressed to the acting name, which is
  // the delegator's when the user stands in for him.
  q->SetSqlText("select towhom from Qvtasks where recordid = " + RecNum(Wrecordid) +
                " and sname = :sn and towhom = :u and status = 1");
  q->parambyname("sn").SetAsString(Wtransid);
  q->parambyname("u").SetAsString(acting);
  q->open();
  if (q->isempty()) {
    WActList.Clear();
    return false;
  }
  return true;
}

}  // namespace qv
