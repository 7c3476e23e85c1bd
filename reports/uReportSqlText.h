// SQL text rules of the report engine: request values put into "{name}"
// placeholders as data and the names of temporary selection tables. Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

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

}  // namespace qv
