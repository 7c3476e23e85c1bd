// Engine texts of the workflow engine.
#include "workflow/uWorkflowSql.h"

#include "database/uDbDialect.h"

namespace qv {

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

std::string CommaListHolds(std::string_view dbType, const std::string& column,
                           const std::string& value) {
  return Contains(dbType, Wrapped(dbType, column), Wrapped(dbType, value));
}

std::string UserInListOf(std::string_view dbType, const std::string& column,
                         const std::string& otherUser) {
  return Contains(dbType,
                  "(select " + Wrapped(dbType, column) + " from qvusers where username =" +
                      otherUser + ")",
                  Wrapped(dbType, "username"));
}

std::string PendingTaskKey(std::string_view dbType) {
  if (dbType == "ms sql") return "sname+'_'+cast(recordid as varchar(20))";
  if (IsMySqlFamily(dbType) || dbType == "postgre")
    return "concat(sname,'_',cast(recordid as " +
           std::string(dbType == "postgre" ? "varchar(20)" : "char(20)") + "))";
  if (dbType == "access") return "sname & '_' & recordid";
  return "sname||'_'||recordid";
}

}  // namespace qv
