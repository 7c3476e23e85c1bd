/*
 * Looks for rows first on the manager's own connection and then, if an open MySQL transaction
 * could hide newer commits, on a second pooled connection.
 */
#include "database/uCommittedRead.h"

#include "database/uDBManager.h"
#include "platform/sql/SqlPool.h"

namespace qv {

bool KeepsOlderView(const TDBManager& dbm) {
  const TConnection* c = dbm.Connection;
  return c && c->IsMySql() && c->InTransaction();
}

std::unique_ptr<qv::sql::Result> QueryCommitted(TDBManager& dbm, const std::string& sql,
                                                const qv::sql::Params& params) {
  if (!KeepsOlderView(dbm)) return nullptr;
  TConnection* c = dbm.Connection;
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  std::unique_ptr<qv::sql::Connection> other = pool.Acquire(c->Spec);
  // Hands the connection back on every way out, including when Query throws.
  struct TGiveBack {
    qv::sql::ConnectionPool& pool;
    std::unique_ptr<qv::sql::Connection>& connection;
    ~TGiveBack() { pool.Release(std::move(connection)); }
  } giveBack{pool, other};
  dbm.gf.DoDebug.Msg("committed: " + sql);
  return other->Query(sql, params);
}

bool FindsRowNow(TDBManager& dbm, TXDS& query) {
  // The own connection goes first because only it sees this transaction's uncommitted writes; a
  // row found there spares the second read.
  query.open();
  const bool own = !query.isempty();
  query.close();
  if (own) return true;
  const std::unique_ptr<qv::sql::Result> committed = QueryCommitted(dbm, query.GetSqlText(), query.BoundParams());
  return committed && committed->RecordCount() > 0;
}

}  // namespace qv
