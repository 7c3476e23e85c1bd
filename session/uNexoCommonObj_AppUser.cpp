// TNexoCommonObj: the user of a call to the report service's published
// operations, named by its user authentication key.
#include <cmath>
#include <filesystem>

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

std::string TNexoCommonObj::ValidateAppUser(const std::string& pUserAuthKey) {
  TGeneralFunctions& g = gf();
  ClearLoginResults();
  std::string answer;
  try {
    TXDS q("menuquery", connection, &g);
    q.SetBuffered(true);
    const std::string uname = UserOfAuthKey(pUserAuthKey);
    if (uname.empty()) return "The username '' is not a valid user.";
    q.SetSqlText("Select * from QVUSERS WHERE USERNAME =:U ");
    q.parambyname("U").SetAsString(uname);
    Trace("User Name : " + uname);
    q.open();
    // The key's user is the one user its name names.
    if (!SeekNamedUser(q, uname)) return "The username '" + uname + "' is not a valid user.";
    const std::string stored = q.fieldbyname("USERNAME").AsString();
    ReadUserDetails(q, uname, false);
    const std::string active = LowerCase(q.fieldbyname("actflag").AsString());
    if (active == "n" || active == "f") return "The username " + uname + " belongs to an inactive user.";
    ReadUserSettings(q, uname, true, true, false);
    Trace("Result : ");
    Trace("Verifying completed...");
    Trace("Page Access Category : " + g.pageaccess);
    ResetUserVars(q);
    const std::vector<std::string> groups =
        ValidUserGroups(stored, std::floor(dbm->GetServerDateTime()));
    if (groups.empty()) return "User roles are either expired or not assigned for the user " + uname + ".";
    g.userroles.clear();
    LoadGroupRoles(groups, true, true);
    if (connection) g.SiteNo = connection->SiteNo;
    answer = "done";
    q.close();
    g.username = stored;
    // The user's name becomes a folder: only a plain name may.
    if (IsPlainName(g.username)) {
      g.StartPath = JoinPath(JoinPath(ServicesFolder(), "Quvex"), g.username);
      std::error_code ec;
      fs::create_directories(g.StartPath, ec);
    }
    MakeInUserRoles();
    Trace("Loading App/User vars");
    LoadAppVars();
  } catch (const std::exception& e) {
    answer = e.what();
    Trace("Error in user validation : " + WithoutSecrets(answer));
  }
  Trace("User validation done successfully");
  // A refused key keeps nothing of its request: no API log row, no trace.
  if (answer == "done") AcceptCaller();
  return answer;
}

}  // namespace qv
