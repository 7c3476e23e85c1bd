// The lock of a form: every write of one of its records holds it shared, a
// publication that changes the form's tables takes it whole, so that such a
// publication waits for the writes in flight and holds new ones until it
// commits. It lives in the database, so that every host of the project sees
// it: on PostgreSQL a transaction advisory lock keyed by the schema and the
// form; on MySQL and MariaDB the form's row of qvformlocks (made on first
// use), held shared by the write's own transaction and whole by a
// transaction of a second connection, which the publication's schema
// statements, committing as they run, do not end; on MS SQL an application
// lock of the transaction; on Oracle a user lock, held whole by the session,
// since schema statements commit there too. Access takes none.
//
// A lock taken inside the manager's transaction is held to that
// transaction's end (commit or rollback) and cannot be given back before; a
// whole lock taken outside a transaction is held by the TFormLock the call
// answers. One call's thread; not copyable.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class TDBManager;

enum class TFormLockMode { Shared, Whole };

// The wait for a form's lock: saves wait for a publication and a
// publication for the saves in flight at most this long.
inline constexpr std::chrono::seconds kFormLockWait{60};

class TFormLock {
 public:
  // Gives back a whole lock taken outside a transaction; never raises.
  ~TFormLock();
  TFormLock(const TFormLock&) = delete;
  TFormLock& operator=(const TFormLock&) = delete;

  // The engine's statement that takes the lock of the form `:name` in
  // `mode` inside a transaction, waiting at most `:wait` (seconds, or
  // milliseconds on MS SQL): PostgreSQL's answers nothing to read, MS SQL's
  // the application lock's result; "" where the engine takes another road
  // (MySQL, MariaDB) or none (Access). For the tests of the engines this
  // server reaches only by ODBC.
  static std::string LockSql(std::string_view dbType, TFormLockMode mode);
  // The statement that gives back a whole lock that outlives transactions
  // (Oracle, and PostgreSQL outside one); "" where none is needed.
  static std::string ReleaseSql(std::string_view dbType);

  struct THeld;

 private:
  friend std::unique_ptr<TFormLock> LockForm(TDBManager& dbm, const std::string& form, TFormLockMode mode,
                                             std::chrono::milliseconds wait);
  explicit TFormLock(std::shared_ptr<THeld> held);
  std::shared_ptr<THeld> held_;
};

// Takes the lock of form `form` (any case) in `mode`, waiting at most
// `wait`. Inside the manager's open transaction it is held to that
// transaction's end and the answer is null; a whole lock taken outside one
// is held by the answer. A shared lock needs the transaction (QvException
// otherwise). Taking a lock the transaction holds already takes nothing
// more. Raises QvException "The form <form> is being published; try again
// later." when the wait ends, and the database's failure (a SqlError, a
// deadlock's victim among them) when the lock statement fails.
std::unique_ptr<TFormLock> LockForm(TDBManager& dbm, const std::string& form, TFormLockMode mode,
                                    std::chrono::milliseconds wait = kFormLockWait);

}  // namespace qv
