/*
 * Takes a queue row from its claim to its final mark, and keeps one form engine for consecutive
 * rows of the same form. RunBatchRow passes the row to Claim, runs its work callback under a
 * savepoint and calls its failed callback when the work did not succeed. It notes at the start
 * whether it began the transaction and commits or rolls back only if it did.
 */
#include "actions/uBatchRows.h"

#include <exception>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "transactionengine/uDbCall.h"

namespace qv {

namespace {

// False when the claiming read finds the row no longer waiting.
bool Claim(TDBManager& dbm, const TBatchRow& row) {
  if (row.claimSql.empty()) return true;
  const std::string sql = RowLockSql(dbm.Connection->DbType, dbm.gf.forupdate, row.claimSql);
  if (sql.empty()) return true;  // an engine without row locks
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetSqlText(sql);
  q->AssignParams(row.claimParams);
  q->open();
  const bool found = !q->isempty();
  q->close();
  return found;
}

}  // namespace

TBatchRowEnd RunBatchRow(TDBManager& dbm, const TBatchRow& row) {
  const std::string connection = dbm.gf.connectionname;
  const bool began = !dbm.InTransaction();
  if (began) dbm.StartTransaction(connection);
  TBatchRowEnd end = TBatchRowEnd::Worked;
  std::string error;
  try {
    if (!Claim(dbm, row)) {
      if (began) dbm.Commit(connection);
      return TBatchRowEnd::Skipped;
    }
    const bool worked = dbm.TryUnderSavepointEverywhere(
        [&] {
          try {
            row.work();
          } catch (const QvException&) {
            throw;
          } catch (const std::exception& e) {
            // Other standard exceptions leave the work as a QvException with the same text, so the
            // savepoint call meets one type for both.
            throw QvException(e.what());
          }
        },
        &error);
    if (!worked) {
      end = TBatchRowEnd::Failed;
      row.failed(error);
    }
  } catch (...) {
    if (began) dbm.RollBack(connection);
    throw;
  }
  if (!began) return end;
  try {
    dbm.Commit(connection);
  } catch (const std::exception& e) {
    dbm.RollBack(connection);
    // The failure mark was in the transaction just rolled back, so the commit's error goes to the
    // caller.
    if (end == TBatchRowEnd::Failed) throw;
    // The work is gone with its transaction: the row is marked failed on its own.
    row.failed(e.what());
    return TBatchRowEnd::Failed;
  }
  return end;
}

TDbCall& FormEngineFor(std::unique_ptr<TDbCall>& engine, const std::string& transid,
                       TQvProvider* qvp, TDBManager& dbm) {
  if (engine && engine->transid() == transid) return *engine;
  engine.reset();
  // EnginesMade counts new engines by comparing trace lines with this exact text, so another
  // wording breaks its count.
  dbm.gf.DoDebug.MsgParts("Creating dbcall.");
  engine = std::make_unique<TDbCall>();
  engine->qvprovider = qvp;
  engine->Dbm = &dbm;
  engine->SetTransid(transid);
  engine->CreateMapObjects();
  return *engine;
}

}  // namespace qv
