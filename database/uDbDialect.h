// The SQL dialect texts of the engines: the engine name's normal form, the
// dialect strings written into gf at connect, the server-date query, the
// paging wrappers and savepoint statements. Free functions; safe across threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sql/SqlTypes.h"

namespace qv {

class TGeneralFunctions;

// The engine name in lower case with "postgresql" (and "postgres") as
// "postgre"; "mariadb" stays its own name. Unknown names are only lower-cased.
std::string NormaliseDbType(std::string_view stored);
// The client library of a normalised engine: PostgreSQL and MySQL/MariaDB
// natively, every other engine through ODBC.
qv::sql::Engine EngineOfDbType(std::string_view dbType);
// True for "mysql" and "mariadb".
bool IsMySqlFamily(std::string_view dbType);
// True where schema statements are part of the open transaction and go
// back with it ("postgre", "ms sql"); elsewhere each one commits at once.
bool DdlIsTransactional(std::string_view dbType);

// The engine's function that lower-cases a text: "lcase" on "access",
// "lower" elsewhere.
std::string LowerFunction(std::string_view dbType);

// `expression` (a text) as the engine compares bytes: on "mysql"/"mariadb",
// whose collations take letter case, accents and trailing blanks as equal,
// cast to binary, so that "= :p" holds only for the same text; unchanged
// elsewhere.
std::string ExactTextSql(std::string_view dbType, const std::string& expression);

// The engine's digest of one stored part, the column (a text or blob)
// `column`: md5 on "postgre", "mysql" and "mariadb"; "" on the engines
// where none is read. A definition's parts read with their digests can be
// checked later by their digests alone.
std::string PartDigestSql(std::string_view dbType, const std::string& column);
// Adds one part's digest to a list of them, in the parts' order: two lists
// are equal only when their parts are as many and each is the same.
inline void AddPartDigest(std::string& digests, std::string_view digest) { digests.append(digest).push_back('\n'); }

// Writes gf.dbase, SQLLower, SqlNull, forupdate, DbDateString, nullcds and
// MsSql_Unicode_Char for the normalised engine.
void SetDialectStrings(TGeneralFunctions& gf, std::string_view dbType, bool msSqlUnicode);

// `text` as one SQL string literal of the engine: in single quotes, quotes
// doubled, and on "mysql"/"mariadb" backslashes doubled too (their default
// mode reads "\" as an escape). For texts that cannot be bound.
std::string QuotedSqlText(std::string_view dbType, std::string_view text);

// A LIKE pattern of a search, `pattern` with "%" and "_" as wildcards, for
// the engine: where LIKE reads "\" as its escape ("postgre", "mysql",
// "mariadb"), a backslash escapes the next character and one left at the
// end, which would escape nothing, stands for itself (it is doubled).
std::string LikePatternText(std::string_view dbType, std::string pattern);
// `text` as a part of a LIKE pattern that matches it as written: where LIKE
// reads "\" as its escape ("postgre", "mysql", "mariadb"), every "\", "%"
// and "_" gets a "\" before it. Other engines get `text` unchanged.
std::string LikeLiteralText(std::string_view dbType, std::string_view text);

// `select` with the engine's row-lock clause `forupdate` (gf.forupdate): at
// the end, or on "ms sql" (a table hint) in front of the first " where " (at
// the end when there is none); "" on "access", which takes no lock.
std::string RowLockSql(std::string_view dbType, std::string_view forupdate,
                       const std::string& select);

// The statements of a savepoint `name` inside an open transaction, for
// "set", "release" and "rollback": "SAVE TRANSACTION" and "ROLLBACK
// TRANSACTION" on "ms sql", no release on "ms sql" and "oracle" (""), and
// nothing at all on "access", which has no savepoints.
enum class TSavepointStep { Set, Release, Rollback };
std::string SavepointSql(std::string_view dbType, TSavepointStep step, const std::string& name);

// True when `text` is one or more string literals of the engine (as
// QuotedSqlText writes them) separated by commas and blanks, and nothing else:
// such a list can go into SQL text as it is.
bool IsQuotedSqlList(std::string_view dbType, std::string_view text);

// The engine's expression of the server's current date-time, and the query
// answering it as one column.
std::string ServerNowExpr(std::string_view dbType);
std::string ServerDateSql(std::string_view dbType);
// The engine's expression of the server's date-time `seconds` from now.
std::string ServerNowPlusSecondsExpr(std::string_view dbType, int seconds);

// The constraint or index name that an engine's error text names ("" when
// none): PostgreSQL's constraint "x", MySQL's CONSTRAINT `x` and for key 'x',
// MS SQL's constraint 'x' and unique index 'x', Oracle's constraint (S.X).
std::string ConstraintNameInError(std::string_view errorText);
// For an Oracle user error (ORA-20000 .. ORA-20999), the text after its
// number up to the next "ORA-", trimmed; "" otherwise.
std::string OracleUserErrorText(std::string_view errorText);

// `sql` wrapped for page `pageno` (from 1) of `pagesize` rows, or with
// findCount for the one-row count "recno". Engines without paging answer sql
// unchanged. MS SQL raises QvException "Order by clause is must for SQL
// pagination. Please check the defined SQL" without an "order by".
std::string PagedSql(std::string_view dbType, const std::string& sql, bool findCount,
                     int32_t pageno, int pagesize);

// The select `sql` cut to its first `rows` rows in the engine's own words;
// Access and MS SQL take it as a derived table.
std::string FirstRowsSql(std::string_view dbType, const std::string& sql, int rows);

// "n" digits of value, left-padded with zeros.
std::string ZeroPadded(int64_t value, int digits);

}  // namespace qv
