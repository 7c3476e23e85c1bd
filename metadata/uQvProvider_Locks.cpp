// TQvProvider: record edit locks, the transaction check of a save with
// linked transactions, and the lookup of a form's process definitions.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"

namespace qv {

// The rfind at position 0 is a prefix test: "Portal7" switches locking off, "myportal" does not.
// The lock methods below return at once in that case, and a record then counts as not held.
bool TQvProvider::LocksOff() const {
  return LowerCase(gf().username).rfind("portal", 0) == 0 || !gf().Qvp_LockOnRead;
}

// The name goes straight into SQL text, so it must remain one of these fixed words and never come
// from input.
std::string TQvProvider::LockTable() const {
  return gf().MobileWSFlag ? "qvmtranscontrol" : "qvtranscontrol";
}

// Identifies the holder of a lock: the session in service mode, otherwise the number of the
// database connection, or "0" without one. Taking, checking and releasing a lock must all use this
// key, or a session would not recognise its own locks.
std::string TQvProvider::SessionKey() const {
  if (gf().IsService) return gf().SessionId;
  return std::to_string(dbm->Connection ? dbm->Connection->ConnectNo : 0);
}

// True means another session holds the record, and RecordLockedBy then names the user from the
// first row found. The caller's own lock does not count. The two early returns leave
// RecordLockedBy as it was, so read it only after a true answer.
bool TQvProvider::CheckExistanceInTransControl(const std::string& recid,
                                               const std::string& transid) {
  if (LocksOff()) return false;
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg(">>CheckExistanceInTransControl starts");
  // The id is written into the statement unquoted instead of being bound, so text that is not a
  // decimal number stops here and counts as not held.
  if (!IsDecimalNumberText(recid)) return false;
  std::unique_ptr<TXDS> holders = dbm->GetXDS();
  holders->SetBuffered(true);
  holders->SetSqlText("select username from " + LockTable() + " where recordid = " + recid +
                      " and sessionid <> :sessionid and transid = :transid");
  holders->AssignParams({TextParam("sessionid", SessionKey()), TextParam("transid", transid)});
  holders->open();
  g.RecordLockedBy.clear();
  const bool held = !holders->isempty();
  if (held) g.RecordLockedBy = holders->fieldbyname("username").AsString();
  holders->close();
  g.DoDebug.Msg(">>CheckExistanceInTransControl ends");
  return held;
}

// Takes the lock without looking for other holders; that question is answered by
// CheckExistanceInTransControl.
void TQvProvider::InsertIntoTransControl(const std::string& transid, double recid) {
  if (LocksOff()) return;
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg(">>InsertIntoTransControl procedure starts");
  // A session holds at most one record lock at a time.
  DeleteTransControl();
  std::unique_ptr<TXDS> lock = dbm->GetXDS();
  lock->Submit("username", g.username, "c");
  lock->Submit("sessionid", SessionKey(), "c");
  lock->Submit("transid", transid, "c");
  lock->Submit("recordid", RecordIdText(recid), "n");
  // The time comes from the database server, so locks taken on different machines share one clock.
  lock->Submit("loadedon",
               FormatDateTime(g.ShortDateFormat.ShortDateFormat + " " +
                                  g.ShortDateFormat.LongTimeFormat,
                              dbm->GetServerDateTime(), g.ShortDateFormat),
               "d");
  // The condition matches no row, so this adds a new one and never edits an existing lock.
  lock->AddOrEdit(LockTable(), "1=2");
  g.DoDebug.Msg(">>InsertIntoTransControl procedure end.");
}

// Releases whatever this session holds, on any record. The type string has one letter for each
// bound value, so the two must change together.
void TQvProvider::DeleteTransControl() {
  if (LocksOff()) return;
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg(">>DeleteTransControl procedure starts");
  if (!g.username.empty()) {
    ExecSQL("delete from " + LockTable() + " where username = :username and sessionid = :sessionid",
            std::vector<std::string>{g.username, SessionKey()}, "cc", false);
  } else {
    ExecSQL("delete from " + LockTable() + " where sessionid = :sessionid",
            std::vector<std::string>{SessionKey()}, "c", false);
  }
  g.DoDebug.Msg(">>DeleteTransControl procedure ends");
}

// Releases the lock on one record. Whether suser is empty only chooses the branch: without it the
// delete is limited to this session, and its text does not enter the statement.
void TQvProvider::DeleteTransControl(const std::string& recid, const std::string& transid,
                                     const std::string& suser) {
  if (LocksOff()) return;
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg(">>DeleteTransControl (Overload) procedure starts");
  if (!IsDecimalNumberText(recid)) return;
  if (!suser.empty()) {
    // An explicit unlock releases the record for every holder.
    ExecSQL("delete from " + LockTable() + " where recordid = " + recid +
                " and transid = :transid",
            std::vector<std::string>{transid}, "c", false);
  } else {
    ExecSQL("delete from " + LockTable() + " where sessionid = :sessionid and recordid = " +
                recid + " and transid = :transid",
            std::vector<std::string>{SessionKey(), transid}, "cc", false);
  }
  g.DoDebug.Msg(">>DeleteTransControl (Overload) procedure ends");
}

// Adds one row for the session at each call; ValidateTransCheck counts these rows later.
// GenMapTrans is set even without a session id, when no row is written.
void TQvProvider::InsertIntoTransCheck() {
  TGeneralFunctions& g = gf();
  g.GenMapTrans = true;
  if (g.SessionId.empty()) return;
  xTransCheck->close();
  xTransCheck->SetSqlText("insert into Qvp_TransCheck(sessionid) values (:sessionid)");
  xTransCheck->AssignParams({TextParam("sessionid", g.SessionId)});
  xTransCheck->execsql();
}

// Resets the counter and the flag before the session test, so they are cleared even when there is
// no session and no row to delete.
void TQvProvider::DeleteFromTransCheck() {
  TGeneralFunctions& g = gf();
  g.TransCheckCount = 0;
  g.GenMapTrans = false;
  if (g.SessionId.empty()) return;
  xTransCheck->close();
  xTransCheck->SetSqlText("delete from Qvp_TransCheck where sessionid = :sessionid");
  xTransCheck->AssignParams({TextParam("sessionid", g.SessionId)});
  xTransCheck->execsql();
}

// Tells whether as many saves were recorded as the run counted. With two rows in the table the
// count is 2 + 1 = 3, so TransCheckCount must be 3. Without a session id nothing is compared and
// the answer is true.
bool TQvProvider::ValidateTransCheck() {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("uQvProvider\\ValidateTransCheck starts.");
  g.DoDebug.Msg("uQvProvider\\SessioID " + g.SessionId);
  bool same = true;
  if (!g.SessionId.empty()) {
    forcds->close();
    forcds->SetSqlText("select sessionid from Qvp_TransCheck where sessionid = :sessionid");
    forcds->AssignParams({TextParam("sessionid", g.SessionId)});
    forcds->open();
    // The save that opened the check counts itself without a row.
    const int counted = static_cast<int>(forcds->RecordCount()) + 1;
    forcds->close();
    if (counted == g.TransCheckCount) {
      g.DoDebug.Msg("uQvProvider\\TransCheckCounts are same.");
    } else {
      g.DoDebug.Msg("uQvProvider\\TransCheckCounts in table: " + std::to_string(counted));
      g.DoDebug.Msg("uQvProvider\\TransCheckCounts on run " + std::to_string(g.TransCheckCount));
      g.DoDebug.Msg("uQvProvider\\TransCheckCount mismatching.");
      same = false;
    }
  }
  // Has to follow the comparison, because it sets TransCheckCount to zero and deletes the counted
  // rows. It runs on a mismatch as well, so the next save starts afresh.
  DeleteFromTransCheck();
  g.TransCheckCount = 0;
  g.DoDebug.Msg("uQvProvider\\ValidateTransCheck ends.");
  return same;
}

// An empty version tries the v1 table and then v2, while "v1" or "v2" asks that one alone and any
// other text gives null. A v2 result is handed over even when it has no rows, so callers must test
// for null and for an empty dataset.
std::unique_ptr<TXDS> TQvProvider::CheckQvProcessDef(const std::string& transtype,
                                                     const std::string& PEGVersion) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("CheckQvProcessDef starts...");
  const std::string version = LowerCase(PEGVersion);
  std::unique_ptr<TXDS> found;
  std::string error;
  // A missing table is answered as no definitions; the savepoint keeps an
  // open transaction usable after it.
  const bool ok = dbm->TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> defs = dbm->GetXDS();
        defs->SetBuffered(true);
        const qv::sql::Params key{TextParam("transid", LowerCase(transtype))};
        if (version.empty() || version == "v1") {
          defs->SetSqlText("select * from QvProcessDef where " + g.SQLLower +
                           "(transid)=:transid and " + g.SQLLower + "(active)='t' and " +
                           g.SQLLower + "(tasktype)='make' ");
          defs->AssignParams(key);
          defs->open();
          // A v1 result counts only if it has rows. The return leaves just the lambda, so the
          // method still goes on to its check of ok.
          if (!defs->isempty()) {
            found = std::move(defs);
            return;
          }
        }
        if (version == "v2" || version.empty()) {
          // The same dataset may still be open from the v1 query.
          defs->close();
          // Amendment processes are left out. Null needs its own test, since in SQL a null
          // compared with <> 't' is not true and the row would be lost.
          defs->SetSqlText(
              "SELECT ppm.powner as processowner , ppm.pownerflg as processownerflg, "
              "ppm.amendment, pdv.*  FROM QvprocessDefV2 pdv  JOIN qvpdef_peg_processmaster ppm "
              "ON pdv.processname = ppm.caption  WHERE " +
              g.SQLLower + "(transid)=:transid and " + g.SQLLower + "(active)='t' " + " and " +
              g.SQLLower + "(tasktype)=" + "'make'" +
              " and (ppm.amendment is null or ppm.amendment = '' or " + g.SQLLower +
              "(ppm.amendment)<> 't')");
          defs->AssignParams(key);
          defs->open();
          found = std::move(defs);
        }
      },
      &error);
  if (!ok) {
    g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\CheckQvProcessDef - " + error);
    g.DoDebug.Msg("CheckQvProcessDef Error : " + error);
    return nullptr;
  }
  g.DoDebug.Msg("CheckQvProcessDef ends.");
  return found;
}

// Finds the definitions CheckQvProcessDef leaves out, those whose amendment is 't'. The result is
// either null or an open dataset with at least one row.
std::unique_ptr<TXDS> TQvProvider::IsAmendmentEnabled(const std::string& transtype) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("IsAmendmentEnabled starts...");
  std::unique_ptr<TXDS> found;
  std::string error;
  // A missing table is answered as no amendment process.
  const bool ok = dbm->TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> defs = dbm->GetXDS();
        defs->SetSqlText(
            "SELECT ppm.powner as processowner , ppm.pownerflg as processownerflg, ppm.amendment, pdv.*  FROM "
            "QvprocessDefV2 pdv  JOIN qvpdef_peg_processmaster ppm ON pdv.processname = ppm.caption  WHERE " +
            g.SQLLower + "(transid)=:transid and " + g.SQLLower + "(active)='t' " + " and " + g.SQLLower +
            "(ppm.amendment) = 't' " + " order by indexno");
        defs->AssignParams(qv::sql::Params{TextParam("transid", LowerCase(transtype))});
        defs->open();
        if (!defs->isempty()) found = std::move(defs);
      },
      &error);
  // The dataset is handed over as the last step of the lambda, so after a failed query found is
  // still null, and only the log tells an error from no definitions.
  if (!ok) {
    g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\IsAmendmentEnabled - " + error);
    g.DoDebug.Msg("IsAmendmentEnabled Error : " + error);
  }
  g.DoDebug.Msg("IsAmendmentEnabled ends.");
  return found;
}

}  // namespace qv
