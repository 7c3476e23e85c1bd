#include "database/uNestedTransaction.h"

#include <exception>
#include <functional>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uStatementTime.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

namespace {

// Savepoint names are unique per thread, so nested units never share one
// (a repeated name replaces the earlier savepoint on MySQL).
std::string NextSavepointName() {
  thread_local unsigned counter = 0;
  return "qv_unit_" + std::to_string(++counter);
}

void RunDialect(TDBManager& dbm, TSavepointStep step, const std::string& name) {
  TConnection* c = dbm.Connection;
  const std::string sql = SavepointSql(c->DbType, step, name);
  if (sql.empty()) return;
  c->CheckUsable();
  TStatementTimer timed(*c, &dbm.gf);
  c->Backend->Execute(sql);
}

}  // namespace

TNestedTransaction::TNestedTransaction(TDBManager& dbm, std::string connectionName)
    : dbm_(dbm), connection_(std::move(connectionName)) {
  if (!dbm_.InTransaction()) {
    dbm_.StartTransaction(connection_);
    own_ = true;
    return;
  }
  savepoint_ = NextSavepointName();
  dbm_.gf.DoDebug.Msg("Savepoint " + savepoint_ + " in the open transaction");
  RunDialect(dbm_, TSavepointStep::Set, savepoint_);
  savepointConnection_ = dbm_.Connection;
  endWorkBefore_ = savepointConnection_->AtTransactionEnd.size();
}

TNestedTransaction::~TNestedTransaction() {
  if (!done_) Rollback();
}

void TNestedTransaction::Release() {
  done_ = true;
  if (!dbm_.InTransaction()) return;
  try {
    RunDialect(dbm_, TSavepointStep::Release, savepoint_);
  } catch (const qv::sql::SqlError& e) {
    // On MySQL and MariaDB a schema statement of the unit (a publication in
    // a save) committed the transaction, and its savepoints with it: the
    // unit's work is committed, what follows it is in the transaction the
    // connection began then, and there is nothing left to release.
    const TConnection* c = dbm_.Connection;
    if (!c || !IsMySqlFamily(c->DbType) ||
        !ContainsText(e.what(), "SAVEPOINT " + savepoint_ + " does not exist"))
      throw;
    dbm_.gf.DoDebug.Msg("Savepoint " + savepoint_ + " ended with the transaction a schema statement committed");
  }
}

void TNestedTransaction::Commit() {
  if (done_) return;
  if (!own_) return Release();
  done_ = true;
  dbm_.Commit(connection_);
}

void TNestedTransaction::Keep() {
  if (done_) return;
  if (!own_) return Release();
  done_ = true;
}

void TNestedTransaction::Rollback() {
  if (done_) return;
  done_ = true;
  try {
    if (own_) return dbm_.RollBack(connection_);
    if (dbm_.InTransaction()) RunDialect(dbm_, TSavepointStep::Rollback, savepoint_);
  } catch (const std::exception& e) {
    dbm_.gf.DoDebug.Msg(std::string("Rollback failed : ") + e.what());
  }
  // What the taken-back work would have done at the commit (removing the
  // files of rows it deleted, say) must not happen.
  auto& work = savepointConnection_->AtTransactionEnd;
  while (work.size() > endWorkBefore_) {
    const std::function<void()> undo = std::move(work.back().rolledBack);
    work.pop_back();
    try {
      if (undo) undo();
    } catch (const std::exception& e) {
      dbm_.gf.DoDebug.Msg(std::string("Error in work after the rollback : ") + e.what());
    }
  }
}

}  // namespace qv
