#include "database/uNamedLock.h"

#include <thread>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"

namespace qv {

namespace {

// PostgreSQL's try does not wait: it is asked again after this pause.
constexpr std::chrono::milliseconds kPollPause{100};

// The key of the name within the schema (PostgreSQL) or database (MySQL):
// projects on one server must not lock each other's names.
constexpr char kPgKey[] = "hashtextextended(current_schema() || '/' || :name, 0)";
constexpr char kMyKey[] = "concat('qvlock', md5(concat(database(), '/', :name)))";

}  // namespace

std::string TNamedLock::TrySql(std::string_view dbType) {
  if (dbType == "postgre") return std::string("select case when pg_try_advisory_lock(") + kPgKey + ") then 1 else 0 end";
  if (IsMySqlFamily(dbType)) return std::string("select get_lock(") + kMyKey + ", :wait)";
  return "";
}

std::string TNamedLock::ReleaseSql(std::string_view dbType) {
  if (dbType == "postgre") return std::string("select pg_advisory_unlock(") + kPgKey + ")";
  if (IsMySqlFamily(dbType)) return std::string("select release_lock(") + kMyKey + ")";
  return "";
}

namespace {

// Gives the lock on `name` back on `connection`, when the manager still
// works on it; a failure is traced (the server frees the lock with the session).
void GiveBack(TDBManager& dbm, TConnection* connection, const std::string& release, const std::string& name) {
  if (release.empty() || dbm.Connection != connection) return;
  try {
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(release);
    q->AssignParams(qv::sql::Params{{"name", qv::sql::ParamType::Text, name}});
    q->open();
    q->close();
  } catch (const std::exception& e) {
    dbm.gf.DoDebug.Msg("The lock on " + name + " was not given back: " + e.what());
  }
}

}  // namespace

TNamedLock::TNamedLock(TDBManager& dbm, std::string name, std::chrono::milliseconds wait,
                       const std::string& busyMessage)
    : dbm_(dbm), name_(std::move(name)) {
  TConnection* connection = dbm.Connection;
  const std::string dbType = connection ? connection->DbType : std::string();
  const std::string attempt = TrySql(dbType);
  if (attempt.empty()) return;
  const bool polled = dbType == "postgre";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const qv::sql::Params params{
      {"name", qv::sql::ParamType::Text, name_},
      {"wait", qv::sql::ParamType::Number, std::to_string((wait.count() + 999) / 1000)}};
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  for (;;) {
    std::string got;
    try {
      q->close();
      q->SetSqlText(attempt);
      q->AssignParams(params);
      q->open();
      got = q->isempty() ? "" : q->Fields(0).AsString();
      q->close();
    } catch (const std::exception& e) {
      throw QvException(busyMessage, "The lock on " + name_ + " could not be taken: " + e.what());
    }
    if (got == "1") break;
    if (!polled || std::chrono::steady_clock::now() >= deadline) throw QvException(busyMessage);
    std::this_thread::sleep_for(kPollPause);
  }
  const std::string release = ReleaseSql(dbType);
  if (connection->InTransaction()) {
    // The object may go first: the work holds what it needs itself.
    TDBManager* manager = &dbm;
    const std::string name = name_;
    auto giveBack = [manager, connection, release, name] { GiveBack(*manager, connection, release, name); };
    dbm.OnTransactionEnd(giveBack, giveBack);
    return;
  }
  connection_ = connection;
  release_ = release;
}

TNamedLock::~TNamedLock() { GiveBack(dbm_, connection_, release_, name_); }

}  // namespace qv
