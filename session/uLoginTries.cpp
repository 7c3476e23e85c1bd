/*
 * Decides from the counter text the caller passes in, not from a fresh read, and writes changes
 * through one shared update.
 */
#include "session/uLoginTries.h"

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uSessionHelpers.h"

namespace qv {

namespace {

// `set` is joined into the SQL as text, so callers pass fixed literals; the row's value is bound.
void RunUserUpdate(TConnection* c, TGeneralFunctions& g, const std::string& set, const TUserColumnFilter& row) {
  TXDS u("loginupdate", c, &g);
  u.SetSqlText("update qvusers set " + set + " where " + row.sql);
  u.AssignParams({row.param});
  u.execsql();
}

}  // namespace

int LoginTries(const std::string& tries) { return IntegerTextOr(Trim(tries), 0); }

bool CountFailedTry(TConnection* connection, TGeneralFunctions& gf, const TUserColumnFilter& row,
                    const std::string& tries, bool admin) {
  const int counter = LoginTries(tries);
  // Null plus one stays null in SQL, so an empty counter is set to 1 outright.
  if (!admin && gf.pwdmaxlogintry > 0)
    RunUserUpdate(connection, gf, Trim(tries).empty() ? "logintry = 1" : "logintry = logintry + 1", row);
  // With a maximum of 3, a counter read as 2 gives false, 3 gives true.
  return gf.pwdmaxlogintry > 0 && counter + 1 > gf.pwdmaxlogintry;
}

bool TriesLocked(const TGeneralFunctions& gf, const std::string& tries) {
  return gf.pwdmaxlogintry > 0 && LoginTries(tries) > gf.pwdmaxlogintry;
}

void ResetTries(TConnection* connection, TGeneralFunctions& gf, const TUserColumnFilter& row,
                const std::string& tries) {
  // A counter at 0 or empty costs no statement.
  if (LoginTries(tries) > 0) RunUserUpdate(connection, gf, "logintry = 0", row);
}

}  // namespace qv
