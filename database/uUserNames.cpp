#include "database/uUserNames.h"

#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

std::string DbTypeOf(TConnection* connection, const TGeneralFunctions& gf) {
  return connection ? connection->DbType : gf.dbase;
}

// The users table's condition that finds the candidates of `param`: its own
// comparison, or the lower-cased one.
std::string CandidatesCondition(TConnection* connection, const TGeneralFunctions& gf, bool anyCase,
                                const std::string& param) {
  if (!anyCase) return "username = :" + param;
  const std::string lower = LowerFunction(DbTypeOf(connection, gf));
  return lower + "(username) = " + lower + "(:" + param + ")";
}

// True when the users table holds two or more users whose names are `name`
// in some letter case. Both sides are lowered by the engine and compared
// byte by byte, so that the count is of letter case alone.
bool HasCaseTwins(TConnection* connection, TGeneralFunctions& gf, const std::string& name) {
  const std::string db = DbTypeOf(connection, gf);
  const std::string lower = LowerFunction(db);
  TXDS q("usercasetwins", connection, &gf);
  q.SetSqlText("select count(*) from qvusers where " + ExactTextSql(db, lower + "(username)") + " = " + lower +
               "(:n)");
  q.AssignParams({{"n", qv::sql::ParamType::Text, name}});
  q.open();
  return !q.isempty() && q.Fields(0).AsInteger() > 1;
}

// The index, among `names`, of the one the name names; npos when none.
size_t NamedAmong(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return names.size() == 1 ? 0 : std::string::npos;
}

// The engine and lower-case function a statement built with the call's
// settings is written for.
std::string StatementDbType(TConnection* connection, const TGeneralFunctions& gf) {
  return gf.dbase.empty() ? DbTypeOf(connection, gf) : gf.dbase;
}
std::string StatementLower(TConnection* connection, const TGeneralFunctions& gf) {
  return gf.SQLLower.empty() ? LowerFunction(StatementDbType(connection, gf)) : gf.SQLLower;
}

}  // namespace

std::optional<std::string> NamedUser(TConnection* connection, TGeneralFunctions& gf, const std::string& name,
                                     bool anyCase) {
  if (name.empty()) return std::nullopt;
  TXDS q("nameduser", connection, &gf);
  q.SetSqlText("select username from qvusers where " + CandidatesCondition(connection, gf, anyCase, "n"));
  q.AssignParams({{"n", qv::sql::ParamType::Text, name}});
  q.open();
  std::vector<std::string> names;
  for (q.first(); !q.eof(); q.next()) names.push_back(q.Fields(0).AsString());
  const size_t at = NamedAmong(names, name);
  if (at == std::string::npos) return std::nullopt;
  return names[at];
}

bool SeekNamedUser(TXDS& q, const std::string& name) {
  std::vector<std::string> names;
  for (q.first(); !q.eof(); q.next()) names.push_back(q.fieldbyname("username").AsString());
  const size_t at = name.empty() ? std::string::npos : NamedAmong(names, name);
  q.first();
  if (at == std::string::npos) return false;
  for (size_t i = 0; i < at; ++i) q.next();
  return true;
}

bool SameUserName(TConnection* connection, TGeneralFunctions& gf, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const std::optional<std::string> first = NamedUser(connection, gf, a);
  return first && first == NamedUser(connection, gf, b);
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
  const std::string db = StatementDbType(connection, gf);
  if (HasCaseTwins(connection, gf, user))
    return {ExactTextSql(db, column) + " = :" + param, {param, qv::sql::ParamType::Text, user}};
  const std::string lower = StatementLower(connection, gf);
  return {ExactTextSql(db, lower + "(" + column + ")") + " = " + lower + "(:" + param + ")",
          {param, qv::sql::ParamType::Text, user}};
}

TUserColumnFilter UserRowFilter(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                                const std::string& param, const std::string& stored) {
  return {ExactTextSql(StatementDbType(connection, gf), column) + " = :" + param,
          {param, qv::sql::ParamType::Text, stored}};
}

TUserColumnFilter NamedUserRow(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                               const std::string& param, const std::string& name) {
  // Naming nobody, the name is no row's very text: compared byte by byte it
  // finds none.
  return UserRowFilter(connection, gf, column, param, NamedUser(connection, gf, name).value_or(name));
}

bool UserNameTaken(TConnection* connection, TGeneralFunctions& gf, const std::string& name) {
  TXDS q("usernametaken", connection, &gf);
  q.SetSqlText("select count(*) from qvusers where " + CandidatesCondition(connection, gf, false, "n") + " or " +
               CandidatesCondition(connection, gf, true, "m"));
  q.AssignParams({{"n", qv::sql::ParamType::Text, name}, {"m", qv::sql::ParamType::Text, name}});
  q.open();
  return !q.isempty() && q.Fields(0).AsInteger() > 0;
}

}  // namespace qv
