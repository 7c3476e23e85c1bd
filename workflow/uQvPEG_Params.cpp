// TQvPEG: task parameters.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;
using peg::Col;
using peg::ColOrEmpty;
using peg::Text;

// FromDef reads the parameter list designed for the task; otherwise the list stored with the
// running process is read, newest row first, and Task and Transid play no part. A failed query is
// logged and gives an empty list, which callers treat like having no parameters.
std::string TQvPEG::GetTaskParams(const std::string& Process, const std::string& Task,
                                  const std::string& KeyValue, const std::string& Transid,
                                  bool FromDef) {
  std::string list, failure;
  const bool ok = Guard("\\uQvPEG\\GetTaskParams - ", [&] {
    if (FromDef)
      list = Scalar("select TaskParams from qvprocessdefv2 where " + Lower("ProcessName") + "=:pn and " +
                        Lower("TaskName") + "=:tn and " + Lower("Transid") + "=:tr",
                    {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)),
                     Text("tr", LowerCase(Transid))},
                    "taskparams");
    else
      list = Scalar("select TaskParams from QvActiveTaskParams where " + Lower("ProcessName") +
                        "=:pn and " + Lower("KeyValue") + "=:kv order by eventdatetime desc",
                    {Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue))}, "taskparams");
  }, &failure);
  if (!ok) gf().DoDebug.Log(gf().Qvp_logstr + "\\uQvPEG\\GetTaskParams - " + failure);
  return list;
}

// Publishes the stored parameters of the running process to the expression parser as character
// values. Each goes in under two names: the full one, and one with a single character removed by
// DeleteCharAt, its position depending on whether the name has a dot.
void TQvPEG::GetTaskParams(const std::string& Process, const std::string& Task,
                           const std::string& KeyValue, const std::string& Transid) {
  try {
    for (const std::string& item : peg::SplitTaskParams(GetTaskParams(Process, Task, KeyValue, Transid, false))) {
      const std::string name = peg::TaskParamName(item);
      if (name.empty()) continue;
      const std::string value = peg::TaskParamValue(item);
      RegisterToParser(name, "c", value);
      const size_t dot = name.find('.');
      const std::string second =
          dot == std::string::npos ? peg::DeleteCharAt(name, 1) : peg::DeleteCharAt(name, static_cast<int>(dot) + 2);
      RegisterToParser(second, "c", value);
    }
  } catch (const std::exception& x) {
    Trace(std::string("Error in GetTaskParams : ") + x.what());
  }
}

// Turns a definition list into "name=value" items joined by commas and registers each name with
// the parser. Names without a dot are dropped. An item whose prefix is another form than TransType
// enters the result exactly as it came.
std::string TQvPEG::GetTaskParamsValues(const std::string& DefList) {
  std::string result;
  for (const std::string& item : peg::SplitTaskParams(DefList)) {
    const std::string name = peg::TaskParamName(item);
    const size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    std::string value, kept = item;
    if (SameText(name.substr(0, dot), TransType)) {
      // The field name starts after the dot and one further character: in "sales.cAmount" the dot
      // is at 5, and substr(7) gives "Amount". The size test keeps substr from throwing on a name
      // that ends at its dot, such as "sales.".
      value = dot + 2 <= name.size() ? FormValue(name.substr(dot + 2)) : std::string();
      kept = name + "=" + value;
    }
    RegisterToParser(name, "c", value);
    result += (result.empty() ? "" : ",") + kept;
  }
  return result;
}

// The sort puts the oldest 'make' task with index 1 first, which gives the start of the process.
// The stamp stays empty when there is no such task or the query fails.
std::string TQvPEG::GetTransInitDateTime(const std::string& Process, const std::string& KeyValue) {
  std::string stamp;
  Guard("Error in GetTransInitDateTime ", [&] {
    stamp = Scalar("select eventdatetime from QvActiveTasks where " + Lower("ProcessName") + "=:pn and " +
                       Lower("TaskType") + "='make' and " + Lower("KeyValue") +
                       "=:kv and IndexNo=1 order by eventdatetime, IndexNo",
                   {Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue))}, "eventdatetime");
  });
  return stamp;
}

// Called by AddRecToQvActiveTaskStatus to store the parameter list as it stands at this event. The
// next event reads that row back through GetTaskParams, so values travel along the process from
// row to row.
void TQvPEG::AddRecToQvActiveTaskParams(TXDS* row, const std::string& TaskId,
                                        const std::string& TaskStatus) {
  if (!row || row->isempty()) return;
  const std::string process = Col(row, "processname"), task = Col(row, "taskname");
  const std::string keyValue = FormValue(Col(row, "keyfield"));
  const std::string def = GetTaskParams(process, task, keyValue, TransType, true);
  std::string list = def.empty() ? std::string() : GetTaskParamsValues(def);
  const std::string active = GetTaskParams(process, task, keyValue, TransType, false);
  // Stored items go in front of those just read from the form. Stored "static.qv__doi=X" and form
  // item "sales.cAmount=10" give "static.qv__doi=X,sales.cAmount=10".
  if (!active.empty()) list = list.empty() ? active : active + "," + list;
  // The start time is added only while the list lacks it; later events inherit it through the
  // stored list. The static.qv__don value below is set again at each event.
  if (LowerCase(list).find("static.qv__doi") == std::string::npos) {
    const std::string init = gf().ConvertTimestampToDateTime(GetTransInitDateTime(process, keyValue));
    list = "static.qv__doi=" + init + (list.empty() ? "" : "," + list);
  }
  list = peg::SetTaskParamValue(list, "static.qv__don", gf().ConvertTimestampToDateTime(GetPEGEventDateTime()));
  const std::string taskId = TaskId.empty() ? NewId() : TaskId;
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->Append("QvActiveTaskParams");
  // SubmitTaskEvent fills the columns shared with the status table; Append has to come before it,
  // and Post writes the row once TaskParams is added.
  SubmitTaskEvent(*x, row, taskId, keyValue, TaskStatus);
  x->Submit("TaskParams", list, "c");
  x->Post();
}

}  // namespace qv
