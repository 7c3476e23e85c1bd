// TWorkflowRuntime: what the transaction engine asks at save, cancel and
// delete time, and the save-transaction handler of a workflow step.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

// Reads a record's workflow columns into the runtime and decides from them whether the current
// user may still work on the record; further down it resets, cancels or deletes the record's task
// and history rows. The level lookup comes first, because it fills the workflow id, the start
// level and the recordInWorkflow_ flag that the decision then reads. It answers 0 for a missing
// row, -1 for a record without a workflow and -111 when the workflow's props cannot be loaded. The
// statements run here without starting or committing a transaction.
int TWorkflowRuntime::GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname,
                                         const std::string& recordid) {
  (void)transid;
  // An identifier cannot be a bound parameter, so the name is checked before it enters the SQL. It
  // also forms the key column: table "orders" is searched by "ordersid".
  if (!IsSqlName(Ptabname)) throw QvException("Invalid table name " + Ptabname);
  auto row = Open("select * from " + RecordTable(Ptabname) + " where " + Ptabname + "id =" +
                  RecNum(recordid));
  recordInWorkflow_ = false;
  if (row->isempty()) return 0;
  const std::string wkid = Trim(row->fieldbyname("wkid").AsString());
  // A stored app_level can be -1 as well, so callers tell the two apart by recordInWorkflow_,
  // which is still false here.
  if (wkid.empty()) return -1;
  recordInWorkflow_ = true;
  const int level = static_cast<int>(row->fieldbyname("app_level").AsInteger());
  if (!PropsLoaded() || wkid != Wwkid) {
    StAppLevel = static_cast<int>(row->fieldbyname("app_slevel").AsInteger());
    Wwkid = wkid;
    WappInt = static_cast<int>(row->fieldbyname("app_desc").AsInteger());
    AppStatus = TGeneralFunctions::GetWFString(WappInt);
    if (!LoadWorkflowProps(Wwkid)) return -111;
  }
  return level;
}

// For the creator the record stays open up to and including the start level: with StAppLevel 2,
// level 2 gives true and level 3 false. Without a known creator the limit is one lower, so level 1
// gives true and level 2 false. Another user gets false.
bool TWorkflowRuntime::DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                                         const std::string& Recordid) {
  if (!Active) return false;
  const int level = GetCurrentAppLevel(transid, tblName, Recordid);
  if (level == -111) return false;
  // A record returned to its creator is at level -1 too, but inside its workflow.
  if (level == -1 && !recordInWorkflow_) return true;
  maxlevel = GetWorkMaxLevel(Wwkid);
  Reg("WF_MaxLevel", 'n', std::to_string(maxlevel));
  const std::string creator = GetRecordCreator(transid, Recordid);
  // The creator is one user as the users table compares names: on an engine
  // whose names are case-sensitive another letter case is another user.
  if (SameUser(creator, FUsername)) return level <= StAppLevel;
  return creator.empty() && level < StAppLevel;
}

std::string TWorkflowRuntime::GetRecordCreator(const std::string& transid,
                                               const std::string& recordid) {
  TStringList users;
  GetStartLevelUsers(transid, recordid, users);
  return users.Empty() ? std::string() : users[0];
}

void TWorkflowRuntime::CheckOptionsAfterApproval(const std::string& transid,
                                                 const std::string& wkid) {
  auto q = Open("select wf_cancel,wf_edit,wf_reapproval from QvAttachWorkflow where " + Lower() +
                "(transid) = " + Q(LowerCase(transid)) + " and wkid = " + Q(wkid));
  // Without an attachment all three options are withdrawn, so none survives from a workflow looked
  // at earlier.
  if (q->isempty()) {
    AllowCancel = AllowEdit = AllowReApprove = false;
    return;
  }
  auto on = [&](const char* column) { return SameText(Trim(q->fieldbyname(column).AsString()), "t"); };
  AllowCancel = on("wf_cancel");
  AllowEdit = on("wf_edit");
  AllowReApprove = on("wf_reapproval");
}

// FindWorkflow runs the attachment conditions again and may change Wwkid and drop the props, even
// though only its yes or no is used here. On false no row has been touched.
bool TWorkflowRuntime::ResetWorkFlowProcess(const std::string& pTabName,
                                            const std::string& Transid,
                                            const std::string& Recordid) {
  if (!FindWorkflow(Transid)) return false;
  if (!IsSqlName(pTabName)) throw QvException("Invalid table name " + pTabName);
  const std::string rec = RecNum(Recordid);
  // With wkid blank, GetCurrentAppLevel answers -1 and DoWorkflowProcess treats the record as one
  // outside a workflow.
  Exec("update " + RecordTable(pTabName) +
       " set wkid = '', app_level= 0,app_desc=0, wfroles= '', app_slevel= 0  where " + pTabName +
       "id=" + rec);
  Exec("delete from " + HistoryTable(Ftransid) + " where recordid = " + rec);
  Exec("update Qvtasks set status=0 where recordid=" + rec + " and sname = " + Q(Transid));
  return true;
}

// The task rows stay, marked with status 2, a value that neither status test in HasNotActed
// matches.
void TWorkflowRuntime::UpdateCancelInQvTasks(const std::string& Transid, const std::string& Recid) {
  if (!Active) return;
  Trace("Updating cancel detail in Qvtasks table");
  auto q = NewXds();
  q->SetSqlText("Update qvtasks set status = 2 where sname = :sn and recordid = :rid");
  q->parambyname("sn").SetAsString(Transid);
  q->parambyname("rid").SetAsNumber(RecNum(Recid));
  q->execsql();
}

// Unlike a reset, which keeps the task rows at status 0, this removes them together with the
// history.
void TWorkflowRuntime::DeleteWFData(const std::string& Transid, const std::string& Recid) {
  if (!Active) return;
  const std::string rec = RecNum(Recid);
  Trace("Deleting records from Qvtasks table");
  auto q = NewXds();
  q->SetSqlText("delete from qvtasks where sname = :sn and recordid = :rid");
  q->parambyname("sn").SetAsString(Transid);
  q->parambyname("rid").SetAsNumber(rec);
  q->execsql();
  Trace("Deleting records from " + Transid + "Workflow table");
  auto h = NewXds();
  h->SetSqlText("delete from " + HistoryTable(Ftransid) + " where recordid = :rid");
  h->parambyname("rid").SetAsNumber(rec);
  h->execsql();
}

// Only raises the flag, which ResetRunState lowers again; the empty string is the whole answer.
std::string TWorkflowRuntime::SaveTrans() {
  ToBeSaved = true;
  return {};
}

}  // namespace qv
