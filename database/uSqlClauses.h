// Clauses of a select statement found and rewritten as the statement's own
// grammar has them: words at its outermost level only (not in parentheses,
// string literals, quoted names or comments), read as the server that runs
// it reads them (TSqlReading). The services' list views and pick lists put
// their search conditions, and the record letter its condition, in here.
// Free functions; safe across threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv {

// How the server that runs a statement reads its text: in the string forms
// of the engine `DbType` names ("postgre": E'' escapes, $tag$ texts and
// nested comments; "mysql"/"mariadb": backslash escapes, "" literals, #
// comments and executable comments; any other, or "": '' literals and "",
// `` and [] names), with what the server's settings change of them. Made
// from an engine's name alone it holds the engine's defaults;
// ServerSqlReading (database/uServerSqlReading.h) asks the server.
struct TSqlReading {
  TSqlReading() = default;
  TSqlReading(std::string_view dbType);
  TSqlReading(const std::string& dbType) : TSqlReading(std::string_view(dbType)) {}
  TSqlReading(const char* dbType) : TSqlReading(std::string_view(dbType)) {}

  std::string DbType;
  // A backslash escapes the next character of a '' literal: on the MySQL
  // family unless sql_mode holds NO_BACKSLASH_ESCAPES, on PostgreSQL with
  // standard_conforming_strings off (an E'' literal always).
  bool BackslashEscapes = false;
  // MySQL family: "" quotes a name, not a text (sql_mode's ANSI_QUOTES).
  bool AnsiQuotes = false;
  // MySQL family: the server is MariaDB, which runs /*M! comments too.
  bool MariaDb = false;
  // The server's version, major * 10000 + minor * 100 + patch (101106); 0
  // when not known: an executable comment that names a version then does
  // not read with certainty.
  unsigned long ServerVersion = 0;
};

// `sql` lower-cased except inside string literals, quoted identifiers
// ("x", `x`, [x]) and comments, so that literals keep comparing as written.
std::string LowerSqlOutsideQuotes(std::string_view sql, const TSqlReading& reading = {});
// True when every literal, quoted name and comment of `sql` closes where the
// server closes it, and every executable comment ("/*!", MariaDB's "/*M!")
// is one whose running the reading knows, closed once: where not, the
// statement's clauses cannot be found with certainty. The text of one that
// runs is read as the statement's own.
bool ReadsWithCertainty(std::string_view sql, const TSqlReading& reading = {});
// True when `text` holds an odd number of single quotes: what follows it in
// SQL text stands inside a string literal.
bool OddQuotes(std::string_view text);
// Position of the first `phrase` (lower-case words parted by single blanks,
// matched over any white space) that stands as whole words at the outermost
// level of `sql` (not in parentheses, quotes or comments), at or after
// `from`; npos when none. Expects `sql` lower-cased outside quotes.
size_t FindTopLevelPhrase(std::string_view sql, std::string_view phrase, size_t from = 0,
                          const TSqlReading& reading = {});
// `sql` with `condition` added to its own WHERE clause (the old condition
// kept in parentheses), or with a new WHERE clause before its GROUP BY,
// HAVING, set operator or LIMIT; never after them, nor in a line comment.
// Keywords are found in any letter case.
std::string AddWhereCondition(std::string_view sql, std::string_view condition, const TSqlReading& reading = {});
// The number of selects `sql` joins at its outermost UNION, INTERSECT,
// EXCEPT or MINUS: 1 for a plain select.
size_t SelectBranchCount(std::string_view sql, const TSqlReading& reading = {});
// As AddWhereCondition, with the condition first ("condition and (old
// condition)"), in every select of a UNION, INTERSECT or EXCEPT, a select in
// parentheses too. Raises QvException when the statement does not read with
// certainty (ReadsWithCertainty).
std::string AddConditionToEveryBranch(std::string_view sql, std::string_view condition,
                                      const TSqlReading& reading = {});

// `sql` without the first item of its outermost select list that stands
// under the name `column` (letter case ignored): the column itself, a
// qualified one ("a1.column") or an expression with that alias; the item
// goes with one comma. Unchanged when no item is named so, or when it is
// the only item. A name inside a longer word or an expression never matches.
std::string RemoveSelectListItem(std::string_view sql, std::string_view column, const TSqlReading& reading = {});
// The expression of the first item of the outermost select list that stands
// under the name `column`, as RemoveSelectListItem finds it, without its
// alias ("a1.id recordid" and "a1.id as recordid" give "a1.id"; "a1.recordid"
// stays whole); "" when no item is named so.
std::string SelectListItemExpression(std::string_view sql, std::string_view column, const TSqlReading& reading = {});

// `sql` with condition(expression) first in the WHERE clause of each of its
// selects (every branch of a UNION, INTERSECT or EXCEPT, a select in
// parentheses too), where expression is that select's item, without its
// alias, at the place of the first select's item named `column` (as
// SelectListItemExpression finds it). "" when the first select has no item
// of that name, another select has no item at its place, or the statement
// does not read with certainty (ReadsWithCertainty).
std::string AddItemConditionToEveryBranch(std::string_view sql, std::string_view column,
                                          const std::function<std::string(const std::string&)>& condition,
                                          const TSqlReading& reading = {});

// True when `sql` is one select statement: it begins with the word select,
// reads with certainty and holds no ";" outside literals and comments but a
// trailing one.
bool IsSingleSelect(std::string_view sql, const TSqlReading& reading = {});

}  // namespace qv
