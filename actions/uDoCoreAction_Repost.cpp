// TDoCoreAction::RepostGenmap: the batch job that posts the generation maps of
// records listed in repostgenmap again, one transaction engine per run of
// rows of one form, each row claimed, worked and marked done (1) or failed (2).
#include <memory>

#include "actions/uBatchRows.h"
#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

void TDoCoreAction::RepostGenmap() {
  Error_msg.clear();
  Trace("RepostGenmap begins");
  std::unique_ptr<TXDS> rows = dbm().GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText("select * from repostgenmap where status = 0  order by transid,recordid");
  rows->open();
  std::unique_ptr<TDbCall> engine;
  std::string lastKey;  // the record this run claimed last
  for (rows->first(); !rows->eof(); rows->next()) {
    const std::string transid = rows->fieldbyname("transid").AsString();
    const double recordid = gf().strtofloatz(rows->fieldbyname("recordid").AsString());
    const std::string recid = IdText(recordid);
    const std::string maps = rows->fieldbyname("genmapname").AsString();
    TDbCall& e = FormEngineFor(engine, transid, qvp, dbm());
    e.ErrorStr.clear();
    TBatchRow row;
    // Rows of one record follow each other; the first of them claims them all.
    const std::string key = transid + "\n" + recid;
    if (key != lastKey)
      row.claimSql = "select status from repostgenmap where transid = :tid and recordid = :recid and status = 0";
    row.claimParams = {TextParam("tid", transid), {"recid", qv::sql::ParamType::Number, recid}};
    row.work = [&] {
      // The poster counts its targets for a save's check, which a repost does not run.
      qvp->DeleteFromTransCheck();
      Trace("Loading data. Recordid : ", recid);
      // The row's transaction: what is posted is the record under its lock.
      e.StoreData->TakeRecordLock(recordid);
      e.LoadData(recordid);
      e.Validate->FromMap = true;
      e.Validate->Validation = true;
      e.Validate->Loading = false;
      TProvideLink& link = *e.ProvideLink;
      link.GenMapsForRepost.Clear();
      for (const std::string& name : SplitAt(maps, ','))
        if (!Trim(name).empty()) link.GenMapsForRepost.Add(Trim(name));
      link.Modify = true;
      link.SaveLinkTransForRepost(recordid);
      if (!e.ErrorStr.empty()) throw QvException(e.ErrorStr);
      qvp->ExecSQL("update repostgenmap set status=1 where transid = :tid and recordid=:recid",
                   std::vector<std::string>{transid, recid}, "cn", false);
      qvp->DeleteFromTransCheck();
      Trace("Completed RepostGenmap for transid =", transid, " recordid =", recid);
    };
    row.failed = [&](const std::string& message) {
      Error_msg = message;
      qvp->DeleteFromTransCheck();
      LogError("RepostGenmap", Error_msg);
      Trace("Error in RepostGenmap. ", Error_msg);
      qvp->ExecSQL("update repostgenmap set status=2, errormsg = :rem  where transid = :tid and recordid=:recid",
                   std::vector<std::string>{Error_msg, transid, recid}, "ccn", false);
      Error_msg.clear();
    };
    if (RunBatchRow(dbm(), row) == TBatchRowEnd::Skipped)
      Trace("RepostGenmap: transid =", transid, " recordid =", recid, " is taken by another run.");
    else
      lastKey = key;
  }
  engine.reset();
  rows->close();
}

}  // namespace qv
