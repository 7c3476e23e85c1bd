#include "database/uUserNames.h"

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

// True when the users table holds two or more users whose names are `name`
// in some letter case.
bool HasCaseTwins(TConnection* connection, TGeneralFunctions& gf, const std::string& name) {
  // The function of the engine that holds the table.
  const std::string lower = LowerFunction(connection ? connection->DbType : gf.dbase);
  TXDS q("usercasetwins", connection, &gf);
  q.SetSqlText("select count(*) from qvusers where " + lower + "(username) = :n");
  q.AssignParams({{"n", qv::sql::ParamType::Text, LowerCase(name)}});
  q.open();
  return !q.isempty() && q.Fields(0).AsInteger() > 1;
}

}  // namespace

bool SameUserName(TConnection* connection, TGeneralFunctions& gf, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // The table's own comparison decides: the column's collation, not the
  // connection's, applies to "username = :a".
  TXDS q("sameuser", connection, &gf);
  q.SetSqlText("select count(*) from qvusers where username = :a and username = :b");
  q.AssignParams({{"a", qv::sql::ParamType::Text, a}, {"b", qv::sql::ParamType::Text, b}});
  q.open();
  return !q.isempty() && q.Fields(0).AsString() != "0";
}

bool NamesUser(TConnection* connection, TGeneralFunctions& gf, const std::string& held, const std::string& user) {
  if (held.empty() || user.empty()) return false;
  if (held == user) return true;
  // Names that differ beyond letter case are never asked about, so that a
  // list of names costs a query only for a pair alike but for case.
  if (!SameText(held, user)) return false;
  return SameUserName(connection, gf, held, user) || !HasCaseTwins(connection, gf, user);
}

bool IsAdministrator(TConnection* connection, TGeneralFunctions& gf, const std::string& name) {
  return SameText(name, "admin") && SameUserName(connection, gf, name, "admin");
}

TUserColumnFilter UserColumnFilter(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                                   const std::string& param, const std::string& user) {
  if (HasCaseTwins(connection, gf, user))
    return {column + " = :" + param, {param, qv::sql::ParamType::Text, user}};
  return {gf.SQLLower + "(" + column + ") = :" + param, {param, qv::sql::ParamType::Text, LowerCase(user)}};
}

}  // namespace qv
