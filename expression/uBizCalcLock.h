// TBizCalcLock: a database-wide lock that serialises the business
// calculations sharing work tables (bill-of-materials explosion, MRP run)
// across sessions on one database. PostgreSQL takes an advisory lock (inside
// a transaction one that ends with it, so an aborted transaction cannot keep
// it), MySQL and MariaDB GET_LOCK, the other engines a row of the table
// qvcalclocks updated inside the caller's transaction. Held for the object's
// life; one object per use, on the call's thread.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class TDBManager;

class TBizCalcLock {
 public:
  // Waits for the lock `name` on dbm's current connection; raises QvException
  // "Timed out waiting for the database lock <name>" after waitSeconds
  // (MySQL/MariaDB) and the database's error when the lock cannot be taken.
  TBizCalcLock(TDBManager& dbm, std::string name, int waitSeconds = 600);
  // Releases a lock that does not end with the transaction; never raises.
  ~TBizCalcLock();
  TBizCalcLock(const TBizCalcLock&) = delete;
  TBizCalcLock& operator=(const TBizCalcLock&) = delete;

  // The statements of an engine: taking the lock, and releasing it ("" when
  // it ends with the transaction).
  static std::string AcquireSql(std::string_view dbType, bool inTransaction, std::string_view name,
                                int waitSeconds);
  static std::string ReleaseSql(std::string_view dbType, bool inTransaction, std::string_view name);

 private:
  TDBManager& dbm_;
  std::string name_;
  std::string release_;
};

}  // namespace qv
