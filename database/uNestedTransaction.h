// TNestedTransaction: the unit of work of one handler that must write inside
// a database transaction whether or not an earlier piece of the same call
// already opened one. Without an open transaction it starts its own on the
// named connection; with one open it sets a savepoint of that transaction, so
// that its failure takes back only its own work and its success leaves the
// commit to the code that opened the transaction. One object per handler run,
// on the call's thread; not copyable.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

class TConnection;
class TDBManager;

class TNestedTransaction {
 public:
  // Starts the transaction on connectionName, or sets a savepoint of the
  // manager's open one. Raises what StartTransaction or the savepoint raise.
  TNestedTransaction(TDBManager& dbm, std::string connectionName);
  // Takes the work back (Rollback) unless Commit, Keep or Rollback ended it.
  ~TNestedTransaction();
  TNestedTransaction(const TNestedTransaction&) = delete;
  TNestedTransaction& operator=(const TNestedTransaction&) = delete;

  // True when this object started the transaction.
  bool Own() const { return own_; }
  // Own: commits. Savepoint: releases it; the open transaction goes on.
  // Raises the commit's failure.
  void Commit();
  // Own: leaves the transaction open for the caller to end. Savepoint:
  // releases it.
  void Keep();
  // Own: rolls the transaction back. Savepoint: rolls back to it, and the
  // work registered for the transaction's end since it was set is dropped
  // (its rolledBack runs). Never raises (a failure to roll back is traced).
  void Rollback();

 private:
  void Release();

  TDBManager& dbm_;
  std::string connection_;
  std::string savepoint_;  // empty when own_
  TConnection* savepointConnection_ = nullptr;  // the connection holding the savepoint
  size_t endWorkBefore_ = 0;  // its end work when the savepoint was set
  bool own_ = false;
  bool done_ = false;
};

}  // namespace qv
