// TNexoCommonObj: the password login and its rules: the password check,
// lock-out, allowed addresses, expiry and forced change, then the user's
// groups, roles and variables. ValidateMobPassword (uNexoCommonObj_Mob.cpp)
// runs the same steps with its differences (`twin`).
#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uLoginTries.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "session/uSessionKey.h"

namespace qv {

namespace {

constexpr const char* kInvalidLogin = "Invalid username or password";

// True when `address` is one of the addresses of the list (whole items,
// parted by commas, semicolons or blanks).
bool AddressAllowed(const std::string& address, const std::string& list) {
  if (Trim(address).empty()) return false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of(",; \t\r\n", start);
    if (end == std::string::npos) end = list.size();
    if (list.compare(start, end - start, Trim(address)) == 0 && end > start) return true;
    start = end + 1;
  }
  return false;
}

bool IsColumnName(const std::string& name) {
  return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 "0123456789_") == std::string::npos;
}

}  // namespace

bool TNexoCommonObj::PasswordMatches(const std::string& pwd, const std::string& seed,
                                     const std::string& stored, bool decrypt) const {
  // Stored texts of 32 digits and more may be the plain password under the
  // field encryption (a password of up to 12 characters encrypts to 32).
  auto plainDigest = [&]() -> std::optional<std::string> {
    if (!decrypt || stored.size() < 32) return std::nullopt;
    try {
      return LowerMd5(gf().DecryptStr(stored));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  if (!seed.empty()) {
    if (SameSecret(pwd, LowerMd5(seed + stored))) return true;
    const std::optional<std::string> digest = plainDigest();
    return digest && SameSecret(pwd, LowerMd5(seed + *digest));
  }
  if (SameSecret(pwd, stored)) return true;
  const std::optional<std::string> digest = plainDigest();
  return digest && SameSecret(pwd, *digest);
}

std::string TNexoCommonObj::ValidatePassword(const std::string& uname, const std::string& pwd,
                                             const std::string& seed) {
  ClearLoginResults();
  try {
    TXDS q("menuquery", connection, &gf());
    const std::optional<std::string> external = ExternalLoginCheck(uname, pwd);
    if (external && !external->empty()) return *external;
    std::string stored;
    std::string answer = CheckAccount(q, uname, pwd, seed, external.has_value(), false, stored);
    if (!answer.empty()) return answer;
    answer = FinishLogin(q, uname, stored, false);
    if (answer == "done") Trace("Password validation done successfully");
    return answer;
  } catch (const std::exception& e) {
    Trace("Error in Password check : " + WithoutSecrets(e.what()));
    Trace("Password validation done successfully");
    return e.what();
  }
}

std::string TNexoCommonObj::CheckAccount(TXDS& q, const std::string& uname, const std::string& pwd,
                                         const std::string& seed, bool verified, bool twin,
                                         std::string& stored) {
  TGeneralFunctions& g = gf();
  // The twin matches user names in any case.
  q.SetSqlText(twin ? "Select * from QVUSERS WHERE " + g.SQLLower + "(username) = " + g.SQLLower + "(:U) "
                    : "Select * from QVUSERS WHERE USERNAME =:U ");
  q.parambyname("U").SetAsString(uname);
  Trace("User Name : " + uname);
  q.open();
  // The password is the one user's the name names: where the comparison
  // finds several users and none by this very name, it names nobody.
  if (!SeekNamedUser(q, uname)) return kInvalidLogin;
  stored = q.fieldbyname("USERNAME").AsString();
  // Every later statement on the users table is that row's alone.
  const TUserColumnFilter row = UserRowFilter(connection, g, "username", "U", stored);
  // The administrator is the row the users table names "admin", whatever
  // case the name was typed in.
  const bool admin = IsAdministrator(connection, g, stored);
  ReadUserDetails(q, uname, twin);
  ReadUserSettings(q, uname, !twin, !twin, !twin);

  bool matched = true, keyMode = false;
  if (!verified && (twin || !internalssokey)) {
    Trace("Password checking");
    if (!twin && !single_loginkey.empty()) {
      keyMode = true;
      const std::string column = ssoname + "singleloginkey";
      if (!IsColumnName(column)) throw QvException("Invalid single-login key column " + column);
      const std::optional<TXField> field = q.findfield(column);
      if (!field) {
        matched = AddSingleLoginKeyColumn(stored);
      } else if (Trim(field->AsString()).empty()) {
        TXDS store("loginupdate", connection, &g);
        store.SetSqlText("update qvusers set " + column + " = :k where " + row.sql);
        store.AssignParams({{"k", qv::sql::ParamType::Text, single_loginkey}, row.param});
        store.execsql();
        matched = true;
      } else {
        matched = SameSecret(LowerMd5(seed + Trim(field->AsString())),
                             LowerMd5(seed + Trim(single_loginkey)));
      }
    } else if (singlelogin || (!twin && otpauth == "t" && pwdauth != "T")) {
      matched = true;  // the caller verified the user by other means
    } else {
      matched = PasswordMatches(pwd, seed, Trim(q.fieldbyname("password").AsString()), !twin);
    }
  }
  if (!matched) {
    const std::string tries = q.fieldbyname("logintry").AsString();
    LoginTries(tries);  // a counter that is no number fails the login
    if (keyMode) return kInvalidLogin;
    return CountFailedTry(connection, g, row, tries, admin) ? kAccountLocked : kInvalidLogin;
  }
  // Only once the password is right: the answer would tell which names are
  // inactive users.
  const std::string active = LowerCase(q.fieldbyname("actflag").AsString());
  if (active == "n" || active == "f") return "Inactive User.";

  if (!twin) {
    const std::optional<TXField> addresses = q.findfield("ipaddr"), restricted = q.findfield("isip");
    if (addresses && restricted && LowerCase(restricted->AsString()) == "t" &&
        !AddressAllowed(loginip, addresses->AsString()))
      return "You are trying to login from an unauthenticated ip address...";
  }

  if (admin || (!twin && internalssokey)) return "";
  try {
    const std::string tries = q.fieldbyname("logintry").AsString();
    if (!twin && TriesLocked(g, tries)) return kAccountLocked;
    const bool policyRead = g.pwdmaxlogintry > 0 || g.pwdexpdays > 0 || g.pwdprevnos > 0;
    std::optional<TDateTime> changedOn;
    std::string changeRequired;
    if (policyRead) {
      TXDS policy("pwdpolicy", connection, &g);
      const TUserColumnFilter owner = UserColumnFilter(connection, g, "username", "u", stored);
      policy.SetSqlText("select pwdchangedate,pwdchange from  qvuserspwdpolicy  where " + owner.sql);
      policy.AssignParams({owner.param});
      policy.open();
      if (!policy.isempty()) {
        if (!Trim(policy.Fields(0).AsString()).empty()) changedOn = policy.Fields(0).AsDateTime();
        changeRequired = policy.Fields(1).AsString();
      }
    }
    const int ownDays = IntegerTextOr(q.fieldbyname("pwdexpdays").AsString(), 0);
    if (ownDays > 0) g.pwdexpdays = ownDays;
    if (!policyRead && g.pwdexpdays > 0) return "";
    if (g.pwdexpdays > 0) {
      if (changedOn) {
        const TDateTime server = dbm->ServerDateTime != 0 ? dbm->ServerDateTime : dbm->GetServerDateTime();
        const int days = static_cast<int>(std::floor(std::fabs(server - *changedOn) + 1e-9));
        g.pwdexpdayswithin = days;
        if (days > g.pwdexpdays) firsttimelogin = "2";
        // Both logins count the days left the same way; nothing reads the twin's.
        if (g.pwdalterdays <= 0) {
          g.pwdexpdayswithin = 0;
        } else if (days > 0) {
          g.pwdexpdayswithin = g.pwdexpdays - days + 1;
          if (g.pwdexpdayswithin > g.pwdalterdays) g.pwdexpdayswithin = 0;
        }
      } else {
        firsttimelogin = "2";
      }
    }
    if (g.pwdmaxlogintry > 0 && LowerCase(changeRequired) == "y") firsttimelogin = "3";
    if (twin && TriesLocked(g, tries)) return kAccountLocked;
    ResetTries(connection, g, row, tries);
  } catch (const std::exception& e) {
    // The account rules are advisory past this point: their failure ends them.
    Trace("Account rules not applied : " + WithoutSecrets(e.what()));
  }
  return "";
}

std::string TNexoCommonObj::FinishLogin(TXDS& q, const std::string& uname,
                                        const std::string& stored, bool twin) {
  TGeneralFunctions& g = gf();
  Trace("Result : ");
  Trace("Verifying completed...");
  Trace("Page Access Category : " + g.pageaccess);
  ResetUserVars(q);
  const TDateTime now = dbm->GetServerDateTime();
  // The twin takes the date and time, so a group ending today ends with the day's start.
  const std::vector<std::string> groups = ValidUserGroups(stored, twin ? now : std::floor(now));
  if (groups.empty())
    return twin ? "Login failed. Userroles expired or not assigned"
                : "Login failed ?Userroles expired or not assigned";
  g.userroles.clear();
  LoadGroupRoles(groups, !twin, !twin);
  if (!twin && connection) g.SiteNo = connection->SiteNo;
  Trace("Loading App/User vars");
  if ((twin || g.MobileWSFlag) && !Trim(stored).empty()) g.username = stored;
  LoadAppVars();
  return "done";
}

bool TNexoCommonObj::AddSingleLoginKeyColumn(const std::string& stored) {
  TGeneralFunctions& g = gf();
  const std::string column = ssoname + "singleloginkey";
  if (!IsColumnName(column)) return false;
  bool ran = true;
  std::unique_ptr<TXDS> x = dbm->GetXDS();
  const bool oracle = connection && LowerCase(connection->DbType) == "oracle";
  x->SetSqlText("alter table qvusers add " + column + (oracle ? " varchar2(50)" : " varchar(50)"));
  std::string error;
  if (!x->TryExecSql(&error)) {
    Trace("Error : " + error);
    ran = false;
  }
  const TUserColumnFilter row = UserRowFilter(connection, g, "username", "U", stored);
  x->SetSqlText("update qvusers set " + column + " = :k where " + row.sql);
  x->AssignParams({{"k", qv::sql::ParamType::Text, single_loginkey}, row.param});
  if (!x->TryExecSql(&error)) {
    Trace("Error : " + error);
    ran = false;
  }
  return ran;
}

}  // namespace qv
