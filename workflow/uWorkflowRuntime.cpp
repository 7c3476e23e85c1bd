// TWorkflowRuntime: construction, binding, the approval bar, the status
// sentence and the SQL helpers the other units share.
#include "workflow/uWorkflowRuntime.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "workflow/uQvPEG.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {
// Every program that builds form engines links this unit, so the stores get
// the process engine from the start.
const bool kQvPEGInstalled = (InstallQvPEG(), true);
}  // namespace

// The provider must already hold a live dbm: the body asks gf() for the session's user and group,
// and gf() dereferences qvp_->dbm at once.
TWorkflowRuntime::TWorkflowRuntime(TQvProvider* provider) : qvp_(provider) {
  workobj = std::make_unique<TWorkflow>(provider);
  FUsername = gf().username;
  FUsergroup = gf().usergroup;
}

// Defined here and not in the header, because destroying workobj needs the complete TWorkflow,
// which the header only forward-declares.
TWorkflowRuntime::~TWorkflowRuntime() = default;

// ---- SQL helpers

TGeneralFunctions& TWorkflowRuntime::gf() const { return qvp_->dbm->gf; }

const std::string& TWorkflowRuntime::DbType() const { return gf().dbase; }

void TWorkflowRuntime::Trace(const std::string& line) const {
  TDoDebug& d = gf().DoDebug;
  if (d.Active() && d.Msg) d.Msg(line);
}

void TWorkflowRuntime::Reg(const std::string& name, char type, const std::string& value) {
  if (Parser) Parser->RegisterVar(name, type, value);
}

// Publishes Wapplevel and WAppDesc as they stand, so both must be set before the call. The status
// word goes out in lower case, which is the form expressions have to compare with.
void TWorkflowRuntime::RegLevel() {
  Reg("WF_Applevel", 'n', std::to_string(Wapplevel));
  Reg("WF_Status", 'c', LowerCase(WAppDesc));
}

std::string TWorkflowRuntime::Var(const std::string& name) {
  return Parser ? Parser->GetVarValue(name) : std::string();
}

std::string TWorkflowRuntime::Q(const std::string& text) const {
  return QuotedSqlText(DbType(), text);
}

// An empty list becomes one empty literal, so that an "in (...)" built around it stays well-formed
// SQL.
std::string TWorkflowRuntime::QList(const std::vector<std::string>& items) const {
  if (items.empty()) return "''";
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ",") + Q(i);
  return out;
}

// Callers splice the result into SQL without quotes, so this check must come before any such use.
// An optional leading minus, digits and at most one dot pass: "-12" and "12.5" do, while "", "-",
// "1.2.3" and "1e3" raise. The trimmed text is returned, not a converted number, so long ids lose
// no digits.
std::string TWorkflowRuntime::RecNum(const std::string& recordid) {
  const std::string t = Trim(recordid);
  size_t i = t.rfind('-', 0) == 0 ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !dot) {
      dot = true;
    } else {
      digits = false;
      break;
    }
  }
  if (!digits) throw QvException("'" + recordid + "' is not a valid record id");
  return t;
}

std::unique_ptr<TXDS> TWorkflowRuntime::NewXds() const {
  auto q = qvp_->dbm->GetXDS();
  q->SetBuffered(true);
  return q;
}

std::unique_ptr<TXDS> TWorkflowRuntime::Open(const std::string& sql) {
  auto q = NewXds();
  q->SetSqlText(sql);
  q->open();
  return q;
}

void TWorkflowRuntime::Exec(const std::string& sql) {
  auto q = NewXds();
  q->SetSqlText(sql);
  q->execsql();
}

std::string TWorkflowRuntime::Lower() const {
  return gf().SQLLower.empty() ? std::string("lower") : gf().SQLLower;
}

// Table names come from the bound form only.
std::string TWorkflowRuntime::HistoryTable(const std::string&) const {
  // The argument is ignored: the name is built from Ftransid, so SetTransid must have run. With
  // Schema "abc." and form "PO" the table is "abc.POworkflow".
  return Schema + Ftransid + "workflow";
}

std::string TWorkflowRuntime::RecordTable(const std::string& ptab) const { return Schema + ptab; }

std::string TWorkflowRuntime::TimeExpr() const { return WorkflowTimeExpr(DbType(), "app_datetime"); }

// The floor drops the time of day. Without it, a role whose enddate is stored as a plain date
// would lapse during its last day instead of after it.
TDateTime TWorkflowRuntime::ServerDay() {
  return std::floor(qvp_->dbm->GetServerDateTime());
}

// Both date bounds are inclusive and a null date leaves that side open. A user without a role in
// force gets an empty string.
std::string TWorkflowRuntime::RolesInForce(const std::string& user) {
  auto q = NewXds();
  const TUserColumnFilter who = UserColumnFilter(qvp_->dbm->Connection, gf(), "username", "u", user);
  q->SetSqlText(
      "select usergroup from qvuserlevelgroups where " + who.sql + " and "
      "((startdate is not null and :sdt >= startdate) or (startdate is null)) and "
      "((enddate is not null and :sdt <= enddate) or (enddate is null))");
  q->parambyname("u").SetAsString(user);
  q->parambyname("sdt").SetAsDateTime(ServerDay());
  q->open();
  std::string roles;
  for (q->first(); !q->eof(); q->next()) roles += (roles.empty() ? "" : ",") + q->Fields(0).AsString();
  return roles;
}

// The column list is read once per runtime: "where 1=2" fetches no rows but still describes the
// table's fields. A column added later in the same call is not noticed.
bool TWorkflowRuntime::QvUsersHas(const std::string& column) {
  if (!qvusersRead_) {
    auto q = Open("select * from QvUsers where 1=2");
    for (size_t i = 0; i < q->FieldCount(); ++i)
      qvusersColumns_.push_back(LowerCase(q->Fields(i).FieldName()));
    qvusersRead_ = true;
  }
  return IsSqlName(column) &&
         std::find(qvusersColumns_.begin(), qvusersColumns_.end(), LowerCase(column)) !=
             qvusersColumns_.end();
}

// Two empty names are not the same user, so a missing name does not match another missing one.
bool TWorkflowRuntime::SameUser(const std::string& a, const std::string& b) {
  if (a == b) return !a.empty();
  // Names that differ beyond letter case are never asked about, so a list
  // costs a query only for the rare pair alike but for case.
  if (!SameText(a, b)) return false;
  return SameUserName(qvp_->dbm->Connection, gf(), a, b);
}

int TWorkflowRuntime::UserIndex(const TStringList& list, const std::string& name) {
  return UserIndexBy(list.Count(), [&](size_t i) { return list[i]; }, name);
}

int TWorkflowRuntime::UserIndexBy(size_t count, const std::function<std::string(size_t)>& nameAt,
                                  const std::string& name) {
  // The exact spelling first: a list may hold two users alike but for case.
  for (size_t i = 0; i < count; ++i)
    if (nameAt(i) == name) return static_cast<int>(i);
  // Only this second pass can cost a query, and it runs only when no entry has the exact spelling.
  for (size_t i = 0; i < count; ++i)
    if (SameUser(nameAt(i), name)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> TWorkflowRuntime::UserFieldColumns() const {
  std::vector<std::string> out;
  for (const std::string& f : slUserId.Items())
    if (!SameText(f, "ReportingTo") && !SameText(f, "Custom")) out.push_back(f);
  return out;
}

// A level the props do not hold gives a null node. pugixml lets that be read like an empty
// element, so the readers below need no check of their own.
pugi::xml_node TWorkflowRuntime::LevelNode(int level) {
  return wfXML.document_element().child(("Level" + std::to_string(level)).c_str());
}

// The loop fixes the order of WActList, whatever the order of the attributes. Only a lower-case
// "y" offers an action; a missing attribute reads as "" and does not.
void TWorkflowRuntime::ReadLevelActions(pugi::xml_node level) {
  WActList.Clear();
  const pugi::xml_node a = level.child("actions");
  for (const char* act : {"approve", "reject", "review", "return"})
    if (std::string(a.attribute(act).value()) == "y") WActList.Add(act);
}

void TWorkflowRuntime::ReadLevelDue(pugi::xml_node level) {
  int v = 0;
  // v is shared by both conversions, so the returned flag decides and not v itself: otherwise
  // unreadable hours could take over the number of days.
  Wdays = TryTextToInt(Trim(level.child_value("days")), v) ? v : 0;
  Whrs = TryTextToInt(Trim(level.child_value("hrs")), v) ? v : 0;
  const std::string act = Trim(level.child_value("action"));
  WAct = act.empty() ? 4 : TGeneralFunctions::GetWFInt(act);
}

std::string TWorkflowRuntime::ReadLevel(pugi::xml_node level) {
  WLevel = level.name();
  ReadLevelActions(level);
  LoadIdentifyList(level);
  ReadLevelDue(level);
  bMndtry = SameText(Trim(level.child_value("mndtry")), "y");
  return level.attribute("role").value();
}

// ---- Binding

void TWorkflowRuntime::SetTransid(const std::string& transid) {
  // The lookup ignores letter case, but Ftransid keeps the caller's spelling, and the history
  // table's name is built from it.
  auto q = Open("select * from QvAttachWorkflow where " + Lower() + "(transid) = " +
                Q(LowerCase(transid)));
  Active = q->RecordCount() > 0;
  Ftransid = transid;
  // The variables and the identity list are reset also for a form without a workflow, so nothing
  // of a form bound earlier shows through.
  Reg("WF_Applevel", 'n', "0");
  Reg("WF_Status", 'c', "");
  Reg("WF_MaxLevel", 'n', "0");
  AppStatus.clear();
  slUserId.Clear();
  if (Active) {
    auto ids = workobj->GetUserIdentity();
    for (const std::string& id : ids->Items()) slUserId.Add(id);
  }
}

// Loads whatever workflow Wwkid names, so Wwkid must be set first; the arguments are only
// remembered. The reference is to the member wfXML, whose content the next load replaces.
pugi::xml_document& TWorkflowRuntime::GetPropsXML(const std::string& transid,
                                                  const std::string& recordid,
                                                  const std::string&) {
  Wtransid = transid;
  Wrecordid = recordid;
  LoadWorkflowProps(Wwkid);
  return wfXML;
}

// Reads the props already in wfXML and ignores its argument, so the right workflow must be loaded
// before the call.
int TWorkflowRuntime::GetWorkMaxLevel(const std::string&) {
  const std::string text = Trim(wfXML.document_element().attribute("maxlevel").value());
  return TextToInt(text);
}

// ---- The approval bar

bool TWorkflowRuntime::EnableToolbar(const std::string& transid, const std::string& recordid,
                                     const std::string&) {
  return BarCore(transid, recordid, true);
}

bool TWorkflowRuntime::BarCore(const std::string& transid, const std::string& recordid,
                               bool withStatus) {
  // The reset comes before every early return, so a record without a bar does not keep the
  // actions, status or variables of the record shown before it.
  EnabledTrans = true;
  Reg("WF_Applevel", 'n', "0");
  Reg("WF_MaxLevel", 'n', "0");
  Reg("WF_Status", 'c', "");
  WActList.Clear();
  StrStatus.clear();
  if (!Active) return false;
  Wtransid = transid;
  Wrecordid = RecNum(recordid);
  auto row = Open("select * from " + RecordTable(PrimaryTable) + " where " + PrimaryTable +
                  "id = " + Wrecordid);
  // A primary table without a wkid column counts as having no workflow, just like a missing row.
  if (!row->findfield("wkid") || row->isempty()) return false;
  StAppLevel = 0;
  const std::string wkid = Trim(row->fieldbyname("wkid").AsString());
  if (wkid.empty()) {
    Wapplevel = -1;
    return false;
  }
  Wapplevel = static_cast<int>(row->fieldbyname("app_level").AsInteger());
  WappInt = static_cast<int>(row->fieldbyname("app_desc").AsInteger());
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  RegLevel();
  StAppLevel = static_cast<int>(row->fieldbyname("app_slevel").AsInteger());
  const std::string pending = Trim(row->fieldbyname("wfroles").AsString());
  WRoles = pending;
  // Props stay loaded from one record to the next while the workflow is the same. Wwkid changes
  // only after a successful load.
  if (wkid != Wwkid || !PropsLoaded()) {
    if (!LoadWorkflowProps(wkid)) return false;
    Wwkid = wkid;
  }
  maxlevel = GetWorkMaxLevel(Wwkid);
  Reg("WF_MaxLevel", 'n', std::to_string(maxlevel));
  if (WappInt == 5) {
    if (withStatus) StrStatus = GetStatus(transid, Wrecordid);
    EnabledTrans = false;
    return true;
  }
  CheckOptionsAfterApproval(transid, Wwkid);
  // The delegation must be known before the level is looked up, since a delegated task is judged
  // by the delegating user's groups and not by the acting user's.
  DelegatedTask = CheckDelegatedTask(transid, Wrecordid);
  ProcessForDelegatedUser = false;
  EnblAppLevel = FindUserLevel(Wapplevel, pending, wkid, true,
                               DelegatedTask ? DlgFromUserGroup : FUsergroup);
  // True when the record stands before its start level, except one level before it with status
  // code 3. With start level 3, level 1 gives true, while level 2 with code 3 gives false.
  const bool below = Wapplevel < StAppLevel && !(WappInt == 3 && Wapplevel + 1 == StAppLevel);
  if (withStatus) StrStatus = GetStatus(transid, Wrecordid);
  if (DelegatedTask) {
    // A delegated task for which no level was found still shows a bar, but without actions and
    // with the record locked.
    if (EnblAppLevel == 0) {
      WActList.Clear();
      EnabledTrans = false;
      return true;
    }
    SetDelegateActions();
  } else {
    if (below && pending.empty() && WappInt != 3) {
      WActList.Clear();
      return true;
    }
    CheckUserActions(&wfXML);
  }
  // With two or more actions EnabledTrans stays true. Otherwise AllowEdit decides first, then a
  // user level before the start level locks the record, and at or past it the record is open only
  // to a user who has not acted yet.
  if (WActList.Count() <= 1) {
    if (AllowEdit)
      EnabledTrans = true;
    else if (EnblAppLevel < StAppLevel)
      EnabledTrans = false;
    else
      EnabledTrans = HasNotActed(transid, Wrecordid);
  }
  // Applies at the start level or one before it: with start level 2, at levels 1 and 2. While
  // roles are pending, only a starter who stands in for nobody loses the actions; with none
  // pending, everyone does.
  if (StAppLevel > 0 && bMndtry && (Wapplevel + 1 == StAppLevel || Wapplevel == StAppLevel)) {
    if (!WRoles.empty()) {
      TStringList starters;
      GetStartLevelUsers(transid, Wrecordid, starters);
      if (UserIndex(starters, FUsername) >= 0 && DelegatedUsers.empty()) WActList.Clear();
    } else {
      WActList.Clear();
    }
  } else if (Wapplevel + 1 == StAppLevel) {
    // Reached one level before the start level when the mandatory case above does not apply. Users
    // who are not starters lose only "return"; starters lose every action unless they act for
    // delegating users.
    TStringList starters;
    GetStartLevelUsers(transid, Wrecordid, starters);
    if (UserIndex(starters, FUsername) < 0) {
      const int r = WActList.IndexOf("return");
      if (r >= 0) WActList.Delete(static_cast<size_t>(r));
    } else if (DelegatedUsers.empty()) {
      WActList.Clear();
    }
  }
  return true;
}

// ---- The status sentence

bool TWorkflowRuntime::IsCustomerUser() {
  // The roletype column is optional: findfield gives null without it, and the user then does not
  // count as a customer.
  auto q = NewXds();
  q->SetSqlText("select * from QvUsers where username = :u");
  q->parambyname("u").SetAsString(FUsername);
  q->open();
  const auto f = q->findfield("roletype");
  return f && !q->isempty() && SameText(Trim(f->AsString()), "customer");
}

// Takes an SQL list as Q or QList builds it and runs the configured name query over it. Without a
// query, or when it finds nothing, the list itself is shown without its quotes: 'ann','bob' gives
// ann,bob.
std::string TWorkflowRuntime::ResolveUserNames(const std::string& quotedList) {
  const std::string sql = Trim(gf().LocalProps.child_value("unamesql"));
  if (!sql.empty()) {
    auto q = NewXds();
    q->SetSqlText(ReplaceListParams(sql, quotedList));
    q->open();
    std::string names;
    for (q->first(); !q->eof(); q->next())
      names += (names.empty() ? "" : ",") + q->Fields(0).AsString();
    if (!names.empty()) return names;
  }
  std::string plain;
  for (char c : quotedList)
    if (c != '\'') plain += c;
  return plain;
}

// Walks the history from the newest row back and stops where the level changes, so the sentence
// covers the latest run of entries at one level. It also sets AppStatus and may replace WActList,
// so it is more than a text lookup.
std::string TWorkflowRuntime::GetStatus(const std::string& transid, const std::string& recordid) {
  const std::string rec = RecNum(recordid);
  auto h = Open("select comments,updusername,app_level,app_desc," + TimeExpr() + " as dt from " +
                HistoryTable(transid) + " where recordid = " + rec + " order by " + TimeExpr() +
                " desc");
  std::string sentence;
  if (h->RecordCount() > 0) {
    h->first();
    const int newestCode = static_cast<int>(h->fieldbyname("app_desc").AsInteger());
    AppStatus = TGeneralFunctions::GetWFString(newestCode);
    // Turns a status code into the word shown. "Created" reads as "Modified" once the record has
    // more than one history row.
    auto shown = [&](int code) {
      std::string w = TGeneralFunctions::GetWFString(code);
      if (w == "Approve") return std::string("Approved");
      if (w == "Review") return std::string("Forwarded");
      if (w == "Return") return std::string("Returned");
      if (w == "Created" && h->RecordCount() > 1) return std::string("Modified");
      return w;
    };
    const std::string newestWord = shown(newestCode);
    // A customer sees only "Under Process", without names or pending users, until the newest entry
    // is an approval, rejection or return. IsCustomerUser stands last because it costs a query.
    if (newestWord != "Approved" && newestWord != "Rejected" && newestWord != "Returned" &&
        h->fieldbyname("app_level").AsInteger() != 0 && IsCustomerUser()) {
      WActList.Clear();
      WActList.Add("view comments");
      return "Under Process";
    }
    const TFormatSettings& fs = gf().ShortDateFormat;
    while (!h->eof()) {
      const std::string comment = h->fieldbyname("comments").AsString();
      const std::string lower = LowerCase(comment);
      const int level = static_cast<int>(h->fieldbyname("app_level").AsInteger());
      // Each entry carries its own row's time.
      const TDateTime dt = h->fieldbyname("dt").AsDateTime();
      const std::string t = DateToText(dt, fs) + " " + FormatDateTime("hh:nn", dt, fs);
      const std::string word = shown(static_cast<int>(h->fieldbyname("app_desc").AsInteger()));
      std::string entry;
      bool skipLevelTest = false;
      // Automatic steps are recognised by how their comment begins, in any letter case, so the
      // code that writes those comments must keep these openings.
      if (lower.rfind("autoforwarded", 0) == 0)
        entry = "Autoforwarded by system on " + t;
      else if (lower.rfind("autoapproved", 0) == 0)
        entry = "Autoapproved by system on " + t;
      else if (lower.rfind("autoreturned", 0) == 0)
        entry = "Autoreturned by system on " + t;
      else if (lower.rfind("forwarded by", 0) == 0 || lower.rfind("approved by", 0) == 0)
        entry = comment + " on " + t;
      else if (word == "Modified" && sentence.find("Modified") != std::string::npos)
        skipLevelTest = true;
      else
        entry = word + " by " + ResolveUserNames(Q(h->fieldbyname("updusername").AsString())) +
                " on " + t;
      // Each older entry goes in front, so the sentence reads from oldest to newest although the
      // rows come newest first.
      if (!entry.empty()) sentence = entry + ", " + sentence;
      h->next();
      // A repeated "Modified" adds no entry and also skips the level test, so a run of such rows
      // is passed over even where the level changes.
      if (skipLevelTest) continue;
      if (h->eof() || h->fieldbyname("app_level").AsInteger() != level) break;
    }
    // Every entry ends in ", ": "A, B, " is trimmed to "A, B,", loses its comma and becomes "A,
    // B.".
    sentence = Trim(sentence);
    if (!sentence.empty()) sentence.pop_back();
    sentence = Trim(sentence);
    if (!sentence.empty()) sentence += ".";
  }
  auto p = NewXds();
  // Tasks of users marked inactive are left out; a null or empty actflag counts as active.
  p->SetSqlText("select b.username from qvtasks a, QvUsers b where a.towhom = b.username and "
                "a.status = 1 and a.sname = :sn and a.recordid = " + rec + " and (" + Lower() +
                "(b.actflag) = 't' or b.actflag is null or b.actflag = '')");
  p->parambyname("sn").SetAsString(transid);
  p->open();
  std::vector<std::string> users;
  // A user with several open tasks is named once, and reading stops at the third distinct name.
  for (p->first(); !p->eof() && users.size() < 3; p->next()) {
    const std::string u = p->Fields(0).AsString();
    if (std::find(users.begin(), users.end(), u) == users.end()) users.push_back(u);
  }
  if (!users.empty()) {
    sentence += " Pending with " + ResolveUserNames(QList(users)) + ".";
    // Three names mean the reading stopped early, so the full stop is stretched to "..." even when
    // there is no fourth user.
    if (users.size() == 3) sentence += "..";
  }
  return sentence;
}

}  // namespace qv
