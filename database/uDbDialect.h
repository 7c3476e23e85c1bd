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

// Writes gf.dbase, SQLLower, SqlNull, forupdate, DbDateString and
// MsSql_Unicode_Char for the normalised engine.
void SetDialectStrings(TGeneralFunctions& gf, std::string_view dbType, bool msSqlUnicode);

// The query answering the server's current date-time as one column.
std::string ServerDateSql(std::string_view dbType);

// `sql` wrapped for page `pageno` (from 1) of `pagesize` rows, or with
// findCount for the one-row count "recno". Engines without paging answer sql
// unchanged. MS SQL raises QvException "Order by clause is must for SQL
// pagination. Please check the defined SQL" without an "order by".
std::string PagedSql(std::string_view dbType, const std::string& sql, bool findCount,
                     int32_t pageno, int pagesize);

// "n" digits of value, left-padded with zeros.
std::string ZeroPadded(int64_t value, int digits);

}  // namespace qv
