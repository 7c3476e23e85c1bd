#include "session/uLoginTries.h"

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uSessionHelpers.h"

namespace qv {

namespace {

void RunUserUpdate(TConnection* c, TGeneralFunctions& g, const std::string& sql, const std::string& user) {
  TXDS u("loginupdate", c, &g);
  u.SetSqlText(sql);
  u.parambyname("U").SetAsString(user);
  u.execsql();
}

}  // namespace

int LoginTries(const std::string& tries) { return IntegerTextOr(Trim(tries), 0); }

bool CountFailedTry(TConnection* connection, TGeneralFunctions& gf, const std::string& who, const std::string& key,
                    const std::string& tries, bool admin) {
  const int counter = LoginTries(tries);
  if (!admin && gf.pwdmaxlogintry > 0)
    RunUserUpdate(connection, gf,
                  Trim(tries).empty() ? "update qvusers set logintry = 1 where " + who + " = :U"
                                      : "update qvusers set logintry = logintry + 1 where " + who + " = :U",
                  key);
  return gf.pwdmaxlogintry > 0 && counter + 1 > gf.pwdmaxlogintry;
}

bool TriesLocked(const TGeneralFunctions& gf, const std::string& tries) {
  return gf.pwdmaxlogintry > 0 && LoginTries(tries) > gf.pwdmaxlogintry;
}

void ResetTries(TConnection* connection, TGeneralFunctions& gf, const std::string& who, const std::string& key,
                const std::string& tries) {
  if (LoginTries(tries) > 0) RunUserUpdate(connection, gf, "update qvusers set logintry = 0 where " + who + " = :U", key);
}

}  // namespace qv
