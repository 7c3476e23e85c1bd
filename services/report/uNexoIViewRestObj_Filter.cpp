// The client's filter and sort over a report: the report SQL becomes the
// derived table "ft", the conditions a where clause with bound parameters.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uListViewSql.h"
#include "services/report/uNexoIViewRestObj.h"

namespace qv {
namespace {

bool ReadsAsNumber(const std::string& v) {
  double number = 0;
  return TryTextToFloat(v, number);
}

bool ReadsAsDate(const std::string& v) {
  TDateTime date = 0;
  return TryStrToDateTime(v, TFormatSettings(), &date);
}

// The items of filter member `member` (its text `text`) for `entries`
// filter entries, as the client's list sends them: one entry takes the whole
// text, so that its value may hold a comma; several take the
// comma-separated items in order, and a text of more items than entries
// cannot be told apart and is refused.
std::vector<std::string> FilterItems(const std::string& text, size_t entries, const char* member) {
  if (entries <= 1) return {text};
  std::vector<std::string> items = SplitAt(text, ',');
  if (items.size() > entries)
    throw QvException("The filter's " + std::string(member) + " \"" + text + "\" holds more items than the filter has "
                      "columns: a value of several filters cannot hold a comma");
  items.resize(entries);
  return items;
}

bool IsReportLikeOperator(const std::string& op) {
  return op == "containing" || op == "not containing" || op == "starts with" || op == "ends with";
}

std::string SqlText(pugi::xml_node sqlNode) {
  pugi::xml_node a2 = sqlNode.child("a2");
  if (a2.child("l0")) {
    std::string text;
    for (pugi::xml_node l : a2.children())
      if (l.type() == pugi::node_element) text += std::string(l.text().get()) + "\r\n";
    return text;
  }
  return a2.text().get();
}

}  // namespace

void TNexoIViewObj::ApplyFilterAndSort(TDunmereQuery& query, const std::string& fcolnm,
                                       const std::string& fcolval1, const std::string& fcolval2,
                                       const std::string& fcolopr, const std::string& scol,
                                       const std::string& sorder) {
  std::string sql;
  for (const TNodeRecord& rec : query.XSQLs) {
    if (LowerCase(rec.TNode.child("a4").text().get()) == "reportsql") sql = SqlText(rec.TNode);
  }
  if (!query.XSQLs.empty()) query.XSQL = query.XSQLs.back().TNode;
  Trace("Original SQL : " + sql);
  std::string definitionOrder;
  // The statement's own order clause, not one of a sub-select.
  const std::string dbType = connection ? connection->DbType : std::string();
  if (size_t at = FindTopLevelPhrase(LowerSqlOutsideQuotes(sql, dbType), "order by", 0, dbType);
      at != std::string::npos) {
    definitionOrder = sql.substr(at);
    sql.erase(at);
  }
  std::vector<pugi::xml_node> cols;
  for (pugi::xml_node c : query.xml->document_element().children())
    if (std::string(c.attribute("cat").value()) == "querycol") cols.push_back(c);

  std::string where;
  if (!fcolnm.empty()) {
    std::vector<std::string> names;
    for (int n = 1;; ++n) {
      std::string column = TGeneralFunctions::GetNthString(fcolnm, n);
      if (column.empty()) break;
      names.push_back(std::move(column));
    }
    const std::vector<std::string> firsts = FilterItems(fcolval1, names.size(), "fcolval1");
    const std::vector<std::string> seconds = FilterItems(fcolval2, names.size(), "fcolval2");
    const std::vector<std::string> ops = FilterItems(fcolopr, names.size(), "fcolopr");
    for (int n = 1; n <= static_cast<int>(names.size()); ++n) {
      const std::string& column = names[n - 1];
      std::string first = firsts[n - 1];
      std::string second = seconds[n - 1];
      const std::string& op = ops[n - 1];
      std::string sqlColumn;
      char type = 'c';
      for (pugi::xml_node c : cols) {
        if (column == c.child("a3").text().get() || column == c.child("a2").text().get()) {
          sqlColumn = LowerCase(c.name());
          const std::string t = LowerCase(c.child("a4").text().get());
          type = VarTypeLetter(t);
          break;
        }
      }
      // A filter the report cannot apply is refused: answering every row
      // would pass for the filtered ones.
      if (sqlColumn.empty()) throw QvException("The filter column " + column + " is not a column of this report");
      Trace("Sql field name :" + sqlColumn);
      if (op.empty()) throw QvException("The filter on " + column + " has no operator");
      // A value its column cannot take would compare as a stand-in that
      // every row passes: the filter is refused, naming it. A like operator
      // finds text, and a second value counts only for "between".
      if (!IsReportLikeOperator(op)) {
        for (const std::string* value : {&first, &second}) {
          if (value == &second && op != "between") continue;
          if (type == 'n' && !ReadsAsNumber(*value))
            throw QvException("The filter value " + *value + " of " + column + " is not a number");
          if (type == 'd' && !ReadsAsDate(*value))
            throw QvException("The filter value " + *value + " of " + column + " is not a date");
        }
      }
      if (type == 'n') {
        if (!ReadsAsNumber(second)) second = "-9999999999";
      } else if (type == 'd') {
        if (!ReadsAsDate(second)) second = "01/01/1900";
      }
      const std::string p1 = ":qvp_searchval" + std::to_string(2 * n - 1);
      const std::string p2 = ":qvp_searchval" + std::to_string(2 * n);
      std::string condition;
      // The like operators place the wildcards: the value is text to find
      // as typed.
      if (IsReportLikeOperator(op)) first = LikeLiteralText(connection ? connection->DbType : std::string(), first);
      if (op == "containing") {
        first = "%" + first + "%";
        condition = sqlColumn + " like " + p1;
      } else if (op == "not containing") {
        first = "%" + first + "%";
        condition = sqlColumn + " not like " + p1;
      } else if (op == "starts with") {
        first += "%";
        condition = sqlColumn + " like " + p1;
      } else if (op == "ends with") {
        first = "%" + first;
        condition = sqlColumn + " like " + p1;
      } else if (op == "less than") {
        condition = sqlColumn + " " + " < " + p1;
      } else if (op == "less than or equal to") {
        condition = sqlColumn + " " + " <= " + p1;
      } else if (op == "greater than") {
        condition = sqlColumn + " " + " > " + p1;
      } else if (op == "greater than or equal to") {
        condition = sqlColumn + " " + " >= " + p1;
      } else if (op == "equal to") {
        condition = sqlColumn + " " + " = " + p1;
      } else if (op == "not equal to") {
        condition = sqlColumn + " " + " <> " + p1;
      } else if (op == "between") {
        // Numbers and dates compare as such, both bounds bound: lower() of a
        // number fails on PostgreSQL.
        condition = sqlColumn + " between " + p1 + " and " + p2;
      } else if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
        condition = sqlColumn + " " + op + p1;
      } else {
        throw QvException(UnknownFilterOperatorMessage(op, column));
      }
      for (const auto& [param, value] : {std::pair{p1.substr(1), first}, std::pair{p2.substr(1), second}}) {
        if (query.ParentParser) query.ParentParser->RegisterOutsideVar(param, type, value);
        query.RegisterRequestVar(param, type, value);
      }
      if (!condition.empty()) where += (where.empty() ? " where " : " and ") + condition;
    }
  }

  std::string sortColumn;
  const bool msSqlSort = connection && connection->DbType == "ms sql";
  if (!scol.empty()) {
    // Digits only: the position goes into the statement as it is.
    const std::string t = Trim(scol);
    int position = 0;
    if (t.find_first_not_of("0123456789") != std::string::npos || !TryTextToInt(t, position))
      throw QvException(NotAnIntegerMessage(scol));
    sortColumn = t;
    if (msSqlSort) {
      const int wanted = position - 1;
      std::string name;
      int count = 0;
      for (pugi::xml_node c : cols)
        if (++count == wanted) name = LowerCase(c.child("a2").text().get());
      Trace("Sql field name :" + name);
      size_t at = std::string::npos;
      for (const std::string& probe : {name + ",", name + " ", name})
        if (at == std::string::npos && !name.empty()) at = sql.find(probe);
      sortColumn = name;
      if (at != std::string::npos && at > 0 && sql[at - 1] == '.') {
        size_t start = at - 1;
        while (start > 0 && sql[start - 1] != ' ' && sql[start - 1] != ',') --start;
        sortColumn = sql.substr(start, at - start) + name;
      }
    }
  }
  const std::string direction = sorder == "asc" || sorder == "desc" ? sorder : "";
  // MySQL and MariaDB drop an order inside a derived table: the requested
  // sort goes after the filter, where every engine keeps it.
  const bool sortOutside = !sortColumn.empty() && !msSqlSort;
  const std::string order =
      sortColumn.empty() ? definitionOrder : sortOutside ? "" : " order by " + sortColumn + "  " + direction;
  std::string rewritten = "select * from (" + sql + "  " + order + ") ft " + where;
  if (sortOutside) rewritten += " order by " + sortColumn + "  " + direction;
  Trace("Changed sql after filter and sort condition inserted : " + rewritten);
  query.filtered_sql = true;
  query.filtered_sqltext = rewritten;
}

}  // namespace qv
