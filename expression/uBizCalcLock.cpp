// TBizCalcLock: the per-engine lock statements.
#include "expression/uBizCalcLock.h"

#include <cstdint>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"

namespace qv {

namespace {

// A stable 63-bit key for PostgreSQL's advisory locks (FNV-1a of the name).
int64_t LockKey(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : name) h = (h ^ ch) * 1099511628211ull;
  return static_cast<int64_t>(h & 0x7fffffffffffffffull);
}

}  // namespace

std::string TBizCalcLock::AcquireSql(std::string_view dbType, bool inTransaction,
                                     std::string_view name, int waitSeconds) {
  if (dbType == "postgre")
    return std::string(inTransaction ? "select pg_advisory_xact_lock(" : "select pg_advisory_lock(") +
           std::to_string(LockKey(name)) + ")";
  if (IsMySqlFamily(dbType))
    return "select GET_LOCK(" + QuotedSqlText(dbType, name) + ", " + std::to_string(waitSeconds) +
           ")";
  return "update qvcalclocks set lockname = lockname where lockname = " +
         QuotedSqlText(dbType, name);
}

std::string TBizCalcLock::ReleaseSql(std::string_view dbType, bool inTransaction,
                                     std::string_view name) {
  if (dbType == "postgre")
    return inTransaction ? "" : "select pg_advisory_unlock(" + std::to_string(LockKey(name)) + ")";
  if (IsMySqlFamily(dbType)) return "select RELEASE_LOCK(" + QuotedSqlText(dbType, name) + ")";
  return "";
}

TBizCalcLock::TBizCalcLock(TDBManager& dbm, std::string name, int waitSeconds)
    : dbm_(dbm), name_(std::move(name)) {
  const std::string dbType = dbm.Connection ? dbm.Connection->DbType : dbm.gf.dbase;
  const bool inTransaction = dbm.InTransaction();
  auto q = dbm.GetXDS();
  if (!IsMySqlFamily(dbType) && dbType != "postgre") {
    // The row must exist before it can be locked; a second insert of it fails harmlessly.
    q->SetSqlText("insert into qvcalclocks (lockname) values (" + QuotedSqlText(dbType, name_) + ")");
    q->TryExecSql();
  }
  q->SetSqlText(AcquireSql(dbType, inTransaction, name_, waitSeconds));
  if (IsMySqlFamily(dbType)) {
    q->open();
    if (q->isempty() || q->Fields(0).AsString() != "1")
      throw QvException("Timed out waiting for the database lock " + name_);
  } else if (dbType == "postgre") {
    q->open();
  } else {
    q->execsql();
  }
  release_ = ReleaseSql(dbType, inTransaction, name_);
}

TBizCalcLock::~TBizCalcLock() {
  if (release_.empty()) return;
  try {
    auto q = dbm_.GetXDS();
    q->SetSqlText(release_);
    q->open();
  } catch (...) {
    // The server frees a session lock when the connection closes at the latest.
  }
}

}  // namespace qv
