// TQvPEG: the open-task checks of a record before a re-save or a cancel, and
// the cancellation of its open tasks.
#include <algorithm>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"

namespace qv {

using peg::Col;
using peg::Text;

std::string TQvPEG::SavedRecordTaskRefusal(const std::string& TaskId) {
  std::unique_ptr<TXDS> task = Query(
      "select t.transid, t.processname, t.keyvalue from QvActiveTasks t where t.taskid=:id and not exists "
      "(select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)",
      {Text("id", TaskId)});
  if (task->isempty()) return "The task " + TaskId + " is not an open task.";
  const std::string foreign = "The task " + TaskId + " does not belong to this record.";
  if (!SameText(Trim(Col(task.get(), "transid")), Trim(TransType)) || LastSavedRecordId <= 0) return foreign;
  // A task's record is the one its process instance was made for.
  std::unique_ptr<TXDS> made = Query(
      "select s.recordid from QvActiveTaskStatus s where " + Lower("s.tasktype") +
          "='make' and s.processname=:pn and s.keyvalue=:kv and s.transid=:tr and s.recordid=:rid",
      {Text("pn", Col(task.get(), "processname")), Text("kv", Col(task.get(), "keyvalue")),
       Text("tr", Col(task.get(), "transid")),
       {"rid", qv::sql::ParamType::Number, std::to_string(static_cast<long long>(LastSavedRecordId))}});
  return made->isempty() ? foreign : std::string();
}

bool TQvPEG::HasPegActiveTasks() {
  Trace("HasPegActiveTasks starts...");
  bool found = false;
  std::string error;
  const bool ok = Dbm().TryUnderSavepoint(
      [&] {
        const std::string keyField = GetKeyField();
        if (keyField.empty()) {
          Trace("Invalid KeyField.");
          error = "nokey";
          return;
        }
        const std::string keyValue = FormValue(keyField);
        const std::string process = GetProcessName(keyField, keyValue);
        std::unique_ptr<TXDS> make = Query(
            "select t.* from QvActiveTasks t where " + Lower("t.transid") + "=:tr and t.keyvalue=:kv and " +
                Lower("t.processname") + "=:pn and " + Lower("t.tasktype") +
                "='make' and t.touser=:un and not exists (select 1 from QvActiveTaskStatus s where s.taskid = "
                "t.taskid)",
            {Text("tr", LowerCase(TransType)), Text("kv", keyValue), Text("pn", LowerCase(process)),
             Text("un", gf().username)});
        if (!make->isempty()) {
          found = true;
          return;
        }
        std::unique_ptr<TXDS> withdrawn = Query(
            "select t.taskid, t.processname, t.keyvalue, s.taskstatus, s.eventdatetime from QvActiveTasks t join "
            "QvActiveTaskStatus s on s.taskid = t.taskid and s.processname = t.processname and s.keyvalue = "
            "t.keyvalue where " + Lower("s.taskstatus") + "='withdrawn' and " + Lower("t.processname") +
                "=:pn and t.keyvalue=:kv order by s.eventdatetime desc",
            {Text("pn", LowerCase(process)), Text("kv", keyValue)});
        found = !withdrawn->isempty();
      },
      &error);
  if (!ok) {
    Trace("Error in HasPegActiveTasks : " + error);
    return false;
  }
  if (error == "nokey") return false;
  Trace("HasPegActiveTasks ends.");
  return found;
}

bool TQvPEG::IsPegActiveTaskExists(const std::string& sKeyField) {
  Trace("IsPegActiveTaskExists starts...");
  bool found = false, noKey = false;
  std::string error;
  if (!Dbm().TryUnderSavepoint(
          [&] {
            const std::string keyField = Trim(sKeyField).empty() ? GetKeyField() : sKeyField;
            if (keyField.empty()) {
              Trace("Invalid KeyField.");
              noKey = true;
              return;
            }
            std::unique_ptr<TXDS> x = Query(
                "select t.taskid, t.taskname, t.processname, t.transid, t.keyfield, t.keyvalue from QvActiveTasks t "
                "left join QvActiveTaskStatus s on s.taskid = t.taskid and s.transid = t.transid and s.keyfield = "
                "t.keyfield and s.keyvalue = t.keyvalue where t.transid=:tr and t.keyvalue=:kv and s.taskstatus is "
                "null",
                {Text("tr", TransType), Text("kv", FormValue(keyField))});
            found = !x->isempty();
          },
          &error)) {
    Trace("Error in IsPegActiveTaskExists : " + error);
    return false;
  }
  if (noKey) return false;
  Trace("IsPegActiveTaskExists ends.");
  return found;
}

void TQvPEG::CancelPEGActiveTasks() {
  Trace("CancelPEGActiveTasks starts...");
  try {
    // This engine runs the second version's definitions; asking without a
    // version would first read the first version's table, which a project of
    // the second one need not have.
    std::unique_ptr<TXDS> defs = Provider().CheckQvProcessDef(TransType, bIsPEGV2 ? "v2" : "");
    if (!defs || defs->isempty()) {
      Trace("CancelPEGActiveTasks ends.");
      return;
    }
    const std::string keyField = GetKeyField();
    if (keyField.empty()) {
      Trace("Invalid KeyField.");
      return;
    }
    const std::string keyValue = FormValue(keyField);
    const std::string where = " from QvActiveTasks t where " + Lower("t.transid") + "=:tr and " +
                              Lower("t.keyfield") + "=:kf and " + Lower("t.keyvalue") +
                              "=:kv and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)";
    // One row per open task id.
    const std::string sql =
        Dbm().Connection->DbType == "oracle"
            ? "select * from (select t.TaskId, t.*, row_number() over (partition by t.TaskId order by t.TaskId) "
              "qvrowno" + where + ") where qvrowno = 1"
            : "select t.TaskId, t.*" + where +
                  " and t.eventdatetime = (select min(u.eventdatetime) from QvActiveTasks u where u.taskid = "
                  "t.taskid)";
    std::unique_ptr<TXDS> open = Query(
        sql, {Text("tr", LowerCase(TransType)), Text("kf", LowerCase(keyField)), Text("kv", LowerCase(keyValue))});
    std::vector<std::string> done;
    for (open->first(); !open->eof(); open->next()) {
      const std::string taskId = Col(open.get(), "taskid");
      if (std::find(done.begin(), done.end(), taskId) != done.end()) continue;
      done.push_back(taskId);
      AddRecToQvActiveTaskStatus(open.get(), taskId, "cancelled");
    }
  } catch (const std::exception& e) {
    const std::string text = "\\uQvPEG\\CancelPEGActiveTasks - ";
    Trace(text + e.what());
    gf().DoDebug.Log(gf().Qvp_logstr + text + e.what());
    return;
  }
  Trace("CancelPEGActiveTasks ends.");
}

}  // namespace qv
