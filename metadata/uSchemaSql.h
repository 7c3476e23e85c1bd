// The DDL texts of the provider's schema primitives and column rules in each
// engine's dialect ("oracle", "ms sql", "mysql", "mariadb", "postgre",
// "access"): column definitions of the platform's field types, table and
// column statements, constraints, NOT NULL rules and defaults. Names and
// texts are written as given (callers upper-case table names where the
// statement wants it). Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Column `name` as a statement writes it: bracketed on MS SQL and Access; a
// word the engine reserves quoted in its dialect (MySQL and MariaDB with
// backquotes, PostgreSQL lower-cased and Oracle upper-cased in double
// quotes, as unquoted names are folded), so that an existing column of that
// name can be changed; any other name as given.
std::string ColumnNameSql(std::string_view dbType, std::string_view name);

// The column definition of field type letter DType (N, C, D, T, I; any case):
// the column-name part, then the type text; with ToModify on PostgreSQL the
// "name type <type> USING name::<type>" form. msSqlUnicode is gf's
// MsSql_Unicode_Char ("N" selects the national types on MS SQL). Any other
// letter gives the column-name part alone.
std::string ColumnDefinition(std::string_view dbType, std::string_view msSqlUnicode,
                             std::string_view Fname, std::string_view DType, int Width, int Dec,
                             bool ToModify);
// The type text alone (with its leading blanks); "" for an unknown letter.
std::string ColumnTypeText(std::string_view dbType, std::string_view msSqlUnicode,
                           std::string_view DType, int Width, int Dec);

// The query that opens only when TABLE exists.
std::string TableProbeSql(std::string_view dbType, std::string_view TABLE);
// The query of the names of the connection's own tables that begin with
// `prefix` (lower-case letters; upper-cased on Oracle), one column; "" for an
// engine without a catalog to ask ("access").
std::string TableNamesSql(std::string_view dbType, std::string_view prefix);
// CREATE TABLE with the column list, or with the key column name + "id" alone
// when the list is empty.
std::string CreateTableSql(std::string_view dbType, std::string_view TABLE, std::string_view name,
                           std::string_view columns);
std::string DropTableSql(std::string_view TABLE);
std::string AddColumnSql(std::string_view dbType, std::string_view TABLE,
                         std::string_view definition);
std::string ModifyColumnSql(std::string_view dbType, std::string_view TABLE,
                            std::string_view definition);
std::string DropColumnSql(std::string_view dbType, std::string_view TABLE, std::string_view field);

std::string AddConstraintSql(std::string_view dbType, std::string_view TABLE,
                             std::string_view constraint);
// MySQL drops the primary key for a name starting with "P", else the foreign
// key of that name.
std::string DropConstraintSql(std::string_view dbType, std::string_view TABLE,
                              std::string_view name);
// The query of the columns of the table's primary key, in key order, with
// the key's name: columns "constraint_name" and "column_name"; the table
// name is bound as :tname, lower-cased, and asked by that exact name (as the
// tables are made: a lookup, not a scan). "" for an engine without a catalog
// to ask ("access"). MySQL and MariaDB name every primary key "PRIMARY".
std::string PrimaryKeyColumnsSql(std::string_view dbType);
// The query of a character column's width, one column "width"; the table and
// column names are bound as :tname and :cname, lower-cased, and asked by
// those exact names. "" for "access".
std::string ColumnWidthSql(std::string_view dbType);
// The query of the table's constraint names (MS SQL, Oracle); "" elsewhere.
// quotedLowerTable is the lower-cased name already quoted for SQL.
std::string ConstraintNameSql(std::string_view dbType, std::string_view sqlLower,
                              std::string_view quotedLowerTable);
// SET/DROP NOT NULL; "" on "access", which has no form.
std::string NotNullSql(std::string_view dbType, std::string_view table, std::string_view column,
                       std::string_view definition, bool nullable);
// SET/DROP DEFAULT (value written as given, empty for none); "" on "access".
// For MySQL and MariaDB `definition` already carries " NOT NULL " when the
// column may not hold nulls.
std::string DefaultSql(std::string_view dbType, std::string_view table, std::string_view column,
                       std::string_view definition, std::string_view value);
// The name of MS SQL's default constraint of a column.
std::string MsSqlDefaultName(std::string_view table, std::string_view column);

}  // namespace qv
