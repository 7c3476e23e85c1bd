// Engine texts of the workflow engine.
#include "workflow/uWorkflowSql.h"

#include "database/uDbDialect.h"

namespace qv {

std::string WorkflowTimeExpr(std::string_view dbType, const std::string& column) {
  if (IsMySqlFamily(dbType)) return "STR_TO_DATE(" + column + ",'%Y-%m-%d %H:%i:%s')";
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

std::string CommaListHolds(std::string_view dbType, const std::string& column,
                           const std::string& value) {
  if (dbType == "ms sql") return "','+" + column + "+',' like '%,'+" + value + "+',%'";
  if (IsMySqlFamily(dbType) || dbType == "postgre")
    return "concat(','," + column + ",',') like concat('%,'," + value + ",',%')";
  return "','||" + column + "||',' like '%,'||" + value + "||',%'";
}

std::string UserInListOf(std::string_view dbType, const std::string& column,
                         const std::string& otherUser) {
  if (dbType == "ms sql")
    return "','+username+',' like (select '%,'+" + column +
           "+',%' from qvusers where username =" + otherUser + ")";
  if (IsMySqlFamily(dbType) || dbType == "postgre")
    return "concat(',',username,',') like (select concat('%,'," + column +
           ",',%') from qvusers where username =" + otherUser + ")";
  return "','||username||',' like (select '%,'||" + column +
         "||',%' from qvusers where username =" + otherUser + ")";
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
