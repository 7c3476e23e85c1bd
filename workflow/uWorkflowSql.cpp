// Engine texts of the workflow engine.
#include "workflow/uWorkflowSql.h"

#include "database/uDbDialect.h"

namespace qv {

// Builds pieces of SQL as text for the engine named by dbType and runs nothing itself. Each
// function branches on the engine, and a name it does not know gets the Oracle form. Columns,
// tables and values are pasted in as given, so callers must pass valid names and finished
// literals; IsSqlName tests a name for that. The list tests share Wrapped and Contains, and the
// history query relies on the time expression, because times are stored as text and would not sort
// by date.
std::string WorkflowTimeExpr(std::string_view dbType, const std::string& column) {
  // Both engines write "yyyy-mm-dd"; rows of "dd-mm-yyyy" are read by the pattern.
  if (IsMySqlFamily(dbType))
    return "(case when " + column + " like '____-%' then STR_TO_DATE(" + column +
           ",'%Y-%m-%d %H:%i:%s') else STR_TO_DATE(" + column + ",'%d-%m-%Y %H:%i:%s') end)";
  if (dbType == "ms sql") return "CONVERT(datetime, " + column + ", 101)";
  // PostgreSQL writes "yyyy-mm-dd"; rows of "dd/mm/yyyy" are read by the pattern.
  if (dbType == "postgre")
    return "(case when " + column + " like '____-%' then cast(" + column +
           " as timestamp) else TO_TimeStamp(" + column +
           ",'dd-mm-yyyy hh24:mi:ss')::timestamp end)";
  if (dbType == "access") return "CDate(" + column + ")";
  return "TO_DATE(" + column + ",'dd-mm-yyyy hh24:mi:ss')";
}

// Accepts ASCII letters, digits and underscores, with no digit first: "qv_1" passes, while "1qv",
// "a.b" and an empty name do not. The empty test must come before name[0] is read.
bool IsSqlName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

namespace {

// The engine's test that text `part` occurs in text `whole`. A position test,
// not LIKE: "%", "_" and "\" in a value are data, not pattern characters.
std::string Contains(std::string_view dbType, const std::string& whole, const std::string& part) {
  // The argument order differs: charindex and locate take the sought text first, InStr and instr
  // take it second.
  if (dbType == "ms sql") return "charindex(" + part + ", " + whole + ") > 0";
  if (IsMySqlFamily(dbType)) return "locate(" + part + ", " + whole + ") > 0";
  if (dbType == "postgre") return "position(" + part + " in " + whole + ") > 0";
  if (dbType == "access") return "InStr(1, " + whole + ", " + part + ") > 0";
  return "instr(" + whole + ", " + part + ") > 0";
}

// The engine's text `items` wrapped in commas.
std::string Wrapped(std::string_view dbType, const std::string& items) {
  if (dbType == "ms sql") return "','+" + items + "+','";
  if (IsMySqlFamily(dbType) || dbType == "postgre") return "concat(','," + items + ",',')";
  if (dbType == "access") return "','&" + items + "&','";
  return "','||" + items + "||','";
}

}  // namespace

// Both sides get commas so that only whole items match: ",fin,audit," holds ",fin," but not
// ",fi,". A blank after a comma counts as part of the item.
std::string CommaListHolds(std::string_view dbType, const std::string& column,
                           const std::string& value) {
  return Contains(dbType, Wrapped(dbType, column), Wrapped(dbType, value));
}

// The reverse look-up: the list belongs to otherUser's row, and the test is whether the outer
// query's username stands in it. For a list "boss,amy" it holds on the rows of boss and amy. The
// last username lies outside the subquery, so it means the outer row.
std::string UserInListOf(std::string_view dbType, const std::string& column,
                         const std::string& otherUser) {
  return Contains(dbType,
                  "(select " + Wrapped(dbType, column) + " from qvusers where username =" +
                      otherUser + ")",
                  Wrapped(dbType, "username"));
}

// Joins form and record number into one key, such as "pur_12". MySQL casts to char because its
// cast does not know varchar.
std::string PendingTaskKey(std::string_view dbType) {
  if (dbType == "ms sql") return "sname+'_'+cast(recordid as varchar(20))";
  if (IsMySqlFamily(dbType) || dbType == "postgre")
    return "concat(sname,'_',cast(recordid as " +
           std::string(dbType == "postgre" ? "varchar(20)" : "char(20)") + "))";
  if (dbType == "access") return "sname & '_' & recordid";
  return "sname||'_'||recordid";
}

// The order of columns matters to inserts that name none. app_datetime is text, and app_desc has
// room for a single digit.
std::string HistoryTableColumns(std::string_view dbType) {
  if (dbType == "ms sql" || dbType == "postgre" || IsMySqlFamily(dbType))
    return "recordid numeric(16), comments varchar(250),  updusername varchar(50), app_datetime "
           "varchar(25), app_level numeric(3),  app_desc numeric(1)";
  // Access knows neither varchar2 nor number.
  if (dbType == "access")
    return "recordid double, comments text(250), updusername text(50), app_datetime text(25), "
           "app_level integer, app_desc integer";
  return "recordid numeric(16), comments varchar2(250),  updusername varchar2(50), app_datetime "
         "varchar2(25), app_level numeric(3),  app_desc number(1)";
}

std::string WorkflowHistorySql(std::string_view dbType, const std::string& table,
                               const std::string& recordNumber) {
  const std::string d = WorkflowTimeExpr(dbType, "app_datetime");
  // Only the earliest row with code 0 counts as the creation; later rows with code 0 read
  // 'Modified'. Times are compared after conversion, not as text.
  const std::string first = d + " = (select min(" + d + ") from " + table +
                            " where recordid = " + recordNumber + ") and app_desc = 0";
  const bool ms = dbType == "ms sql";
  // The position in the array is the app_desc code, so the order must not change. Codes 1 and 4
  // both read 'Approved'.
  const char* words[] = {"'Modified'", "'Approved'", "'Forwarded'",
                         ms ? "'Returned'" : "'Return'", "'Approved'", "'Rejected'"};
  std::string status;
  if (IsMySqlFamily(dbType)) {
    std::string inner = "''";
    // Built from the inside out, hence the count down: code 0 ends up as the outermost test, and a
    // code above 5 falls through to the empty text.
    for (int c = 5; c >= 0; --c)
      inner = "if(app_desc = " + std::to_string(c) + "," + words[c] + "," + inner + ")";
    status = "if(" + first + ",'Created'," + inner + ")";
  } else if (ms || dbType == "postgre") {
    std::string inner = "case app_desc";
    // There is no else branch, so a code outside 0 to 5 gives null here.
    for (int c = 0; c <= 5; ++c) inner += " when " + std::to_string(c) + " then " + words[c];
    status = "case when " + first + " then 'Created' else " + inner + " end end";
    if (!ms) status = "cast(" + status + " as varchar(10))";
  } else if (dbType == "access") {
    // Access knows neither case nor decode.
    std::string inner = "Switch(";
    // The comma goes before every pair but the first. The bracket opened by Switch is closed
    // together with IIf's below.
    for (int c = 0; c <= 5; ++c)
      inner += std::string(c ? "," : "") + "app_desc = " + std::to_string(c) + "," + words[c];
    status = "IIf(" + first + ",'Created'," + inner + "))";
  } else {
    std::string inner = "decode(app_desc";
    for (int c = 0; c <= 5; ++c) inner += "," + std::to_string(c) + "," + words[c];
    status = "case when " + first + " then 'Created' else " + inner + ") end";
  }
  // PostgreSQL would fold the aliases to lower case; the answer's element
  // names are the mixed-case ones.
  auto alias = [&](const char* name) {
    return dbType == "postgre" ? "\"" + std::string(name) + "\"" : std::string(name);
  };
  return "select app_level as " + alias("LevelNo") + ", " + d + " as " + alias("DateTime") +
         ", updusername as " + alias("Username") + ", " + status + " as " + alias("Status") +
         ", comments as " + alias("Comments") + " from " + table + " where recordid = " +
         recordNumber + " order by " + d + " desc";
}

}  // namespace qv
