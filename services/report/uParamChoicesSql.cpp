#include "services/report/uParamChoicesSql.h"

#include "database/uDbDialect.h"
#include "services/report/uListViewSql.h"

namespace qv {

TChoiceQuery SplitChoiceOrder(const std::string& sql) {
  // Lower-casing outside quotes keeps every position, so the clause found in
  // the lowered text is cut at the same place of the original.
  const std::string lowered = LowerSqlOutsideQuotes(sql);
  const size_t at = FindTopLevelPhrase(lowered, "order by");
  if (at == std::string::npos) return {sql, ""};
  return {sql.substr(0, at), lowered.substr(at)};
}

std::string ChoiceProbeSql(const std::string& body) {
  return "select * from (" + body + ") qvpiview where 1=2";
}

std::string ChoiceSearchSql(const TChoiceQuery& query, const std::string& column,
                            const std::string& search, std::string_view dbType) {
  return "select * from (" + query.Body + ") qvpiview where lower(" + column + ") like lower(" +
         QuotedSqlText(dbType, "%" + search + "%") + ")" + query.Order;
}

}  // namespace qv
