// TNexoCommonObj: the session check, the session's variables, the user's
// groups and roles, and the server's record of the session's user.
#include <filesystem>

#include <openssl/rand.h>

#include "base/uJson.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uLogQueue.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "expression/uProjectSettings.h"
#include "expression/uServerNames.h"
#include "base/uHex.h"
#include "foundation/uAPILogger.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRedisConnections.h"
#include "metadata/uQvProvider.h"
#include "session/uKeyIdentity.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

using qv::sql::ParamType;

constexpr const char* kSessionRefused = "Session Authentication failed...";
// How long a cached session record stands before the database is read again.
constexpr int kSessionCacheSeconds = 300;

std::string TakeChildText(pugi::xml_node parent, const char* name, bool* found = nullptr) {
  pugi::xml_node child = parent.child(name);
  if (found) *found = static_cast<bool>(child);
  if (!child) return {};
  std::string text = child.text().get();
  parent.remove_child(child);
  return text;
}

// Values of "globalvars" and "uservars": "<br><br>" is CR LF, "<br>" CR.
std::string WithLineBreaks(const std::string& value) {
  return TGeneralFunctions::FindAndReplace(
      TGeneralFunctions::FindAndReplace(value, "<br><br>", "\r\n"), "<br>", "\r");
}

std::string JsonText(const qv::Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

bool IsInteger(const std::string& text) {
  const std::string t = Trim(text);
  size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  return t.size() > start && t.find_first_not_of("0123456789", start) == std::string::npos;
}

// The Redis server of a redisconns.xml entry as "host:port" and its password.
bool RedisEntry(const std::string& folder, const std::string& name, std::string& host,
                std::string& pwd) {
  std::optional<TRedisServer> entry;
  try {
    entry = RedisConnEntry(folder, name);
  } catch (const QvException&) {
    return false;  // a port that is no number names no server
  }
  if (!entry || Trim(entry->host).empty()) return false;
  host = Trim(entry->host) + ":" + std::to_string(entry->port);
  pwd = entry->password;
  return true;
}

// A failure as the operator's log shows it: its text and its detail.
std::string FailureText(const std::exception& e) {
  std::string text = e.what();
  if (const auto* q = dynamic_cast<const QvException*>(&e); q && !q->Detail().empty()) text += "; " + q->Detail();
  return text;
}

std::string RecordJson(const TSessionUser& u) {
  return qv::Json{{"username", u.username},   {"usergroup", u.usergroup},
                                {"groupno", u.groupno},     {"userroles", u.userroles},
                                {"pageaccess", u.pageaccess}}
      .dump();
}

std::optional<TSessionUser> RecordFromJson(const std::string& text) {
  const auto json = qv::Json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto field = [&](const char* name) { return JsonText(json.value(name, qv::Json())); };
  return TSessionUser{field("username"), field("usergroup"), field("groupno"),
                      field("userroles"), field("pageaccess")};
}

}  // namespace

std::string TNexoCommonObj::CreateErrNode(const std::string& errmsg) {
  return "{\"error\":[{\"msg\":\"" + TGeneralFunctions::FindAndReplace(errmsg, "\"", "^^dq") +
         "\"}]}";
}

std::string TNexoCommonObj::ValidateSession() {
  TGeneralFunctions& g = gf();
  pugi::xml_node root = Root();
  const std::string password = root.attribute("password").value();
  const std::string username = root.attribute("username").value();
  if (!password.empty() && !username.empty()) {
    NoteSecret(password);
    Trace("Verifying username and password");
    const std::string result =
        Trim(ValidatePassword(username, password, root.attribute("seed").value()));
    if (result != "done") throw QvException(result);
    // The login's keys are issued for the session id it names: a live
    // session of another user stays his.
    if (!g.SessionId.empty()) {
      const TSessionRowRead row = SessionRow();
      bool own = !row.user;
      try {
        own = own || SameUserName(connection, g, row.user->username, g.username);
      } catch (const std::exception& e) {
        Trace("Session check failed : " + FailureText(e));
      }
      if (!own) {
        Trace("Session check failed : the login names a live session of another user (session " + g.SessionId + ")");
        throw QvException(kSessionRefused, "login: the session id names a live session of another user");
      }
    }
    AcceptCaller();
    if (IsPlainName(g.username)) {
      g.StartPath = JoinPath(JoinPath(g.exepath, "Quvex"), g.username);
      std::error_code ec;
      fs::create_directories(g.StartPath, ec);
    }
    g.pagination_pageno = 0;
    return {};
  }

  Trace("Registering app/user variables for the session");
  pugi::xml_node globals = root.child("globalvars");
  std::optional<std::string> claimed;
  if (globals) {
    bool found = false;
    std::string value = TakeChildText(globals, "username", &found);
    if (found) claimed = value;
    value = TakeChildText(globals, "usergroup", &found);
    if (found) ses_usergroup = value;
    TakeChildText(globals, "groupno");
    TakeChildText(globals, "userroles");
    TakeChildText(globals, "pageaccess");
    value = TakeChildText(globals, "project", &found);
    if (found) {
      ses_project = value;
      if (value.find(',') != std::string::npos)
        g.Applanguage = TGeneralFunctions::GetNthString(value, 1);
    }
    value = TakeChildText(globals, "appvartypes", &found);
    if (found) g.AppVarTypes = value;
  }
  // Who the user is and what he may reach comes from the server, never from
  // what the request's globalvars claim.
  TSessionUser user = ServerSessionUser(claimed);
  AcceptCaller();
  // The key's user acts (the row's is the same user, by the users table's
  // rule): the next key is issued to the name the client goes on sending.
  g.username = checkedKeyUser_ ? *checkedKeyUser_ : std::move(user.username);
  g.usergroup = std::move(user.usergroup);
  g.usergroupno = std::move(user.groupno);
  g.userroles = std::move(user.userroles);
  g.pageaccess = std::move(user.pageaccess);

  g.StartPath = SessionFolder();
  g.pagination_pageno = 0;

  g.AppVars = std::make_unique<TStringList>();
  for (const char* node : {"globalvars", "uservars"}) {
    pugi::xml_node vars = root.child(node);
    for (pugi::xml_node child = vars.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      g.AppVars->Add(std::string(child.name()) + "=" + WithLineBreaks(child.text().get()));
    }
    if (vars) root.remove_child(vars);
  }
  Trace("Registering DBMem variables");
  if (pugi::xml_node mem = root.child("dbmemvars")) {
    const std::string text = mem.text().get();
    if (!text.empty()) RegisterDBMemVars(text);
    root.remove_child(mem);
  }
  Trace("Registering DBMem variables completed");
  Trace("Registering ConfigParam variables");
  if (pugi::xml_node config = root.child("configdata")) {
    const std::string text = config.text().get();
    if (!text.empty()) RegisterConfigData(text);
    root.remove_child(config);
  }
  Trace("Registering ConfigParam variables completed");

  for (size_t i = g.AppVars->Count(); i-- > 0;) {
    const std::string entry = (*g.AppVars)[i];
    const std::string lower = LowerCase(entry);
    bool remove = Trim(entry).empty();
    if (!remove && IsServerName(g.AppVars->Names(i))) {
      // The session's user and roles, and the project's settings, are the server's.
      Trace("Request variable " + g.AppVars->Names(i) + " ignored: the server's own");
      remove = true;
    }
    if (!remove) {
      if (entry == "millions=T") g.Millions = true;
      if (lower == "autoselectcompatibility=t" || lower == "autoselectcompatibility=true") {
        g.AutoselectCompatibility = true;
        remove = true;
      }
    }
    if (remove) {
      g.AppVars->Delete(i);
      // The type letters stay lined up with the entries.
      if (i < g.AppVarTypes.size()) g.AppVarTypes.erase(i, 1);
      continue;
    }
    Trace(entry);
    if (LowerCase(g.AppVars->Names(i)) == "qvdecimal") {
      const std::string value = g.AppVars->ValueFromIndex(i);
      if (IsInteger(value)) g.qvdecimal = std::stoi(Trim(value));
    }
  }
  // Whether a read takes the record's lock is the project's, never the request's.
  g.Qvp_LockOnRead = IsSettingOn(StoredProjectSetting(g, QvProvider.get(), "qvp_lockonread"));
  if (connection) g.SiteNo = connection->SiteNo;
  TraceParts("User Group ", g.usergroup);
  TraceParts("User Roles ", g.userroles);
  Trace("Registering app/user variables for the session completed");
  return {};
}

void TNexoCommonObj::AcceptCaller() {
  TGeneralFunctions& g = gf();
  g.DoDebug.Release();
  if (callerChecked_) return;
  callerChecked_ = true;
  if (enableAPILogging && dbm->Connection) {
    TQueuedAPILogStore store(*dbm);
    GetWebAPILogHandler().SaveRequestToDatabase(store);
  }
}

bool TNexoCommonObj::PlainSessionId() const {
  // The key check, the session folder and the close each ask, and a thread
  // serves one session's calls after another: the thread's last plain id is
  // not looked at again.
  thread_local std::string lastPlain;
  const std::string& id = gf().SessionId;
  if (!id.empty() && id == lastPlain) return true;
  if (!IsPlainName(id)) return false;
  lastPlain = id;
  return true;
}

const std::string& TNexoCommonObj::SessionFolder() const {
  TGeneralFunctions& g = gf();
  const std::shared_ptr<const TSessionPath>& made = sessionFolder_;
  if (made && made->name == g.SessionId && made->folder == g.exepath) return made->path;
  // The session id names a folder: it must not climb out of its base.
  if (!g.SessionId.empty() && !PlainSessionId()) throw QvException(kSessionRefused);
  // The server's folder of the session, wherever a request says its
  // scripts or keys lie.
  sessionFolder_ = SessionPath(g.exepath, "Quvex", g.SessionId);
  return sessionFolder_->path;
}

TSessionUser TNexoCommonObj::ServerSessionUser(const std::optional<std::string>& claimed) {
  TGeneralFunctions& g = gf();
  // The user who acts is the one the session key was checked for; a call
  // that checked no key is its session row's. The request's names may only
  // agree with him.
  const std::string acting = checkedKeyUser_ ? *checkedKeyUser_ : std::string();
  std::vector<std::string> named;
  if (!checkedKeyUser_ && !g.username.empty()) named.push_back(g.username);
  if (claimed && !claimed->empty()) named.push_back(*claimed);
  const std::string wanted = checkedKeyUser_ ? acting : (named.empty() ? std::string() : named.front());
  auto refuse = [&](const std::string& why) {
    Trace("Session check failed : " + why + " (session " + g.SessionId + ")");
    throw QvException(kSessionRefused, "session check: " + why);
  };
  // One user as the users table compares names: a name in another letter
  // case is another user where that table's comparison says so.
  auto sameUser = [&](const std::string& a, const std::string& b) {
    try {
      return SameUserName(connection, g, a, b);
    } catch (const std::exception& e) {
      refuse("the users table could not compare the user names: " + FailureText(e));
    }
    return false;
  };
  for (const std::string& name : named)
    if (!sameUser(name, wanted)) refuse("the request names another user than the session's");

  std::string redisHost, redisPwd, key;
  const std::string cacheName = Trim(ServerSetting("sessioncache"));
  // Cached under the connection entry itself: entries that name one dbuser
  // on two databases do not share sessions.
  bool cached = !cacheName.empty() && !g.SessionId.empty() && !keyProject_.empty() &&
                RedisEntry(g.exepath, cacheName, redisHost, redisPwd);
  // Under the name exactly as the key carries it: two names in other letter
  // cases share no record.
  if (cached) key = SessionCacheKey(keyProject_, g.SessionId, wanted);
  std::optional<TSessionUser> user;
  bool fromCache = false;
  if (cached) {
    try {
      const std::string text = g.GetValuesFromRedis(redisHost, key, redisPwd);
      if (!text.empty()) user = RecordFromJson(text);
      fromCache = user.has_value();
    } catch (const QvException& e) {
      // A miss; a cache that did not answer is not written to either, which
      // would make the call wait for it once more.
      Trace("Session cache not reached : " + e.Message());
      cached = false;
    }
  }
  // Why no record was found, for the operator.
  std::string missing = "no server record of the session's user";
  if (!user) {
    TSessionRowRead row = SessionRow();
    if (row.user) {
      user = std::move(row.user);
    } else if (row.read) {
      // Logged out, or taken over by a newer login: the session has ended.
      refuse("no open session");
    } else if (checkedKeyUser_) {
      // A project without the open-sessions table: the key's own user, as
      // the user tables know him.
      std::string why;
      user = UserTablesRecord(acting, why);
      if (!user) missing = "the open-sessions table could not be read (" + row.failure + "), and " + why;
    } else {
      missing = "the open-sessions table could not be read (" + row.failure + ")";
    }
  }
  if (!user || Trim(user->username).empty()) refuse(missing);
  if (!wanted.empty() && !sameUser(wanted, user->username)) refuse("the session is another user's");
  if (cached && !fromCache) {
    try {
      g.SetValuesToRedis(redisHost, key, RecordJson(*user), redisPwd, kSessionCacheSeconds);
    } catch (const QvException& e) {
      Trace("Session cache not reached : " + e.Message());
    }
  }
  return std::move(*user);
}

TNexoCommonObj::TSessionRowRead TNexoCommonObj::SessionRow() {
  TGeneralFunctions& g = gf();
  TSessionRowRead row;
  if (g.SessionId.empty() || !connection) {
    row.failure = g.SessionId.empty() ? "no session id" : "no connection";
    return row;
  }
  // Read with the application properties, as the call connected.
  if (std::optional<TDBManager::TKeptSessionRow> kept = dbm->TakeSessionRow(g.SessionId, connection)) {
    row.read = true;
    if (kept->found) {
      // The kept row is the call's own: its texts move.
      std::vector<std::string>& c = kept->columns;
      row.user = TSessionUser{std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3]), std::move(c[4])};
    }
    return row;
  }
  try {
    TXDS q("sessionrow", connection, &g);
    q.SetSqlText(
        "select username, usergroup, groupno, userroles, pageaccess from qvmconnections "
        "where sessionid = :sesid");
    q.AssignParams({{"sesid", ParamType::Text, g.SessionId}});
    q.open();
    row.read = true;
    if (!q.isempty())
      row.user = TSessionUser{q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                              q.Fields(3).AsString(), q.Fields(4).AsString()};
  } catch (const std::exception& e) {
    row.failure = FailureText(e);
    Trace("Open-sessions table not read : " + row.failure);
  }
  return row;
}

std::optional<TSessionUser> TNexoCommonObj::UserTablesRecord(const std::string& uname, std::string& why) {
  TGeneralFunctions& g = gf();
  if (!connection) {
    why = "no connection";
    return std::nullopt;
  }
  TSessionUser user;
  try {
    TXDS q("userrow", connection, &g);
    q.SetSqlText("select username, groupno, pageaccess, actflag from QVUSERS where username = :u");
    q.AssignParams({{"u", ParamType::Text, uname}});
    q.open();
    if (!SeekNamedUser(q, uname)) {
      why = "the users table has no user " + uname;
      return std::nullopt;
    }
    // As the logins judge it: an inactive user has no session.
    const std::string active = LowerCase(Trim(q.Fields(3).AsString()));
    if (active == "n" || active == "f") {
      why = "the user " + uname + " is inactive";
      return std::nullopt;
    }
    user.username = q.Fields(0).AsString();
    user.groupno = q.Fields(1).AsString();
    user.pageaccess = LowerCase(q.Fields(2).AsString());
  } catch (const std::exception& e) {
    why = "the users table could not be read (" + FailureText(e) + ")";
    Trace("Users table not read : " + FailureText(e));
    return std::nullopt;
  }
  g.usergroup.clear();
  g.userroles.clear();
  GetUserRoleResponsibility(user.username);
  user.usergroup = g.usergroup;
  user.userroles = g.userroles;
  return user;
}

void TNexoCommonObj::RegisterDBMemVars(const std::string& json) {
  TGeneralFunctions& g = gf();
  Trace("QvMemLoad - JSON : " + json);
  if (json.empty()) return;
  try {
    const auto parsed = qv::Json::parse(json);
    if (!parsed.is_array() || parsed.empty() || !parsed[0].is_object()) return;
    Trace("QvMemLoad - registering vars...");
    if (!g.AppVars) g.AppVars = std::make_unique<TStringList>();
    for (const auto& [member, value] : parsed[0].items()) {
      const std::string text = JsonText(value);
      Trace("1) Key=" + member + " Value=" + text);
      const std::string type = member.empty() ? "c" : member.substr(member.size() - 1);
      const std::string name = member.empty() ? member : member.substr(0, member.size() - 1);
      g.AppVarTypes += type;
      g.AppVars->Add(name + "=" + text);
    }
  } catch (const std::exception& e) {
    Trace("uParse\\QvMemLoad Error : " + std::string(e.what()));
  }
}

void TNexoCommonObj::RegisterConfigData(const std::string& json) {
  TGeneralFunctions& g = gf();
  Trace("Registering ConfigData ");
  try {
    const auto parsed = qv::Json::parse(json);
    if (parsed.is_object() && !parsed.empty() && parsed.begin()->is_object()) {
      if (!g.AppVars) g.AppVars = std::make_unique<TStringList>();
      for (const auto& [name, value] : parsed.begin()->items()) {
        const std::string text = TGeneralFunctions::FindAndReplace(
            TGeneralFunctions::FindAndReplace(JsonText(value), "<br><br>", ""), "<br>", "");
        Trace("1) Key=" + name + " Value=" + text);
        g.AppVarTypes += "c";
        g.AppVars->Add(name + "=" + text);
      }
    }
  } catch (const std::exception& e) {
    Trace("Registering ConfigData failed : " + std::string(e.what()));
  }
  Trace("Registering ConfigData over");
}

void TNexoCommonObj::MakeInUserRoles() {
  TGeneralFunctions& g = gf();
  std::string quoted;
  for (int i = 1;; ++i) {
    const std::string role = TGeneralFunctions::GetNthString(g.userroles, i);
    if (role.empty()) break;
    if (!quoted.empty()) quoted += ",";
    quoted += "'" + TGeneralFunctions::FindAndReplace(role, "'", "''") + "'";
  }
  g.inuserroles = quoted;
}

void TNexoCommonObj::GetUserRoleResponsibility(const std::string& uname) {
  try {
    LoadGroupRoles(ValidUserGroups(uname, dbm->GetServerDateTime()), false, false);
  } catch (const std::exception& e) {
    Trace("Error on fetching user roles and responsibilities : " + std::string(e.what()));
  }
}

void TNexoCommonObj::OpenMailLinkSession(const std::string& uname) {
  TGeneralFunctions& g = gf();
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw QvException("No random bytes for the session");
  Trace("Creating session for workflow without authentication");
  // The link acts for a user of the project only while he is active there.
  std::string user;
  {
    TXDS q("userrow", connection, &g);
    q.SetSqlText("select username, actflag from QVUSERS where username = :u");
    q.AssignParams({{"u", ParamType::Text, uname}});
    q.open();
    const bool found = SeekNamedUser(q, uname);
    const std::string active = found ? LowerCase(Trim(q.fieldbyname("actflag").AsString())) : std::string();
    if (!found || active == "n" || active == "f") {
      Trace("Session check failed : the mail link's user " + uname + " is not an active user");
      throw QvException(kSessionRefused, "mail link: " + uname + " is not an active user");
    }
    user = q.fieldbyname("username").AsString();
  }
  g.username = user;
  g.usergroup.clear();
  g.userroles.clear();
  g.pageaccess.clear();
  g.SessionId = "wfmail" + HexText(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes), true);
  g.StartPath = SessionFolder();
  g.pagination_pageno = 0;
  g.AppVars = std::make_unique<TStringList>();
  if (connection) g.SiteNo = connection->SiteNo;
  GetUserRoleResponsibility(user);
  AcceptCaller();
  TraceParts("User Group ", g.usergroup);
  TraceParts("User Roles ", g.userroles);
}

}  // namespace qv
