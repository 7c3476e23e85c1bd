// The column lists of a form's transaction tables on each database engine:
// the primary table, the other DC tables, the blob tables of image fields
// and DCs, and the per-form attachment, change-history, trace and workflow
// tables. Each list is the text handed to the provider's CreateTable (or put
// into a "CreateTable" script line): "name type" items joined by commas.
// dbType is the connection's engine word ("ms sql", "oracle", "mysql" or
// "mariadb", "postgre", "access"); unicode is gf.MsSql_Unicode_Char == "N".
// Pure functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::string PrimaryTableColumns(std::string_view dbType, bool unicode, const std::string& TableName);
std::string DCTableColumns(std::string_view dbType, const std::string& TableName, const std::string& PrimaryTable,
                           bool AsGrid);
std::string ImageTableColumns(std::string_view dbType);
std::string DCImageTableColumns(std::string_view dbType);
std::string AttachTableColumns(std::string_view dbType);
std::string HistoryTableColumns(std::string_view dbType, bool unicode);
std::string TraceTableColumns(std::string_view dbType, bool unicode);
std::string WorkflowTableColumns(std::string_view dbType);

// The column names of a list these functions make, lower-cased, in its
// order (its constraint is no column).
std::vector<std::string> ColumnNamesOf(const std::string& columns);

// The statement that copies table Old with its rows into the new table New.
std::string CopyTableSql(std::string_view dbType, const std::string& New, const std::string& Old);

}  // namespace qv
