// TNamedLock: a lock on a name that every session of the project database
// sees, held by the session of the manager's current connection: a session
// advisory lock on PostgreSQL (keyed by the schema and the name), GET_LOCK on
// MySQL and MariaDB (keyed by the database and the name). Other engines take
// none. The lock is taken on construction and given back when the object
// goes, or, when a transaction is open then, once that transaction has
// ended, so that what the holder wrote is committed or gone before the next
// holder reads. The server gives it back at the latest when the session ends
// or the pool resets it. Not copyable; one object per use, on the call's
// thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv {

class TDBManager;
struct TConnection;

class TNamedLock {
 public:
  // Waits up to `wait` for the lock on `name` (compared as given). Raises
  // QvException(busyMessage) when another session holds it all that time,
  // and QvException(busyMessage) with the database's text as the operator's
  // detail when the lock statement fails.
  TNamedLock(TDBManager& dbm, std::string name, std::chrono::milliseconds wait, const std::string& busyMessage);
  // Gives the lock back (see the class comment); never raises.
  ~TNamedLock();
  TNamedLock(const TNamedLock&) = delete;
  TNamedLock& operator=(const TNamedLock&) = delete;

  // The engine's statements that try the lock (answering one column, 1 when
  // it was taken) and give it back; "" for an engine without named locks.
  // The name is the parameter :name, the wait in seconds :wait.
  static std::string TrySql(std::string_view dbType);
  static std::string ReleaseSql(std::string_view dbType);

 private:
  TDBManager& dbm_;
  // The session that gives the lock back when the object goes; null when
  // none is held or the transaction's end gives it back.
  TConnection* connection_ = nullptr;
  std::string name_;
  std::string release_;
};

}  // namespace qv
