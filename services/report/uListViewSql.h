// The SQL of a list view rewritten for the client's one filter entry and one
// sort column, and the places of a list-view definition that hold that SQL
// and its columns. The worker's ApplyListFilterAndSort reads the definition,
// rewrites its SQL here and registers the filter values for binding: the
// client's values reach the SQL only as :qvp_searchval1 and :qvp_searchval2,
// the client's sort column only as a checked whole number or a definition
// column. Free functions; safe across threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "database/uSqlClauses.h"

namespace qv {

// One list column of a definition (a "querycol" element).
struct TListColumn {
  std::string Node;     // the element name: the column as the SQL names it
  std::string Name;     // a2
  std::string Heading;  // a3
  std::string Type;     // a4: "c", "n" or "d"
};

// The six filter and sort members of a list request.
struct TListFilterSort {
  std::string fcolnm, fcolval1, fcolval2, fcolopr, scol, sorder;
};

// The rewritten SQL and the filter values to register for binding.
struct TListSqlRewrite {
  std::string Sql;
  bool HasFilter = false;  // fcolnm was given: register the two values
  std::string SearchVal1, SearchVal2;
  std::string VarType;  // first letter of the filter column's type
};

using TTraceLine = std::function<void(const std::string&)>;

// The refusal of a filter whose operator word the rewriting does not know
// (the report's and the list's words differ), naming it and its column.
std::string UnknownFilterOperatorMessage(std::string_view opr, std::string_view column);

// `column` read as its text, for a like comparison of a number or date
// column (lower() of a number fails on PostgreSQL).
std::string ColumnAsText(std::string_view column, std::string_view dbType);

// The list SQL rewritten: lower-cased outside quotes, its order clause taken
// off, the filter condition added, and the sort (or the old order clause)
// appended after two blanks, the text read as `reading` says; its DbType is
// the project's engine ("ms sql" sorts by a column name, the others by
// position). Raises QvException for a sort
// column that is not a whole number, a filter column that is no list column,
// a filter without an operator or with one that is none of the list's words
// or signs, a value a number or date column cannot take (but a like
// operator's text) and, on MS SQL, a sort position that names no list
// column.
TListSqlRewrite RewriteListSql(std::string_view sql, const std::vector<TListColumn>& columns,
                               const TListFilterSort& request, const TSqlReading& reading,
                               const TTraceLine& trace);

// The text of "a2" of the last "sql" node whose "a4" is "reportsql" (any
// case); empty when none.
std::string ListSqlText(const std::vector<pugi::xml_node>& sqlNodes);
// Writes `sql` into "a2" of every such node (adding "a2" where missing).
void SetListSqlText(const std::vector<pugi::xml_node>& sqlNodes, const std::string& sql);
// The "querycol" children of the definition's root, in document order.
std::vector<TListColumn> ListColumns(const pugi::xml_node& root);

}  // namespace qv
