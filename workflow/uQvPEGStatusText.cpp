#include "workflow/uQvPEGStatusText.h"

#include "base/uStrUtils.h"
#include "foundation/uCommaText.h"
#include "foundation/uStringList.h"

namespace qv::peg {

bool IsUserInList(const std::string& list, const std::string& name) {
  // User names are compared case-blind, as the approval itself compares them.
  return ("," + LowerCase(list) + ",").find("," + LowerCase(name) + ",") != std::string::npos;
}

std::string ReplaceUserInList(const std::string& list, const std::string& name,
                              const std::string& replacement) {
  TStringList kept;
  kept.Add(replacement);
  for (std::string& e : DelimitedItems(list, {}))
    if (e != name) kept.Add(std::move(e));
  return CommaText(kept);
}

std::string PendingWithUsersSql(std::string_view dbType) {
  // The list counts a task open when no status row has its id, key value and
  // process; the task row wants no status row of its id at all on Oracle and
  // none of its id, form, key value and process elsewhere.
  const std::string listWhere =
      " from QvActiveTasks a where a.keyvalue = :kv and a.processname = :pn and not exists (select 1 from "
      "QvActiveTaskStatus s where s.taskid = a.taskid and s.keyvalue = a.keyvalue and s.processname = "
      "a.processname)";
  const std::string rowWhere = " from QvActiveTasks t where t.keyvalue = :kv and t.processname = :pn";
  if (dbType == "oracle")
    return "select * from (select (select listagg(a.ToUser, ',') within group (order by a.ToUser)" + listWhere +
           ") ToUsers, t.*" + rowWhere +
           " and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)) where rownum = 1";
  const std::string rowOpen =
      " and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid and s.transid = t.transid "
      "and s.keyvalue = t.keyvalue and s.processname = t.processname)";
  if (dbType == "mysql" || dbType == "mariadb")
    return "select (select group_concat(a.ToUser separator ',')" + listWhere + ") ToUsers, t.*" + rowWhere +
           rowOpen + " limit 1";
  if (dbType == "ms sql" || dbType == "access")
    return "select top 1 (select string_agg(a.ToUser, ',')" + listWhere + ") ToUsers, t.*" + rowWhere + rowOpen;
  return "select (select string_agg(a.ToUser, ',')" + listWhere + ") ToUsers, t.*" + rowWhere + rowOpen +
         " limit 1";
}

}  // namespace qv::peg
