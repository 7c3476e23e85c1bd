// TNexoCommonObj: the report service's session check, the escapes of its
// request values, and the logins of the mobile clients.
#include <filesystem>
#include <optional>
#include <vector>

#include "base/uJson.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "session/uSessionKey.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

constexpr const char* kInvalidLogin = "Invalid username or password";
constexpr const char* kLocked = "Your account is locked. Please contact administrator to unlock.";

// {"error":"<message>"}, the message escaped so that the answer stays JSON.
std::string ErrorObject(const std::string& message) {
  return qv::Json{{"error", message}}.dump();
}

}  // namespace

std::string TNexoCommonObj::ReplaceSepcialCharsInJSON(const std::string& cond) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"&perc;", "%"}, {"&equalto;", "="}, {"&gt;", ">"},  {"&lt;", "<"},
      {"&amp;", "&"},  {"&apos;", "'"},    {"&quot;", "\""}};
  // Every escape starts with '&': most texts hold none.
  if (cond.find('&') == std::string::npos) return cond;
  std::string text = cond;
  for (const auto& [escape, character] : escapes)
    text = TGeneralFunctions::FindAndReplace(text, escape, character);
  return text;
}

std::string TNexoCommonObj::ValidateSessionForMob() {
  TGeneralFunctions& g = gf();
  pugi::xml_node root = Root();
  const std::string password = root.attribute("password").value();
  if (!password.empty() && !g.username.empty()) {
    NoteSecret(password);
    Trace("Verifying username and password");
    const std::string answer =
        Trim(ValidatePassword(g.username, password, root.attribute("seed").value()));
    if (answer != "done") return ErrorObject(answer);
    g.SessionId.clear();
    // The user's name becomes a folder: only a plain name may.
    if (IsPlainName(g.username)) {
      g.StartPath = JoinPath(ServerFilePath(ServicesFolder(), "MobileLog"), g.username);
      std::error_code ec;
      fs::create_directories(g.StartPath, ec);
    }
    g.pagination_pageno = 0;
    AcceptCaller();
    return {};
  }

  Trace("Validating Session");
  if (!PlainSessionId()) return ErrorObject("Invalid Session");
  std::string answer;
  // The row's columns the check reads: username, usergroup, groupno,
  // userroles, pageaccess, project, appvars; read with the application
  // properties, as the call connected, where it could.
  std::optional<std::vector<std::string>> columns;
  if (std::optional<TDBManager::TKeptSessionRow> kept = dbm->TakeSessionRow(g.SessionId, connection);
      kept && (!kept->found || kept->columns.size() == 7)) {
    if (kept->found) columns = std::move(kept->columns);
  } else {
    TXDS q("sessionrow", connection, &g);
    q.SetSqlText("select * from Qvmconnections where sessionid = :sesid");
    q.parambyname("sesid").SetAsString(g.SessionId);
    q.open();
    if (!q.isempty())
      columns = std::vector<std::string>{q.fieldbyname("username").AsString(), q.fieldbyname("usergroup").AsString(),
                                         q.fieldbyname("groupno").AsString(),  q.fieldbyname("userroles").AsString(),
                                         q.fieldbyname("pageaccess").AsString(), q.fieldbyname("project").AsString(),
                                         q.fieldbyname("appvars").AsString()};
  }
  if (!columns) {
    answer = ErrorObject("Disconnected because you have logged into another session.");
  } else {
    // The row is the call's own: its texts move into the session.
    std::vector<std::string>& c = *columns;
    g.DoDebug.Qvp_logfname = g.SessionId + ".txt";
    g.username = std::move(c[0]);
    g.usergroup = std::move(c[1]);
    g.usergroupno = std::move(c[2]);
    g.userroles = std::move(c[3]);
    g.pageaccess = std::move(c[4]);
    const std::string time = CallTimeText(Now(), g.ShortDateFormat);
    std::string& line = g.Qvp_logstr;
    line.clear();
    line.reserve(time.size() + g.connectionname.size() + g.username.size() + 3);
    line.append(time).append(": ").append(g.connectionname).append(1, '\\').append(g.username);
    const std::string& project = c[5];
    if (project.find(',') != std::string::npos)
      g.Applanguage = TGeneralFunctions::GetNthString(project, 1);
    // The server's folder of the session: a request's script path moves it not.
    g.StartPath = SessionPath(ServicesFolder(), "MobileLog", g.SessionId)->path;
    g.pagination_pageno = 0;
    const std::string& vars = c[6];
    const size_t first = vars.find('`');
    g.AppVars = std::make_unique<TStringList>();
    g.AppVars->SetText(std::string_view(vars).substr(0, first));
    g.AppVarTypes.clear();
    if (first != std::string::npos) {
      const size_t second = vars.find('`', first + 1);
      g.AppVarTypes = vars.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                         : second - first - 1);
    }
  }
  TraceParts("User Group ", g.usergroup);
  TraceParts("User Roles ", g.userroles);
  Trace("Validate Session completed");
  if (answer.empty()) AcceptCaller();
  return answer;
}

std::string TNexoCommonObj::OpenSessionForFlutter(const std::string& user_groups) {
  TGeneralFunctions& g = gf();
  ClearLoginResults();
  std::string answer;
  try {
    TXDS q("menuquery", connection, &g);
    std::vector<std::string> groups;
    if (user_groups.find(',') == std::string::npos) {
      if (!user_groups.empty()) groups.push_back(user_groups);
    } else {
      for (const std::string& item : SplitAt(user_groups, ',')) {
        if (item.empty()) break;
        groups.push_back(item);
      }
    }
    g.usergroup.clear();
    u_Group.clear();
    for (const std::string& group : groups) {
      g.usergroup += (g.usergroup.empty() ? "" : ",") + group;
      u_Group += (u_Group.empty() ? "'" : ",'") +
                 TGeneralFunctions::FindAndReplace(group, "'", "''") + "'";
    }
    Trace("User Groups: " + g.usergroup);
    if (g.usergroup.empty()) return "Open Seesion failed ?Userroles expired or not assigned";
    g.userroles.clear();
    LoadGroupRoles(groups, true, false);
    if (connection) g.SiteNo = connection->SiteNo;
    answer = "done";
    Trace("Loading App/User vars");
    LoadAppVars();
  } catch (const std::exception& e) {
    answer = e.what();
    Trace("Error in Open Session check : " + WithoutSecrets(answer));
  }
  Trace("Open Session done successfully");
  return answer;
}

std::optional<std::string> TNexoCommonObj::SimpleMobRules(TXDS& q, const std::string& uname,
                                                          const std::string& pwd,
                                                          const std::string& seed, bool verified,
                                                          std::string& stored) {
  TGeneralFunctions& g = gf();
  try {
    q.SetSqlText("Select a.*, b.maxlogintry from QVUSERS a , qvprops b WHERE " + g.SQLLower +
                 "(a.USERNAME) = " + g.SQLLower + "(:U) and b.name = 'app'");
    q.parambyname("U").SetAsString(uname);
    Trace("User Name : " + uname);
    q.open();
    // The one user the name names, as the login finds him.
    if (!SeekNamedUser(q, uname)) return std::string(kInvalidLogin);
    const TUserColumnFilter row = UserRowFilter(connection, g, "username", "U", q.fieldbyname("USERNAME").AsString());
    auto count = [&](const std::string& set) {
      TXDS u("loginupdate", connection, &g);
      u.SetSqlText("update qvusers set " + set + " where " + row.sql);
      u.AssignParams({row.param});
      u.execsql();
    };
    const bool admin = IsAdministrator(connection, g, q.fieldbyname("USERNAME").AsString());
    const std::string tries = Trim(q.fieldbyname("logintry").AsString());
    const int counter = IntegerTextOr(tries, 0);
    const int maximum = IntegerTextOr(q.fieldbyname("maxlogintry").AsString(), -1);
    if (!admin && maximum > 0 && counter >= maximum) return std::string(kLocked);
    ReadUserSettings(q, uname, false, false, false);
    if (!verified) {
      Trace("Password checking along with max.no of login specified in app.xml");
      const bool matched =
          singlelogin || PasswordMatches(pwd, seed, Trim(q.fieldbyname("password").AsString()), false);
      if (!matched) {
        if (!admin && maximum > 0) count(tries.empty() ? "logintry = 1" : "logintry = logintry + 1");
        return std::string(kInvalidLogin);
      }
      if (!admin && maximum > 0) count("logintry = 0");
    }
    // Only once the password is right, as the login does.
    const std::string active = LowerCase(q.fieldbyname("actflag").AsString());
    if (active == "n" || active == "f") return std::string("Inactive User.");
    stored = q.fieldbyname("USERNAME").AsString();
    ReadUserDetails(q, uname, true);
    return std::string();
  } catch (const std::exception& e) {
    Trace("Result : " + WithoutSecrets(e.what()));
    return std::nullopt;
  }
}

std::string TNexoCommonObj::ValidateMobPassword(const std::string& uname, const std::string& pwd,
                                                const std::string& seed) {
  TGeneralFunctions& g = gf();
  ClearLoginResults();
  std::string answer;
  try {
    TXDS q("menuquery", connection, &g);
    const std::optional<std::string> external = ExternalLoginCheck(uname, pwd);
    if (external && !external->empty()) return *external;
    const bool noPolicy = g.pwdmaxlogintry <= 0 && g.pwdexpdays <= 0 && g.pwdprevnos <= 0 &&
                          g.pwdalterdays <= 0 && !g.pwdalphanum;
    std::string stored;
    std::optional<std::string> result;
    if (noPolicy) result = SimpleMobRules(q, uname, pwd, seed, external.has_value(), stored);
    if (!result) result = CheckAccount(q, uname, pwd, seed, external.has_value(), true, stored);
    if (!result->empty()) return *result;
    answer = FinishLogin(q, uname, stored, true);
  } catch (const std::exception& e) {
    answer = e.what();
  }
  Trace("Password validation done successfully");
  return answer;
}

}  // namespace qv
