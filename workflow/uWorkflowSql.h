// The SQL texts of the workflow engine that differ by engine: reading a
// history time back, testing a comma-list column, and the key of a pending
// task. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The engine's expression turning the history time `column` (text in the
// engine's date-time format, date alone at midnight) into a date-time. Each
// reads both stored forms.
std::string WorkflowTimeExpr(std::string_view dbType, const std::string& column);
// True when `name` is a plain SQL name (letters, digits, "_", not starting with a digit).
bool IsSqlName(std::string_view name);
// The condition that the comma list in `column` holds the literal `value`
// (as a whole item; the value's characters are data, never a pattern).
std::string CommaListHolds(std::string_view dbType, const std::string& column,
                           const std::string& value);
// The condition that "username" is in the reportingto-like `column` of the
// QvUsers row of the literal `otherUser`.
std::string UserInListOf(std::string_view dbType, const std::string& column,
                         const std::string& otherUser);
// The text key sname + "_" + recordid of a task or delegated-task row.
std::string PendingTaskKey(std::string_view dbType);
// The column list of a form's history table on the engine.
std::string HistoryTableColumns(std::string_view dbType);
// The approval history of record `recordNumber` (a checked number text) in
// history table `table`: LevelNo, DateTime, Username, Status and Comments,
// newest first, the status word decided by the query.
std::string WorkflowHistorySql(std::string_view dbType, const std::string& table,
                               const std::string& recordNumber);

}  // namespace qv
