#include "services/report/uListViewSql.h"

#include "database/uSqlClauses.h"

#include <algorithm>
#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Start of the word that ends at `last`: back to the nearest blank or comma.
size_t WordStartBefore(std::string_view sql, size_t last) {
  size_t start = last + 1;
  while (start > 0 && !IsBlank(sql[start - 1]) && sql[start - 1] != ',') --start;
  return start;
}

// The filter column as the SQL writes it: its qualifier, or the expression
// that the SQL names with it ("amt as amount" filters on amt).
std::string QualifiedColumn(std::string_view sql, const std::string& col) {
  size_t pos = sql.find("." + col + ",");
  if (pos != std::string_view::npos) ++pos;
  else if ((pos = sql.find(col + ",")) == std::string_view::npos &&
           (pos = sql.find(col + " ")) == std::string_view::npos &&
           (pos = sql.find(col)) == std::string_view::npos)
    return col;
  if (pos > 1 && sql[pos - 1] == '.') {
    const size_t start = WordStartBefore(sql, pos - 2);
    return std::string(sql.substr(start, pos - 1 - start)) + "." + col;
  }
  if (pos >= 5 && Trim(sql.substr(pos - 3, 2)) == "as") {
    const size_t start = WordStartBefore(sql, pos - 5);
    return std::string(sql.substr(start, pos - 4 - start));
  }
  return col;
}

// The sort column written with its qualifier when the SQL qualifies it.
std::string QualifiedSortColumn(std::string_view sql, const std::string& col) {
  size_t pos = sql.find(col + ",");
  if (pos == std::string_view::npos) pos = sql.find(col + " ");
  if (pos == std::string_view::npos) pos = sql.find(col);
  if (pos == std::string_view::npos || pos < 2 || sql[pos - 1] != '.') return col;
  const size_t start = WordStartBefore(sql, pos - 2);
  return std::string(sql.substr(start, pos - 1 - start)) + "." + col;
}

// The value as the condition compares it; a number or date column's value
// must read as one (a like operator's is text to find), else the filter is
// refused naming it: a stand-in value would let every row pass.
std::string CheckedValue(const std::string& value, const std::string& type, bool like, const std::string& column) {
  if (type == "c") return LowerCase(value);
  if (like) return value;
  if (type == "n") {
    double number = 0;
    if (!TryTextToFloat(value, number))
      throw QvException("The filter value " + value + " of " + column + " is not a number");
  } else if (type == "d") {
    TDateTime date = 0;
    if (!TryStrToDateTime(value, TFormatSettings(), &date))
      throw QvException("The filter value " + value + " of " + column + " is not a date");
  }
  return value;
}

// A value the condition does not compare, as it is registered.
std::string UnusedValue(const std::string& value, const std::string& type) {
  double number = 0;
  TDateTime date = 0;
  if (type == "c") return LowerCase(value);
  if (type == "n") return TryTextToFloat(value, number) ? value : "-9999999999";
  if (type == "d") return TryStrToDateTime(value, TFormatSettings(), &date) ? value : "01/01/1900";
  return value;
}

bool IsComparisonSign(std::string_view opr) {
  return opr == "=" || opr == "<>" || opr == "<" || opr == "<=" || opr == ">" || opr == ">=";
}

bool IsLikeOperator(const std::string& opr) {
  return opr == "contains" || opr == "not contains" || opr == "start with" || opr == "end with";
}

bool IsListOperator(const std::string& opr) {
  return IsLikeOperator(opr) || IsComparisonSign(opr) || opr == "between" || opr == "lessthan" ||
         opr == "lessthan equal" || opr == "greaterthan" || opr == "greaterthan equal";
}

// The condition of operator `opr`; adjusts the first value for the like
// operators. Empty for an operator outside the table.
std::string FilterCondition(const std::string& opr, const std::string& col, const std::string& type,
                            std::string_view dbType, std::string& first) {
  // A like operator compares text: a number or date column is read as its
  // text (its pattern cannot bind as a number either).
  const std::string text = (type != "n" && type != "d") || !IsLikeOperator(opr) ? col : ColumnAsText(col, dbType);
  const std::string lowered = "lower(" + text + ")";
  // The operator places the wildcards: the value is text to find as typed.
  if (IsLikeOperator(opr)) first = LikeLiteralText(dbType, LowerCase(first));
  if (opr == "contains" || opr == "not contains") {
    first = "%" + first + "%";
    return lowered + (opr == "contains" ? " like" : " not like") + " :qvp_searchval1";
  }
  if (opr == "start with") {
    first += "%";
    return lowered + " like :qvp_searchval1";
  }
  if (opr == "end with") {
    first = "%" + first;
    return lowered + " like :qvp_searchval1";
  }
  // Only text columns are lower-cased: lower() of a number or date fails on
  // PostgreSQL and changes the comparison elsewhere.
  const std::string compared = type == "c" ? lowered : col;
  if (opr == "between") return compared + " between :qvp_searchval1 and :qvp_searchval2";
  std::string sign = opr;
  if (opr == "lessthan") sign = "<";
  else if (opr == "lessthan equal") sign = "<=";
  else if (opr == "greaterthan") sign = ">";
  else if (opr == "greaterthan equal") sign = ">=";
  else if (!IsComparisonSign(opr)) return "";
  return compared + " " + sign + " :qvp_searchval1";
}

const TListColumn* FilterColumnOf(const std::vector<TListColumn>& columns, const std::string& name) {
  for (const TListColumn& c : columns)
    if (c.Heading == name || c.Name == name) return &c;
  return nullptr;
}

}  // namespace

std::string UnknownFilterOperatorMessage(std::string_view opr, std::string_view column) {
  return "The filter operator " + std::string(opr) + " of " + std::string(column) + " is not known";
}

std::string ColumnAsText(std::string_view column, std::string_view dbType) {
  return "cast(" + std::string(column) + (IsMySqlFamily(dbType) ? " as char)" : " as varchar(50))");
}

TListSqlRewrite RewriteListSql(std::string_view originalSql, const std::vector<TListColumn>& columns,
                               const TListFilterSort& request, const TSqlReading& reading,
                               const TTraceLine& trace) {
  const std::string_view dbType = reading.DbType;
  TListSqlRewrite result;
  std::string sql = LowerSqlOutsideQuotes(originalSql, reading);

  std::string orderClause;
  const size_t orderAt = FindTopLevelPhrase(sql, "order by", 0, reading);
  if (orderAt != std::string::npos) {
    orderClause = sql.substr(orderAt);
    sql.erase(orderAt);
  }

  if (!request.fcolnm.empty()) {
    const TListColumn* column = FilterColumnOf(columns, request.fcolnm);
    if (!column)
      throw QvException("The filter column " + request.fcolnm + " is not a column of this list view");
    // A filter the list cannot apply is refused, not dropped for every row.
    if (request.fcolopr.empty()) throw QvException("The filter on " + request.fcolnm + " has no operator");
    if (!IsListOperator(request.fcolopr))
      throw QvException(UnknownFilterOperatorMessage(request.fcolopr, request.fcolnm));
    std::string col = LowerCase(column->Node);
    const std::string type = LowerCase(column->Type);
    std::string first = request.fcolval1, second = request.fcolval2;
    if (col == "wkstatus") {
      col = "app_desc";
      first = std::to_string(TGeneralFunctions::GetWFInt(first));
      second = std::to_string(TGeneralFunctions::GetWFInt(second));
    }
    trace("Sql field name :" + col);
    const std::string name = col;
    col = QualifiedColumn(sql, col);
    const bool like = IsLikeOperator(request.fcolopr);
    first = CheckedValue(first, type, like, request.fcolnm);
    // A second value counts only for "between"; unused, it keeps its
    // stand-in.
    second = request.fcolopr == "between" ? CheckedValue(second, type, like, request.fcolnm) : UnusedValue(second, type);
    const std::string checkedFirst = first;
    const std::string condition = FilterCondition(request.fcolopr, col, type, dbType, first);
    result.HasFilter = true;
    result.SearchVal1 = first;
    result.SearchVal2 = second;
    result.VarType = type.empty() || IsLikeOperator(request.fcolopr) ? "c" : type.substr(0, 1);
    if (!condition.empty() && SelectBranchCount(sql, reading) < 2) {
      sql = AddWhereCondition(sql, condition, reading);
    } else if (!condition.empty()) {
      // Each select of a compound list filters its own column at the filter
      // column's place; one filtered select alone would list the others'
      // rows unfiltered.
      std::string filtered = AddItemConditionToEveryBranch(
          sql, name,
          [&](const std::string& item) {
            std::string value = checkedFirst;
            return FilterCondition(request.fcolopr, item, type, dbType, value);
          },
          reading);
      sql = filtered.empty() ? AddConditionToEveryBranch(sql, condition, reading) : filtered;
    }
  }

  std::string sortColumn;
  if (!request.scol.empty()) {
    int position = 0;
    if (!TryTextToInt(request.scol, position))
      throw QvException(NotAnIntegerMessage(request.scol));
    if (dbType == "ms sql") {
      // The client counts its row-number column first.
      const int index = position - 1;
      if (index < 1 || index > static_cast<int>(columns.size()))
        throw QvException("The sort column " + request.scol + " is not a column of this list view");
      const std::string name = LowerCase(columns[static_cast<size_t>(index - 1)].Name);
      trace("Sql field name :" + name);
      sortColumn = QualifiedSortColumn(sql, name);
    } else {
      sortColumn = std::to_string(position);  // the number read, never the text as sent
    }
  }
  std::string order = orderClause;
  if (!sortColumn.empty()) {
    const bool direction = request.sorder == "asc" || request.sorder == "desc";
    order = " order by " + sortColumn + "  " + (direction ? request.sorder : std::string());
  }
  sql += "  " + order;
  trace("Changed sql after filter and sort condition inserted : " + sql);
  result.Sql = sql;
  return result;
}

std::string ListSqlText(const std::vector<pugi::xml_node>& sqlNodes) {
  std::string text;
  for (const pugi::xml_node& node : sqlNodes) {
    if (LowerCase(node.child_value("a4")) != "reportsql") continue;
    const pugi::xml_node a2 = node.child("a2");
    if (a2.child("l0")) {
      text.clear();
      for (pugi::xml_node line : a2.children()) {
        if (line.type() != pugi::node_element) continue;
        text += line.text().get();
        text += "\r\n";
      }
    } else {
      text = a2.text().get();
    }
  }
  return text;
}

void SetListSqlText(const std::vector<pugi::xml_node>& sqlNodes, const std::string& sql) {
  for (pugi::xml_node node : sqlNodes) {
    if (LowerCase(node.child_value("a4")) != "reportsql") continue;
    pugi::xml_node a2 = node.child("a2");
    if (!a2) a2 = node.append_child("a2");
    while (a2.first_child()) a2.remove_child(a2.first_child());
    a2.text().set(sql.c_str());
  }
}

std::vector<TListColumn> ListColumns(const pugi::xml_node& root) {
  std::vector<TListColumn> columns;
  for (pugi::xml_node node : root.children()) {
    if (node.type() != pugi::node_element || std::string_view(node.attribute("cat").value()) != "querycol")
      continue;
    columns.push_back({node.name(), node.child_value("a2"), node.child_value("a3"), node.child_value("a4")});
  }
  return columns;
}

}  // namespace qv
