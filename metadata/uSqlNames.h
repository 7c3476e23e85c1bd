// Checks for the names and numbers that the provider pastes into SQL text
// because a statement cannot bind them (table names, unquoted record ids),
// and the text form of a record id. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// True for a table name: a letter or "_" followed by letters, digits, "_" or
// "$", optionally behind a schema name of the same kind and a point.
bool IsSqlTableName(std::string_view name);
// True for a column name (or any other one-part name: a schema, a form id):
// the rule of IsSqlTableName without the schema part.
bool IsSqlColumnName(std::string_view name);
// True for a plain decimal number: an optional sign, digits, an optional
// point with digits.
bool IsDecimalNumberText(std::string_view text);
// A record id as decimal text without exponent or thousands separator.
std::string RecordIdText(double value);

}  // namespace qv
