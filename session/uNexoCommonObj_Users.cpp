// TNexoCommonObj: the steps the logins share: the external login query, the
// user row's details and settings, the user variables, the valid user
// groups and their roles.
#include "base/uJson.h"

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uUserNames.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"

namespace qv {

namespace {

// Used both when no row is found and when the password differs, so the answer does not reveal
// which user names exist.
constexpr const char* kInvalidLogin = "Invalid username or password";

// A column the query lacks reads as empty text, which lets callers ask for optional columns of a
// users table.
std::string Column(TXDS& q, const char* name) {
  const std::optional<TXField> field = q.findfield(name);
  return field ? field->AsString() : std::string();
}

}  // namespace

// ReadUserSettings sets impaccess and expaccess only when their columns exist, so without this
// reset a value from an earlier login on the same object would remain.
void TNexoCommonObj::ClearLoginResults() {
  firsttimelogin.clear();
  webskin.clear();
  impaccess.clear();
  expaccess.clear();
}

// The result has three states: nullopt when no loginkey is configured, an empty string when the
// password matched, and otherwise the message to show. Callers must not treat nullopt and ""
// alike. `pwd` is compared with a LowerMd5 value, so it has to arrive in that form and not as
// typed.
std::optional<std::string> TNexoCommonObj::ExternalLoginCheck(const std::string& uname,
                                                              const std::string& pwd) {
  // Only the server's own file may name it: it is SQL.
  const pugi::xml_node loginkey = ServerProps().document_element().child("loginkey");
  if (!loginkey) return std::nullopt;
  TGeneralFunctions& g = gf();
  Trace("Password checking in the sql specified in qvprops.xml(getting username and password "
        "from different DB");
  TXDS q("loginkey", connection, &g);
  q.SetSqlText(Trim(loginkey.text().get()));
  if (q.ParamCount() > 0) q.ParamAt(0).SetAsString(uname);
  Trace(q.GetSqlText());
  Trace("User Name : " + uname);
  q.open();
  if (q.isempty()) return kInvalidLogin;
  std::string expected;
  if (std::string(loginkey.attribute("enc").value()) == "no")
    expected = LowerMd5(q.Fields(0).AsString());
  // Nothing to compare with verifies nothing: a blank password would match it.
  if (expected.empty() || !SameSecret(Trim(pwd), expected)) return kInvalidLogin;
  return "";
}

// Expects q to stand on the user's row. With `json` the row always goes into the login answer;
// otherwise AddUserDetailsToJSON adds it only for mobile requests. An empty or absent nickname
// falls back to the login name.
void TNexoCommonObj::ReadUserDetails(TXDS& q, const std::string& uname, bool json) {
  const std::string nick = Column(q, "nickname");
  NickName = nick.empty() ? uname : nick;
  MobileNo = Column(q, "mobile");
  UserType = Column(q, "usertype");
  if (json) {
    UserRowToJSON(q);
  } else {
    AddUserDetailsToJSON(q);
  }
}

// Expects q to stand on the user's row. The three flags pick the optional column sets a particular
// login needs, and fields of a set left out keep their values.
void TNexoCommonObj::ReadUserSettings(TXDS& q, const std::string& uname, bool contact,
                                      bool hybrid, bool otp) {
  TGeneralFunctions& g = gf();
  g.usergroupno = q.fieldbyname("groupno").AsString();
  bld = q.fieldbyname("build").AsString();
  umanage = q.fieldbyname("manage").AsString();
  wflow = q.fieldbyname("workflow").AsString();
  if (contact) {
    // The findfield test matters although Column copes with a missing column: Column would return
    // empty text and overwrite the value already held.
    if (q.findfield("email")) user_emailid = Column(q, "email");
    if (q.findfield("carddetails")) CardDetails = Column(q, "carddetails");
    if (q.findfield("homepage")) userlp = Column(q, "homepage");
    if (q.findfield("appmanager")) AppMgr = Column(q, "appmanager");
  }
  // The administrator check uses the name stored in the row. An administrator is never treated as
  // logging in for the first time.
  if (IsAdministrator(connection, g, q.fieldbyname("USERNAME").AsString())) {
    firsttimelogin = "0";
  } else {
    // Only "F" counts as not the first time; an empty value or any other gives "1".
    firsttimelogin = q.fieldbyname("isfirsttime").AsString() == "F" ? "0" : "1";
  }
  webskin = q.fieldbyname("webskin").AsString();
  if (q.findfield("importstruct")) impaccess = Column(q, "importstruct");
  if (q.findfield("exportstruct")) expaccess = Column(q, "exportstruct");
  if (hybrid && q.findfield("isuniquehybrid")) isuniquehybrid = UpperCase(Column(q, "isuniquehybrid"));
  if (otp) {
    if (q.findfield("pwdauth")) pwdauth = UpperCase(Column(q, "pwdauth"));
    if (q.findfield("otpauth")) db_otpauth = UpperCase(Column(q, "otpauth"));
  }
  // Lower case is the form the session keeps: a stored "CatB" becomes "catb".
  g.pageaccess = LowerCase(q.fieldbyname("pageaccess").AsString());
}

// Turns the bare names that LoadVars put into UserVars into "name=value" from the user's row, so
// it has to run after LoadVars. A name without a matching column stays bare. An entry that already
// has its value, such as "dept=10", matches no column name and is left alone.
void TNexoCommonObj::ResetUserVars(TXDS& q) {
  TGeneralFunctions& g = gf();
  if (!g.UserVars) return;
  for (size_t i = 0; i < g.UserVars->Count(); ++i) {
    for (size_t f = 0; f < q.FieldCount(); ++f) {
      const TXField field = q.Fields(f);
      if (!SameText(field.FieldName(), (*g.UserVars)[i])) continue;
      (*g.UserVars)[i] += "=" + field.AsString();
      Trace("Reseted User Vars : " + (*g.UserVars)[i]);
      break;
    }
  }
}

// Finds the groups valid at `at`, where a null start or end date leaves that side open. Besides
// returning them it replaces gf.usergroup and u_Group. The project's condition is appended as SQL,
// so it has to be empty or start with its own "and".
std::vector<std::string> TNexoCommonObj::ValidUserGroups(const std::string& uname, TDateTime at) {
  TGeneralFunctions& g = gf();
  TXDS q("menuquery", connection, &g);
  // The rows that name the user, and none of another user whom the table's
  // collation takes as equal.
  const TUserColumnFilter who = UserColumnFilter(connection, g, "username", "u", uname);
  q.SetSqlText("Select usergroup from QVUSERLEVELGROUPS WHERE (" + who.sql + ")" +
               " and ((startdate is not null and :dt >= startdate) or (startdate is null)) and  "
               "((enddate is not null and :dt <= enddate) or (enddate is null)) " +
               g.proj_usergroup_cond);
  Trace("User Name : " + uname);
  const std::vector<std::string> names = q.GetParamNames();
  std::unique_ptr<TEVAL> eval;
  // Parameters are matched by name and bound by position, because :dt occurs twice and the
  // appended condition can bring names of its own.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "u") {
      q.ParamAt(i).SetAsString(uname);
    } else if (names[i] == "dt") {
      q.ParamAt(i).SetAsDateTime(at);
    } else {
      // The access condition's own parameters are session variables.
      if (!eval) eval = std::make_unique<TEVAL>(QvProvider.get(), g);
      // GetVarValue has to finish before LastVarType is read. As two arguments of one call their
      // order would be unspecified.
      const std::string value = eval->GetVarValue(names[i]);
      q.AssignParam(static_cast<int>(i), value, eval->LastVarType);
    }
  }
  q.open();
  std::vector<std::string> groups;
  for (q.first(); !q.eof(); q.next()) groups.push_back(q.Fields(0).AsString());
  // The old lists are cleared only after the query has been read, so an exception from it leaves
  // them as they were.
  g.usergroup.clear();
  u_Group.clear();
  for (const std::string& group : groups) {
    g.usergroup += (g.usergroup.empty() ? "" : ",") + group;
    // gf.usergroup holds the plain names, while u_Group holds the same names quoted for use in
    // SQL, by the rules of the connected database.
    u_Group += (u_Group.empty() ? "" : ",") + QuotedSqlText(connection ? connection->DbType : "", group);
  }
  Trace("User Groups: " + g.usergroup);
  return groups;
}

// Adds to gf.userroles without clearing it, so it is expected to be empty at the start. `homepage`
// also takes a landing page from the groups, and `ordered` fixes the row order.
void TNexoCommonObj::LoadGroupRoles(const std::vector<std::string>& groups, bool ordered,
                                    bool homepage) {
  TGeneralFunctions& g = gf();
  // An empty list would produce "in ()", which is not valid SQL in common databases.
  if (groups.empty()) return;
  // The names are bound: a caller's group list never becomes SQL.
  std::string list;
  qv::sql::Params params;
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string name = "g" + std::to_string(i);
    // Two groups give ":g0,:g1", with the matching values in params.
    list += (i ? ",:" : ":") + name;
    params.push_back({name, qv::sql::ParamType::Text, groups[i]});
  }
  TXDS roles("menuquery", connection, &g);
  roles.SetSqlText(std::string("select userroles") + (homepage ? ",homepage" : "") +
                   " from qvusergroups where groupname in (" + list + ")" +
                   (ordered ? " order by userroles" : ""));
  roles.AssignParams(params);
  roles.open();
  for (roles.first(); !roles.eof(); roles.next()) {
    g.userroles += roles.Fields(0).AsString() + ",";
    // The first group with a homepage wins, and a roleslp that is already set is kept.
    if (homepage && roleslp.empty()) roleslp = roles.Fields(1).AsString();
  }
  // Rows "r1,r2" and "r3" build "r1,r2,r3,", and only the last comma is dropped.
  if (!g.userroles.empty() && g.userroles.back() == ',') g.userroles.pop_back();
  Trace("User Roles : " + g.userroles);
}

}  // namespace qv
