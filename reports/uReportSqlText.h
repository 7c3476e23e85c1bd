// SQL text rules of the report engine: request values put into "{name}"
// placeholders as data, the names of temporary selection tables, and the
// existence test of such a table. Free functions; safe across threads except
// TableExists, which uses the caller's manager.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class TDBManager;

// True when position `pos` of `sql` lies inside a single-quoted literal.
bool InsideQuotedLiteral(std::string_view sql, size_t pos);
// The text that replaces placeholder `name` for a value that came with the
// request: inside a quoted literal its quotes doubled (and, on MySQL and
// MariaDB, its backslashes); outside one it must be a number or a comma list
// of numbers, else raises QvException naming the parameter.
std::string SqlPlaceholderValue(std::string_view dbType, std::string_view name,
                                std::string_view value, bool quoted);
// True for a table name that can go into SQL unquoted: letters, digits, "_",
// "$", "#" and schema points, not starting with a digit or point.
bool IsPlainSqlName(std::string_view name);
// True when `table` can be queried on dbm's current connection; a failure
// leaves an open PostgreSQL transaction usable.
bool TableExists(TDBManager& dbm, const std::string& table);

}  // namespace qv
