// The SQL texts of a parameter's choice list: its choice query split from its
// order clause, the probe for its first column and the search over that
// column, with the client's search text as a strictly quoted literal. Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A choice query without its order clause, and that clause lower-cased
// outside quotes ("" when the query has none at its outermost level).
struct TChoiceQuery {
  std::string Body;
  std::string Order;
};
TChoiceQuery SplitChoiceOrder(const std::string& sql);
// "select * from (<body>) qvpiview where 1=2": no rows, the query's columns.
std::string ChoiceProbeSql(const std::string& body);
// The rows of the query whose column `column` contains `search` in any
// letter case, in the query's order; `search` becomes an SQL literal of dbType.
std::string ChoiceSearchSql(const TChoiceQuery& query, const std::string& column,
                            const std::string& search, std::string_view dbType);

}  // namespace qv
