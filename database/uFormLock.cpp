#include "database/uFormLock.h"

#include <algorithm>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "platform/sql/SqlPool.h"

namespace qv {

namespace {

// The key of the form within the schema (PostgreSQL, Oracle): projects on
// one server must not lock each other's forms. The lock table of MySQL and
// MariaDB and the application locks of MS SQL belong to the database.
constexpr char kPgKey[] = "hashtextextended(current_schema() || '/form/' || :name, 0)";
constexpr char kOracleKey[] = "ora_hash(sys_context('userenv', 'current_schema') || '/form/' || :name, 1073741823)";

constexpr char kMyCreate[] = "create table if not exists qvformlocks (name varchar(255) not null primary key)";
// Every stored form gets its row at once: a write of a form without one
// holds the row's place, where publications of other forms would wait too.
constexpr char kMyFill[] = "insert ignore into qvformlocks (name) select distinct lower(name) from tstructs";
constexpr char kMyFind[] = "select name from qvformlocks where name = :name";

std::string Seconds(std::chrono::milliseconds wait) {
  return std::to_string(std::max<int64_t>((wait.count() + 999) / 1000, 1));
}

// The locking read of the form's row; MariaDB waits at most `wait`, MySQL
// as long as its server's lock wait lasts.
std::string MySqlLockRead(std::string_view dbType, TFormLockMode mode, std::chrono::milliseconds wait) {
  std::string sql = std::string(kMyFind) + (mode == TFormLockMode::Whole ? " for update" : " lock in share mode");
  if (dbType == "mariadb") sql += " wait " + Seconds(wait);
  return sql;
}

// The form's first row, which waits for the writes that read its place.
std::string MySqlRowInsert(std::string_view dbType, std::chrono::milliseconds wait) {
  const std::string insert = "insert ignore into qvformlocks (name) values (:name)";
  return dbType == "mariadb" ? "set statement innodb_lock_wait_timeout = " + Seconds(wait) + " for " + insert : insert;
}

std::string BusyMessage(const std::string& form) {
  return "The form " + form + " is being published; try again later.";
}

// The wait for the lock ended: PostgreSQL's lock_timeout, MySQL's lock wait.
bool LockWaitEnded(const qv::sql::SqlError& e) {
  return e.SqlState() == "55P03" || std::string_view(e.what()).find("Lock wait timeout") != std::string_view::npos;
}

[[noreturn]] void RaiseBusy(const std::string& form) {
  throw QvException(BusyMessage(form), "The lock of form " + form + " was not taken in time");
}

}  // namespace

std::string TFormLock::LockSql(std::string_view dbType, TFormLockMode mode) {
  const bool whole = mode == TFormLockMode::Whole;
  if (dbType == "postgre")
    return std::string("select ") + (whole ? "pg_advisory_xact_lock(" : "pg_advisory_xact_lock_shared(") + kPgKey +
           ")::text";
  if (dbType == "ms sql")
    return std::string("declare @r int; exec @r = sp_getapplock @Resource = :name, @LockMode = '") +
           (whole ? "Exclusive" : "Shared") + "', @LockOwner = 'Transaction', @LockTimeout = :wait; select @r";
  if (dbType == "oracle")
    // A whole lock outlives the commits of the schema statements.
    return std::string("declare r integer; begin r := dbms_lock.request(") + kOracleKey + ", " +
           (whole ? "dbms_lock.x_mode" : "dbms_lock.s_mode") + ", :wait, " + (whole ? "false" : "true") +
           "); if r not in (0, 4) then raise_application_error(-20001, 'The form lock was not taken: ' || r); "
           "end if; end;";
  return "";
}

std::string TFormLock::ReleaseSql(std::string_view dbType) {
  if (dbType == "postgre") return std::string("select pg_advisory_unlock(") + kPgKey + ")";
  if (dbType == "oracle")
    return std::string("declare r integer; begin r := dbms_lock.release(") + kOracleKey + "); end;";
  return "";
}

// A whole lock held: where it is held and how it is given back.
struct TFormLock::THeld {
  TDBManager* dbm = nullptr;
  TConnection* connection = nullptr;  // the manager's connection it was taken for
  std::string name;                   // the form, lower case
  std::string release;                // the statement that gives it back on `connection`
  // MySQL and MariaDB: the second connection whose transaction holds the row.
  std::unique_ptr<qv::sql::Connection> holder;
  bool given = false;

  // Gives the lock back; `onManager` false when the manager may be gone
  // (the server then frees what the manager's session holds with it).
  void GiveBack(bool onManager = true) {
    if (given) return;
    given = true;
    if (holder) {
      try {
        holder->Rollback();
      } catch (const std::exception&) {
        // The pool resets (or closes) it: the row goes with its transaction.
      }
      qv::sql::ConnectionPool::Shared().Release(std::move(holder));
    }
    if (!onManager || release.empty() || !dbm || dbm->Connection != connection) return;
    try {
      std::unique_ptr<TXDS> q = dbm->GetXDS();
      q->SetBuffered(true);
      q->SetSqlText(release);
      q->AssignParams({{"name", qv::sql::ParamType::Text, name}});
      q->open();
      q->close();
    } catch (const std::exception& e) {
      dbm->gf.DoDebug.Msg("The lock of form " + name + " was not given back: " + e.what());
    }
  }
  ~THeld() { GiveBack(false); }
};

TFormLock::TFormLock(std::shared_ptr<THeld> held) : held_(std::move(held)) {}

TFormLock::~TFormLock() {
  if (held_) held_->GiveBack();
}

namespace {

// The whole locks the transactions of this thread's managers hold, so that
// a second take of one takes nothing more (on MySQL it would wait for its
// own first). Gone with their transaction.
thread_local std::vector<std::weak_ptr<TFormLock::THeld>> wholeLocks;

bool HoldsWhole(const TConnection* c, const std::string& name) {
  std::erase_if(wholeLocks, [](const std::weak_ptr<TFormLock::THeld>& w) { return w.expired(); });
  return std::any_of(wholeLocks.begin(), wholeLocks.end(), [&](const std::weak_ptr<TFormLock::THeld>& w) {
    const std::shared_ptr<TFormLock::THeld> held = w.lock();
    return held && !held->given && held->connection == c && held->name == name;
  });
}

// Makes the lock table on a connection of the pool for the manager's
// connection: outside the caller's transaction, which a schema statement
// would commit on MySQL.
void MakeLockTable(TConnection& c) {
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  std::unique_ptr<qv::sql::Connection> other = pool.Acquire(c.Spec);
  try {
    other->Execute(kMyCreate);
    try {
      other->Execute(kMyFill);
    } catch (const qv::sql::SqlError&) {
      // A project without stored forms: each gets its row when published.
    }
  } catch (...) {
    pool.Release(std::move(other));
    throw;
  }
  pool.Release(std::move(other));
}

// The MySQL statement `sql` on `run`, the lock table made first when it is
// missing.
template <typename Run>
void WithLockTable(TConnection& c, const Run& run) {
  try {
    run();
  } catch (const qv::sql::SqlError& e) {
    if (!e.TableMissing()) throw;
    MakeLockTable(c);
    run();
  }
}

void LockSharedMySql(TDBManager& dbm, const std::string& name, std::chrono::milliseconds wait) {
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  try {
    WithLockTable(*dbm.Connection, [&] {
      q->close();
      q->SetSqlText(MySqlLockRead(dbm.Connection->DbType, TFormLockMode::Shared, wait));
      q->AssignParams({{"name", qv::sql::ParamType::Text, name}});
      // A form without its row yet: the read holds the place where a
      // publication would put it, which then waits as for the row.
      q->open();
      q->close();
    });
  } catch (const qv::sql::SqlError& e) {
    if (LockWaitEnded(e)) RaiseBusy(name);
    // The lock table is newer than the view the transaction has read in
    // already (made just now, by this call or a publication as it began):
    // the transaction goes on without the lock, once.
    if (std::string_view(e.what()).find("Table definition has changed") != std::string_view::npos) {
      dbm.gf.DoDebug.Msg("The lock table was made within this transaction: form " + name + " is written unlocked");
      return;
    }
    throw;
  }
}

std::unique_ptr<qv::sql::Connection> LockWholeMySql(TConnection& c, const std::string& name,
                                                    std::chrono::milliseconds wait) {
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  std::unique_ptr<qv::sql::Connection> holder = pool.Acquire(c.Spec);
  try {
    const qv::sql::Params params{{"name", qv::sql::ParamType::Text, name}};
    try {
      WithLockTable(c, [&] {
        if (holder->Query(kMyFind, params)->RecordCount() == 0) holder->Execute(MySqlRowInsert(c.DbType, wait), params);
      });
      holder->Begin();
      holder->Query(MySqlLockRead(c.DbType, TFormLockMode::Whole, wait), params);
    } catch (const qv::sql::SqlError& e) {
      if (LockWaitEnded(e)) RaiseBusy(name);
      throw;
    }
  } catch (...) {
    try {
      if (holder->InTransaction()) holder->Rollback();
    } catch (const std::exception&) {
    }
    pool.Release(std::move(holder));
    throw;
  }
  return holder;
}

// PostgreSQL: at once when it is free, else waiting in the lock's queue (a
// publication before the saves that came after it) at most `wait`.
void LockPostgres(TDBManager& dbm, const std::string& name, TFormLockMode mode, std::chrono::milliseconds wait,
                  bool inTransaction) {
  const bool whole = mode == TFormLockMode::Whole;
  const std::string prefix = inTransaction ? "pg_try_advisory_xact_lock" : "pg_try_advisory_lock";
  const std::string attempt =
      "select case when " + prefix + (whole ? "" : "_shared") + "(" + kPgKey + ") then 1 else 0 end";
  const qv::sql::Params params{{"name", qv::sql::ParamType::Text, name}};
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(attempt);
  q->AssignParams(params);
  q->open();
  const bool taken = !q->isempty() && q->Fields(0).AsString() == "1";
  q->close();
  if (taken) return;
  const std::string waited = inTransaction ? TFormLock::LockSql("postgre", mode)
                                           : std::string("select pg_advisory_lock(") + kPgKey + ")::text";
  q->SetSqlText("select current_setting('lock_timeout')");
  q->open();
  const std::string before = q->Fields(0).AsString();
  q->close();
  const auto setTimeout = [&](const std::string& value) {
    q->SetSqlText(std::string("select set_config('lock_timeout', :timeout, ") + (inTransaction ? "true" : "false") +
                  ")");
    q->AssignParams({{"timeout", qv::sql::ParamType::Text, value}});
    q->open();
    q->close();
  };
  setTimeout(std::to_string(std::max<int64_t>(wait.count(), 1)) + "ms");
  try {
    q->SetSqlText(waited);
    q->AssignParams(params);
    q->open();
    q->close();
  } catch (const qv::sql::SqlError& e) {
    if (!LockWaitEnded(e)) throw;
    if (!inTransaction) setTimeout(before);
    RaiseBusy(name);
  }
  setTimeout(before);
}

}  // namespace

std::unique_ptr<TFormLock> LockForm(TDBManager& dbm, const std::string& form, TFormLockMode mode,
                                    std::chrono::milliseconds wait) {
  TConnection* c = dbm.Connection;
  if (!c) return nullptr;
  const std::string name = LowerCase(Trim(form));
  const std::string& dbType = c->DbType;
  const bool inTransaction = c->InTransaction();
  const bool whole = mode == TFormLockMode::Whole;
  if (!whole && !inTransaction)
    throw QvException("The records of form " + name + " are written outside a transaction");
  if (dbType == "access") return nullptr;
  if (whole && HoldsWhole(c, name)) return nullptr;
  dbm.gf.DoDebug.Msg("Taking the " + std::string(whole ? "whole" : "shared") + " lock of form " + name);

  auto held = std::make_shared<TFormLock::THeld>();
  held->dbm = &dbm;
  held->connection = c;
  held->name = name;
  if (dbType == "postgre") {
    LockPostgres(dbm, name, mode, wait, inTransaction);
    if (inTransaction) return nullptr;  // the transaction's end gives it back
    held->release = TFormLock::ReleaseSql(dbType);
  } else if (IsMySqlFamily(dbType)) {
    if (!whole) {
      LockSharedMySql(dbm, name, wait);
      return nullptr;
    }
    held->holder = LockWholeMySql(*c, name, wait);
  } else {
    const std::string sql = TFormLock::LockSql(dbType, mode);
    if (sql.empty()) return nullptr;
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(sql);
    const int64_t waitUnits = dbType == "ms sql" ? wait.count() : (wait.count() + 999) / 1000;
    q->AssignParams({{"name", qv::sql::ParamType::Text, dbType == "ms sql" ? "form/" + name : name},
                     {"wait", qv::sql::ParamType::Number, std::to_string(waitUnits)}});
    if (dbType == "ms sql") {
      q->open();
      const int result = q->isempty() ? -999 : static_cast<int>(q->Fields(0).AsInteger());
      q->close();
      if (result == -1) RaiseBusy(name);
      if (result < 0)
        throw qv::sql::SqlError("The lock of form " + name + " was not taken: " + std::to_string(result),
                                result == -3 ? "40001" : "");
      return nullptr;  // held by the transaction on MS SQL
    }
    q->execsql();
    if (!whole) return nullptr;
    held->release = TFormLock::ReleaseSql(dbType);
  }
  if (!whole) return nullptr;
  wholeLocks.push_back(held);
  if (inTransaction) {
    // Given back once what the publication wrote is committed or gone, and
    // the schema statements left to its end have run.
    dbm.GiveBackAtTransactionEnd([held] { held->GiveBack(); });
    return nullptr;
  }
  return std::unique_ptr<TFormLock>(new TFormLock(std::move(held)));
}

}  // namespace qv
