#include "database/uUserNames.h"

#include "database/uXDS.h"

namespace qv {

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

}  // namespace qv
