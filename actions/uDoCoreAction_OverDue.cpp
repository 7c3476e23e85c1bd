// TDoCoreAction: the workflow batch jobs. ActOnOverDue performs the due action
// of every open workflow task whose due time has passed; BulkApprove works off
// the queued approvals of Qvp_BulkApproval. Both load each record into a
// transaction engine (one per run of rows of one form), act through its
// workflow runtime in the name of the user the task is with, save or re-post
// the record and mark the queued approval done.
#include <map>
#include <memory>
#include <vector>

#include "actions/uBatchRows.h"
#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// The open overdue tasks in the engine's dialect; the MySQL form also serves
// MariaDB.
std::string OverDueSql(const std::string& dbType) {
  if (IsMySqlFamily(dbType))
    return "select distinct(recordid) recid,sname,dueact,app_level,towhom from qvtasks where "
           "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now() ";
  if (dbType == "ms sql")
    return "select distinct(recordid) recid,sname,dueact,app_level,towhom from qvtasks where "
           "convert(datetime, upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE() ";
  if (dbType == "postgre")
    return "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qvtasks "
           "where cast(upddatetime as timestamp) <> dueby and status = 1  and dueby < now() ";
  return "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qvtasks where "
         "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate ";
}

// The workflow action of a status number: its word lower-cased; 0, 1 and an
// unknown number approve.
std::string ActionName(int code) {
  if (code == 0) return "approve";
  const std::string word = LowerCase(TGeneralFunctions::GetWFString(code));
  return word.empty() || word == "approved" ? "approve" : word;
}

}  // namespace

std::string TDoCoreAction::OverDueTasksSql(const std::string& dbType, const std::string& Transid) {
  std::string sql = OverDueSql(dbType);
  if (!Trim(Transid).empty()) sql += " and sname =" + QuotedSqlText(dbType, Transid);
  return sql + " order by sname,recordid";
}

void TDoCoreAction::ActOnOverDue(const std::string& Transid) {
  WorkflowQueue(false, OverDueTasksSql(dbm().Connection->DbType, Transid));
}

void TDoCoreAction::BulkApprove() {
  WorkflowQueue(true, "select * from Qvp_BulkApproval where status = 0  order by sname,recordid");
}

void TDoCoreAction::WorkflowQueue(bool bulk, const std::string& sql) {
  Error_msg.clear();
  Trace(bulk ? "BulkApprove begins" : "ActOnOverDue begins");
  // Each row acts in its user's name with the variables his login would
  // give him, read from the server's records (the approvers' query
  // m_workflow among them); none of the host's own reach the form engines,
  // whose evaluators would take them for a client's.
  TGeneralFunctions& g = gf();
  // The engine's own parser, should anything read it, is the host's session's,
  // not that of a row's user.
  CoreParser.Get();
  struct TKeepVars {
    TGeneralFunctions& g;
    std::unique_ptr<TStringList> vars = std::move(g.AppVars);
    std::string types = std::move(g.AppVarTypes);
    ~TKeepVars() {
      g.AppVars = std::move(vars);
      g.AppVarTypes = std::move(types);
    }
  } keep{g};
  // A row's user's variables, in gf while his row runs.
  struct TRowVars {
    TGeneralFunctions& g;
    explicit TRowVars(TGeneralFunctions& gf) : g(gf) { Clear(); }
    ~TRowVars() { Clear(); }
    void Clear() {
      g.AppVars = std::make_unique<TStringList>();
      g.AppVarTypes.clear();
    }
  };
  TRowVars none(g);
  std::map<std::string, std::vector<TAppVar>> userVarsOf;  // read once per user and run
  std::unique_ptr<TXDS> rows = dbm().GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(sql);
  rows->open();
  std::unique_ptr<TDbCall> engine;
  std::string lastKey;  // the record this run claimed last
  for (rows->first(); !rows->eof(); rows->next()) {
    const std::string transid = rows->fieldbyname("sname").AsString();
    const std::string recid =
        IdText(gf().strtofloatz(rows->fieldbyname(bulk ? "recordid" : "recid").AsString()));
    const std::string user = rows->fieldbyname(bulk ? "PendingWith" : "towhom").AsString();
    const std::string level = rows->fieldbyname("app_level").AsString();
    const int code = static_cast<int>(gf().strtofloatz(rows->fieldbyname(bulk ? "ActNo" : "dueact").AsString()));
    const std::string action = ActionName(code);
    TDbCall& e = FormEngineFor(engine, transid, qvp, dbm());
    TWorkflowRuntime& wf = *e.WorkFlow;
    wf.FUsername = user;

    TBatchRow row;
    // Rows of one record follow each other; the first of them claims it.
    const std::string key = transid + "\n" + recid;
    if (key != lastKey) {
      if (bulk) {
        row.claimSql = "select status from Qvp_BulkApproval where sname = :tid and recordid = :recid and status = 0";
        row.claimParams = {TextParam("tid", transid), {"recid", qv::sql::ParamType::Number, recid}};
      } else {
        // The task must still be open at its level and with its user.
        row.claimSql = "select status from qvtasks where sname = :tid and recordid = :recid and status = 1 "
                       "and app_level = :lvl and towhom = :usr";
        row.claimParams = {TextParam("tid", transid),
                           {"recid", qv::sql::ParamType::Number, recid},
                           {"lvl", qv::sql::ParamType::Number, IdText(gf().strtofloatz(level))},
                           TextParam("usr", user)};
      }
    }
    row.work = [&] {
      qvp->DeleteFromTransCheck();
      TRowVars userVars(g);
      auto known = userVarsOf.find(user);
      if (known == userVarsOf.end())
        known = userVarsOf.emplace(user, UserApplicationVariables(*qvp, dbm().Connection, user)).first;
      for (const TAppVar& v : known->second) {
        g.AppVars->Add(v.name + "=" + v.value);
        g.AppVarTypes += v.type;
        e.Parser->RegisterVar(v.name, v.type, v.value);
      }
      wf.FUsergroup = GetUserGroup(user);
      Trace("Loading data. Recordid : ", recid);
      if (bulk) e.dataval = false;
      // The row's transaction: the record is read under its lock, to the commit.
      e.StoreData->TakeRecordLock(gf().strtofloatz(recid));
      e.LoadData(gf().strtofloatz(recid));
      e.Parser->OnSaveTrans = [&wf] { return wf.SaveTrans(); };
      Trace("Calling SetAction ", recid);
      wf.SetAction(action, e.Struct->PrimaryTable, transid, recid, "",
                   static_cast<int>(gf().strtofloatz(level)), wf.EnblAppLevel, false);
      if (!wf.ErrString.empty()) throw QvException(wf.ErrString);
      e.Validate->FromMap = true;
      e.Validate->Validation = true;
      e.Validate->Loading = false;
      if (wf.ToBeSaved) {
        e.CallFromSaveDataInWFAction = true;
        try {
          e.SaveData();
        } catch (...) {
          e.CallFromSaveDataInWFAction = false;
          throw;
        }
        e.CallFromSaveDataInWFAction = false;
      } else {
        e.MapData();
      }
      if (!e.ErrorStr.empty()) throw QvException(e.ErrorStr);
      qvp->ExecSQL("update Qvp_BulkApproval set status=1 where sname = :tid and recordid=:recid",
                   std::vector<std::string>{transid, recid}, "cn", false);
      qvp->DeleteFromTransCheck();
      Trace("Completed SetAction.");
    };
    row.failed = [&](const std::string& message) {
      Error_msg = message;
      qvp->DeleteFromTransCheck();
      Trace("Error in workflow process. ", Error_msg);
      if (bulk)
        qvp->ExecSQL("update Qvp_BulkApproval set status=2, remarks = :rem  where sname = :tid and recordid=:recid",
                     std::vector<std::string>{Error_msg, transid, recid}, "ccn", false);
      Error_msg.clear();
    };
    e.ErrorStr.clear();
    if (RunBatchRow(dbm(), row) == TBatchRowEnd::Skipped)
      Trace("Workflow row: transid =", transid, " recordid =", recid, " is taken by another run.");
    else
      lastKey = key;
  }
  engine.reset();
  rows->close();
}

std::string TDoCoreAction::GetUserGroup(const std::string& uname) {
  Trace("GetUserGroup begins");
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetSqlText("Select usergroup from QVUSERLEVELGROUPS WHERE (USERNAME =:U)");
  q->AssignParams({TextParam("U", uname)});
  q->open();
  std::string groups;
  for (q->first(); !q->eof(); q->next()) {
    if (!groups.empty()) groups += ",";
    groups += q->fieldbyname("usergroup").AsString();
  }
  q->close();
  Trace("GetUserGroup ends.");
  return groups;
}

}  // namespace qv
