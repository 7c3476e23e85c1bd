// TDBManager: connecting, application settings, connect numbers, record ids,
// server time, datasets, transactions and paging.
#include "database/uDBManager.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uConnectionEntry.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"
#include "database/uStatementTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uInt64Text.h"
#include "foundation/uKeyParts.h"
#include "foundation/uNumberText.h"
#include "platform/sql/SqlPool.h"

namespace qv {

using qv::sql::ParamType;
using qv::sql::SqlError;

namespace {

constexpr int kServerDateTries = 10;
constexpr int kConnectNoDigits = 4;
constexpr int kMaxConnectNo = 9999;
constexpr int kLastNumberDigits = 9;
constexpr int64_t kLastNumberMax = 999999999;

// A connection record for the same database as c, for work that must
// commit apart from c's transaction; its back-end is still to be opened.
std::unique_ptr<TConnection> ApartFrom(const TConnection& c) {
  auto apart = std::make_unique<TConnection>();
  apart->ConnectionName = c.ConnectionName;
  apart->DbType = c.DbType;
  apart->StoredDbType = c.StoredDbType;
  apart->Driver = c.Driver;
  apart->MsDBverno = c.MsDBverno;
  apart->SiteNo = c.SiteNo;
  apart->ProjectName = c.ProjectName;
  apart->SchemaName = c.SchemaName;
  apart->dbtimeout = c.dbtimeout;
  apart->Spec = c.Spec;
  apart->ConnectNo = c.ConnectNo;
  return apart;
}

}  // namespace

// ---- TConnection

void TConnection::CheckUsable() const {
  if (TransactionLost)
    throw SqlError("The database connection was lost inside a transaction; it must be rolled back "
                   "before the connection is used again",
                   "08006", true);
}

namespace {

// A savepoint statement: database time of the call, carried until its next
// counted statement.
void RunCarried(TConnection& c, const std::string& sql) {
  TStatementTimer timed(c);
  c.Backend->Execute(sql);
}

// Undoes a failed savepoint's work while the transaction still stands; a
// failure of the undo itself is dropped, the work's failure is the one worth
// raising.
void RollBackQuietly(TConnection& c, const std::string& sql) {
  try {
    if (c.Backend->InTransaction()) RunCarried(c, sql);
  } catch (const SqlError&) {
  }
}

}  // namespace

void TConnection::UnderSavepoint(const std::function<void()>& work) {
  CheckUsable();
  if (!IsPostgres() || !InTransaction()) return work();
  const std::string name = "qv_sp_" + std::to_string(++savepoints_);
  try {
    RunCarried(*this, "SAVEPOINT " + name);
    work();
    RunCarried(*this, "RELEASE SAVEPOINT " + name);
    --savepoints_;
  } catch (...) {
    --savepoints_;
    RollBackQuietly(*this, "ROLLBACK TO SAVEPOINT " + name);
    throw;
  }
}

void TConnection::ReadUnderSavepoint(const std::function<void()>& work) {
  CheckUsable();
  if (!IsPostgres() || !InTransaction()) return work();
  const std::string name = "qv_sp_" + std::to_string(++savepoints_);
  try {
    RunCarried(*this, "SAVEPOINT " + name);
    work();
  } catch (...) {
    --savepoints_;
    RollBackQuietly(*this, "ROLLBACK TO SAVEPOINT " + name);
    throw;
  }
  --savepoints_;
  try {
    RunCarried(*this, "RELEASE SAVEPOINT " + name);
  } catch (const SqlError&) {
    // A failed query the work caught itself: nothing it read is lost.
    RunCarried(*this, "ROLLBACK TO SAVEPOINT " + name);
    RunCarried(*this, "RELEASE SAVEPOINT " + name);
  }
}

void TConnection::UnderSavepointEverywhere(const std::function<void()>& work) {
  CheckUsable();
  if (IsPostgres() || !InTransaction()) return UnderSavepoint(work);
  const bool mssql = DbType == "ms sql", oracle = DbType == "oracle";
  if (!mssql && !oracle && !IsMySql()) return work();
  const std::string name = "qv_sp_" + std::to_string(++savepoints_);
  try {
    RunCarried(*this, mssql ? "SAVE TRANSACTION " + name : "SAVEPOINT " + name);
    work();
    if (IsMySql()) RunCarried(*this, "RELEASE SAVEPOINT " + name);
    --savepoints_;
  } catch (...) {
    --savepoints_;
    RollBackQuietly(*this, mssql    ? "ROLLBACK TRANSACTION " + name
                           : oracle ? "ROLLBACK TO " + name
                                    : "ROLLBACK TO SAVEPOINT " + name);
    throw;
  }
}

TConnection::~TConnection() { qv::sql::ConnectionPool::Shared().Release(std::move(Backend)); }

void TConnection::Reconnect() {
  if (OwnTransaction) TransactionLost = true;
  if (!Backend) Backend = qv::sql::CreateConnection(Spec.engine);
  Backend->Disconnect();
  savepoints_ = 0;
  Backend->Connect(Spec);
}

// ---- Creating and connecting

TDBManager::TDBManager() = default;
TDBManager::~TDBManager() = default;

TConnection* TDBManager::FindConnection(std::string_view name) const {
  const std::string wanted = Trim(name);
  for (const auto& c : Connect) {
    if (SameText(c->ConnectionName, wanted)) return c.get();
  }
  return nullptr;
}

void TDBManager::UseConnectionEntry(std::shared_ptr<const pugi::xml_document> doc,
                                    std::shared_ptr<const TConnection> read) {
  conXML = doc;
  entryReadOf_ = read ? std::move(doc) : nullptr;
  entryRead_ = std::move(read);
}

TConnection& TDBManager::AddConnection(const std::string& name, pugi::xml_node entry) {
  auto c = std::make_unique<TConnection>();
  c->ConnectionName = Trim(name);
  if (entryRead_ && dbpwd.empty() && conXML && entryReadOf_ == conXML && entry == conXML->document_element()) {
    CopyEntryReading(*entryRead_, *c);
    copyOfReading_ = c.get();
    readingCopied_ = entryRead_;
  } else {
    ReadConnectionEntry(entry, dbpwd, *c);
  }
  for (auto it = Connect.begin(); it != Connect.end(); ++it) {
    if (SameText((*it)->ConnectionName, c->ConnectionName)) {
      if (Connection == it->get()) Connection = nullptr;
      // A record made later may take the freed one's address.
      if (projectKeyOf_ == it->get()) projectKeyOf_ = nullptr;
      if (copyOfReading_ == it->get()) copyOfReading_ = nullptr;
      Connect.erase(it);
      break;
    }
  }
  Connect.push_back(std::move(c));
  return *Connect.back();
}

void TDBManager::OpenBackend(TConnection& c, std::chrono::steady_clock::time_point deadline) {
  if (ConnectDeadlineMs <= 0 || deadline == std::chrono::steady_clock::time_point{}) {
    c.Backend = qv::sql::ConnectionPool::Shared().Acquire(c.Spec);
    return;
  }
  // The deadline bounds the whole connect: a try gets what is left of it,
  // within the entry's own time-out (a driver counts whole seconds). The
  // entry's own limits are set for the try and put back after it, not
  // copied with the whole description for each call.
  qv::sql::ConnectionSpec& spec = c.Spec;
  struct TLimitsBack {
    qv::sql::ConnectionSpec& spec;
    const int seconds = spec.connectTimeoutSeconds, ms = spec.connectTimeoutMs, busy = spec.busyWaitMs;
    ~TLimitsBack() {
      spec.connectTimeoutSeconds = seconds;
      spec.connectTimeoutMs = ms;
      spec.busyWaitMs = busy;
    }
  } back{spec};
  // A pool whose connections all serve other calls is no failure of the
  // database: they come free as those calls end, so a call waits for one
  // as long as a slow call may take, not the connect's deadline.
  spec.busyWaitMs = kPoolBusyWaitMs;
  const long long left = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
  const long long entryMs = spec.connectTimeoutSeconds > 0 ? spec.connectTimeoutSeconds * 1000LL : left;
  spec.connectTimeoutMs = static_cast<int>(std::min(left, entryMs));
  spec.connectTimeoutSeconds = (spec.connectTimeoutMs + 999) / 1000;
  c.Backend = qv::sql::ConnectionPool::Shared().Acquire(spec);
}

void TDBManager::ConnectToDatabase(const std::string& ConnectionName) {
  ErrorStr.clear();
  FormReadSent.reset();
  gf.dbtimetaken = 0;
  gf.dbMicros = 0;
  try {
    pugi::xml_document file;
    pugi::xml_node entry;
    if (conXML) {
      entry = conXML->document_element();
    } else {
      std::string folder = !gf.exepath.empty() ? gf.exepath : gf.StartPath;
      const std::string path = folder.empty() ? "qvapps.xml" : JoinPath(folder, "qvapps.xml");
      if (!file.load_file(path.c_str())) throw QvException("Connection parameters file not found");
      entry = TGeneralFunctions::FindNode(file.document_element(), Trim(ConnectionName));
    }
    if (!entry) throw QvException("Specified project not available");
    TConnection& c = AddConnection(ConnectionName, entry);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::milliseconds(ConnectDeadlineMs);
    const auto pause = std::chrono::milliseconds(ConnectRetryPauseMs);
    qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
    std::string lastError;
    std::string lastState;
    ConnectAttempts = 0;
    if (std::optional<std::string> recent = pool.RecentFailure(c.Spec)) {
      lastError = *recent + " (remembered from a connect a moment ago)";
    } else {
      bool mayPass = false;
      for (ConnectAttempts = 1; !c.Backend; ++ConnectAttempts) {
        try {
          OpenBackend(c, deadline);
        } catch (const SqlError& e) {
          lastError = qv::sql::WithoutSecret(e.Message(), c.Spec.password);
          lastState = e.SqlState();
          // A refused login or an unknown database fails again at once: a
          // retry would only hold the request thread. A pool that stayed
          // full has been waited for already, and is no failure of the
          // server for the next callers to be refused with.
          if (e.SqlState() == qv::sql::kPoolBusyState) break;
          mayPass = e.ConnectMayPass();
          if (!mayPass || std::chrono::steady_clock::now() + pause >= deadline) break;
          std::this_thread::sleep_for(pause);
        }
      }
      if (!c.Backend && mayPass) pool.RememberFailure(c.Spec, lastError);
    }
    if (!c.Backend) {
      gf.DoDebug.Msg("Connect failed : " + lastError);
      gf.DoDebug.Log("\\uDBManager\\ConnectToDatabase - " + lastError);
      // The client learns only that it failed; the operator learns why.
      std::string where = c.Spec.socket.empty() ? c.Spec.host + (c.Spec.port ? ":" + std::to_string(c.Spec.port) : "")
                                                : c.Spec.socket;
      // A server setting the services cannot work with is for whoever sees
      // the answer to set: no try later helps, and the message is the answer.
      const bool setting = lastState == qv::sql::kServerSettingState;
      std::string detail = "connecting to database \"" + c.Spec.database + "\" on " + where + " as \"" +
                           c.Spec.user + "\"" + (setting ? "" : ": " + lastError);
      if (!lastState.empty()) detail += " (SQLSTATE " + lastState + ")";
      if (setting) throw QvException(lastError, std::move(detail));
      throw QvException("Error in getting connection. Please try later...", std::move(detail));
    }
    gf.dbconnectiontime = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count());
    Connection = &c;
    LoginUser = c.Spec.user;
    gf.connectionname = c.ConnectionName;
    gf.schemaname = c.SchemaName;
    gf.SiteNo = c.SiteNo;
    SetDialectStrings(gf, c.DbType, false);
    // Read when the call first needs it: many calls never do.
    ServerDateTime = 0;
    if (remoteOpen) TakeConnectNo(c);
    if (!ErrorStr.empty()) throw QvException(ErrorStr);
    if (SetDefaultValues) SetDefaults();
  } catch (const SqlError& e) {
    // The database's words are the operator's: a connection lost on the
    // way is a connection not got, any other refusal stays the database's
    // failure for the operation to name.
    ErrorStr = e.Message();
    if (e.ConnectionLost())
      throw QvException("Error in getting connection. Please try later...", "connecting: " + e.Message() +
                                                                              (e.Detail().empty() ? "" : "; " + e.Detail()));
    throw;
  } catch (const QvException& e) {
    ErrorStr = e.Message();
    throw QvException(ErrorStr, e.Detail());
  }
}

// ---- Connect numbers and record ids

std::string TDBManager::QueryText(TConnection& c, const std::string& sql,
                                  const qv::sql::Params& params) {
  TXDS q("xdsquery", &c, &gf);
  q.SetSqlText(sql);
  q.AssignParams(params);
  q.open();
  return q.isempty() ? "" : q.Fields(0).AsString();
}

void TDBManager::TakeConnectNo(TConnection& c) {
  if (!c.InTransaction()) {
    c.ConnectNo = DrawConnectNo(c);
  } else {
    // Registered inside the caller's transaction, the number would vanish
    // with its rollback while the connection kept using it; a second
    // connection commits it on its own.
    const std::unique_ptr<TConnection> apart = ApartFrom(c);
    try {
      OpenBackend(*apart);
    } catch (const SqlError& e) {
      throw QvException("Could not take a connect number : " +
                        qv::sql::WithoutSecret(e.Message(), c.Spec.password));
    }
    c.ConnectNo = DrawConnectNo(*apart);
    c.IdsNext = apart->IdsNext;
    c.IdsLast = apart->IdsLast;
  }
  if (&c == Connection) gf.SesCount = c.ConnectNo;
}

int TDBManager::DrawConnectNo(TConnection& c) {
  c.IdsNext = 1;
  c.IdsLast = 0;
  int number = -1;
  if (c.IsPostgres()) {
    number = DrawPgConnectNo(c);
  } else if (c.IsMySql()) {
    // Qualified, so that MariaDB takes the schema's function, not its own NEXTVAL.
    const std::string schema = c.Spec.database.empty() ? "" : c.Spec.database + ".";
    number = std::atoi(QueryText(c, "select " + schema + "nextval('connectno')").c_str());
  } else if (c.DbType == "ms sql") {
    number = GetMsSqlConnectNo(&c);
  } else if (c.DbType == "oracle") {
    number = GetOraConnectNo(&c);
  } else if (c.DbType == "access") {
    number = AccessConnectNo(c);
  } else {
    throw QvException("Connect numbers are not available on " + c.DbType);
  }
  if (number <= 0 || number > kMaxConnectNo) throw QvException("Could not take a connect number");
  if (c.IsPostgres()) return number;
  const qv::sql::Params params = {{"cno", ParamType::Number, std::to_string(number)}};
  const std::string now = ServerNowExpr(c.DbType);
  // A number used before keeps its counter, so ids stay unique when numbers cycle.
  TXDS q("xdsconnectno", &c, &gf);
  q.SetSqlText("UPDATE CONNECTINFO SET LASTUPDATED = " + now +
               ", ACTIVE = 'T' WHERE CONNECTNO = :cno");
  q.AssignParams(params);
  // MySQL counts only the rows it changed: a row touched within the same
  // second counts 0 and is there all the same. PostgreSQL counts the rows it
  // found, so none there is none.
  int rows = 0;
  if (q.execsql() == 0 &&
      !(TryTextToInt(QueryText(c, "SELECT COUNT(*) FROM CONNECTINFO WHERE CONNECTNO = :cno", params), rows) &&
        rows > 0)) {
    // A new number's counter starts with the call's first block taken.
    q.SetSqlText("INSERT INTO CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) VALUES (:cno, " +
                 now + ", " + std::to_string(kIdBlock) + ", 'T')");
    q.AssignParams(params);
    q.execsql();
    c.IdsNext = 1;
    c.IdsLast = kIdBlock;
  }
  return number;
}

int TDBManager::DrawPgConnectNo(TConnection& c) {
  // One statement: the number, its row (made, or touched when the sequence
  // came round to a number used before, whose counter goes on) with the
  // call's first block of counter values, and the server's time. The block
  // is the same for every call: written into the text, the dataset has no
  // parameter to make and bind.
  static const std::string sql =
      "with n as (select nextval('connectno') as cno), "
      "u as (update CONNECTINFO set LASTUPDATED = localtimestamp(0), ACTIVE = 'T', LASTNUMBER = LASTNUMBER + " +
      std::to_string(kIdBlock) +
      " where CONNECTNO = (select cno from n) returning LASTNUMBER), "
      "i as (insert into CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) select cno, localtimestamp(0), " +
      std::to_string(kIdBlock) +
      ", 'T' from n where not exists (select 1 from u) returning LASTNUMBER) "
      "select (select cno from n), coalesce((select LASTNUMBER from u), (select LASTNUMBER from i)), "
      "localtimestamp(0)";
  TXDS q("xdsconnectno", &c, &gf);
  q.SetSqlText(sql);
  q.open();
  if (q.isempty()) return -1;
  // Read in place: nothing of the row is kept as text.
  q.first();
  const qv::sql::Result& row = *q.Result();
  int number = 0;
  if (!TryTextToInt(row.View(0), number)) number = 0;
  int64_t last = 0;
  if (TryTextToInt64(row.View(1), last) && last >= kIdBlock) {
    c.IdsNext = last - kIdBlock + 1;
    c.IdsLast = last;
  }
  TDateTime now = 0;
  if (gf.IsService && GetServerDT && &c == Connection && ParseDriverDateTime(row.View(2), &now))
    ServerDateTime = now;
  return number;
}

int TDBManager::GetMsSqlConnectNo(TConnection* c) {
  try {
    if (!c) c = Connection;
    if (!c) throw QvException(kNoConnectionMessage);
    // The procedure's counter passes 10000 before it starts again at 1; a
    // connect number has four digits, so that one is passed over.
    auto draw = [&] {
      return std::atoi(
          QueryText(*c, "set nocount on; declare @val int; exec GetNextVal @val output; select @val as val")
              .c_str());
    };
    const int number = draw();
    return number > kMaxConnectNo ? draw() : number;
  } catch (const QvException& e) {
    update_errorlog("GetMsSqlConnectNo", e.Message());
    return -1;
  }
}

int TDBManager::GetOraConnectNo(TConnection* c) {
  try {
    if (!c) c = Connection;
    if (!c) throw QvException(kNoConnectionMessage);
    return std::atoi(QueryText(*c, "select ConnectNoSeq.NextVal from Dual").c_str());
  } catch (const QvException& e) {
    update_errorlog("GetOraConnectNo", e.Message());
    return -1;
  }
}

int TDBManager::AccessConnectNo(TConnection& c) {
  // Access has no sequences: the one-row counter table ConnectNoSeq (cno),
  // advanced 1..9999 and read back inside one transaction, whose lock keeps
  // two connects from reading the same number.
  const bool own = !c.InTransaction();
  if (own) c.Backend->Begin();
  try {
    TXDS q("xdsconnectno", &c, &gf);
    q.SetSqlText("update ConnectNoSeq set cno = iif(cno >= " + std::to_string(kMaxConnectNo) +
                 ", 1, cno + 1)");
    q.execsql();
    const int number = std::atoi(QueryText(c, "select cno from ConnectNoSeq").c_str());
    if (own) c.Backend->Commit();
    return number;
  } catch (...) {
    if (own && c.Backend->InTransaction()) c.Backend->Rollback();
    throw;
  }
}

int64_t TDBManager::AdvanceCounter(TConnection& c, int by) {
  const qv::sql::Params params = {{"cno", ParamType::Number, std::to_string(c.ConnectNo)},
                                  {"by", ParamType::Number, std::to_string(by)}};
  std::string counter;
  if (c.IsPostgres()) {
    counter = QueryText(c,
                        "UPDATE CONNECTINFO SET LASTNUMBER = LASTNUMBER + :by WHERE CONNECTNO = :cno "
                        "RETURNING LASTNUMBER",
                        params);
  } else if (c.IsMySql()) {
    TXDS q("xdsgenid", &c, &gf);
    q.SetSqlText(
        "UPDATE CONNECTINFO SET LASTNUMBER = LAST_INSERT_ID(LASTNUMBER + :by) WHERE CONNECTNO = :cno");
    q.AssignParams(params);
    if (q.execsql() > 0) counter = QueryText(c, "select LAST_INSERT_ID()");
  } else {
    // Engines without a returning update: the update's row lock holds until the commit.
    const bool own = !c.InTransaction();
    if (own) c.Backend->Begin();
    try {
      TXDS q("xdsgenid", &c, &gf);
      q.SetSqlText("UPDATE CONNECTINFO SET LASTNUMBER = LASTNUMBER + :by WHERE CONNECTNO = :cno");
      q.AssignParams(params);
      if (q.execsql() > 0)
        counter = QueryText(c, "SELECT LASTNUMBER FROM CONNECTINFO WHERE CONNECTNO = :cno", params);
      if (own) c.Backend->Commit();
    } catch (...) {
      if (own && c.Backend->InTransaction()) c.Backend->Rollback();
      throw;
    }
  }
  if (counter.empty())
    throw QvException("Connect number " + std::to_string(c.ConnectNo) +
                      " is not registered in CONNECTINFO");
  return std::atoll(counter.c_str());
}

double TDBManager::Gen_id(TConnection* c) {
  if (!c) c = Connection;
  if (!c || !c->Backend)
    throw QvException(kNoConnectionMessage);
  if (c->ConnectNo <= 0) TakeConnectNo(*c);
  int64_t last = 0;
  if (c->IdsNext <= c->IdsLast) {
    last = c->IdsNext++;
  } else if (!c->InTransaction() || c->IsPostgres() || c->IsMySql()) {
    // Committed with the statement: the block stays the call's whatever
    // later transactions do. Inside a transaction a second connection
    // commits it, so that a save of many rows does not update the counter's
    // row once per row in its transaction (each such update of one row
    // PostgreSQL makes slower than the one before).
    std::unique_ptr<TConnection> apart;
    if (c->InTransaction()) {
      apart = ApartFrom(*c);
      OpenBackend(*apart);
    }
    const int64_t top = AdvanceCounter(apart ? *apart : *c, kIdBlock);
    last = top - kIdBlock + 1;
    c->IdsNext = last + 1;
    c->IdsLast = top;
  } else {
    // A block taken inside a transaction would go back with its rollback
    // while the call still used it: one value at a time there.
    last = AdvanceCounter(*c, 1);
  }
  if (last > kLastNumberMax || last <= 0)
    throw QvException("The record ids of connect number " + std::to_string(c->ConnectNo) +
                      " are used up");
  std::string id = (gf.LenMaxSiteNo > 0 || c->SiteNo > 0 ? ZeroPadded(c->SiteNo, gf.LenMaxSiteNo) : "") +
                   ZeroPadded(c->ConnectNo, kConnectNoDigits) + ZeroPadded(last, kLastNumberDigits);
  const size_t significant = id.find_first_not_of('0');
  if (significant != std::string::npos && static_cast<int>(id.size() - significant) > gf.MaxRecid)
    throw QvException("The record id " + id + " has more than " + std::to_string(gf.MaxRecid) +
                      " digits");
  return std::stod(id);
}

// ---- Server time and session keys

TDateTime TDBManager::GetServerDateTime() {
  const double shift = gf.timezone_diff / (24.0 * 60.0);
  if (gf.IsService && ServerDateTime != 0) return ServerDateTime + shift;
  if (!Connection || !Connection->Backend)
    throw QvException(kNoConnectionMessage);
  std::string lastError;
  for (int attempt = 1; attempt <= kServerDateTries; ++attempt) {
    // A statement of the call: its time is database time like any other's.
    const auto started = std::chrono::steady_clock::now();
    try {
      auto result = Connection->Backend->Query(ServerDateSql(Connection->DbType));
      CountStatementTime(*Connection, gf, started);
      TDateTime value = 0;
      if (result->RecordCount() > 0 && ParseDriverDateTime(result->Text(0), &value)) {
        if (gf.IsService && GetServerDT) ServerDateTime = value;
        return value + shift;
      }
      lastError = "The server date could not be read";
    } catch (const SqlError& e) {
      CountStatementTime(*Connection, gf, started);
      lastError = e.Message();
      if (e.ConnectionLost() && !Connection->InTransaction()) {
        try {
          Connection->Reconnect();
        } catch (const SqlError&) {
          // Counted as this try; the next one tries again.
        }
      }
    }
  }
  throw QvException(lastError);
}

std::string TDBManager::Get_MacId(std::string_view, std::string_view mid) {
  return KeyIdentityText(mid);
}

TDateTime TDBManager::GetTimeId(std::string_view insid) { return KeyTime(insid).value_or(0); }

// ---- What the call knows of the schema

TSchemaStamp TDBManager::SchemaChanges() const {
  if (!Connection || !Connection->Backend) return {};
  return {Connection->Backend.get(), Connection->Backend->SchemaChanges()};
}

namespace {

std::string ProjectKeyOf(const TConnection& c) {
  const qv::sql::ConnectionSpec& s = c.Spec;
  const std::string port = std::to_string(s.port);
  size_t size = c.DbType.size() + s.host.size() + port.size() + s.socket.size() + s.database.size() +
                s.user.size() + c.SchemaName.size() + 6;
  for (const auto& [name, value] : s.options) size += name.size() + value.size() + 2;
  std::string key;
  key.reserve(size);
  for (const std::string* part : std::initializer_list<const std::string*>{&c.DbType, &s.host, &port, &s.socket,
                                                                           &s.database, &s.user}) {
    key += *part;
    key += '\x1f';
  }
  key += c.SchemaName;
  for (const auto& [name, value] : s.options) {
    key += '\x1f';
    key += name;
    key += '=';
    key += value;
  }
  return key;
}

}  // namespace

const std::string& TDBManager::ProjectKey() const {
  static const std::string none;
  if (!Connection) return none;
  if (projectKeyOf_ == Connection) return *projectKey_;
  // A record copied from the entry's reading has the reading's target, and
  // the reading never changes: its key is worked out once a thread (the
  // reading held, so that no other takes its address).
  thread_local std::shared_ptr<const TConnection> keptReading;
  thread_local std::shared_ptr<const std::string> keptKey;
  const bool copied = Connection == copyOfReading_ && readingCopied_;
  if (copied && keptReading == readingCopied_) {
    projectKey_ = keptKey;
  } else {
    projectKey_ = std::make_shared<const std::string>(ProjectKeyOf(*Connection));
    if (copied) {
      keptReading = readingCopied_;
      keptKey = projectKey_;
    }
  }
  projectKeyOf_ = Connection;
  return *projectKey_;
}

// ---- Datasets

std::string TDBManager::NextXdsName() {
  // A call makes many: the name is written in place, not joined of two texts.
  char name[16] = {'x', 'd', 's'};
  const char* end = std::to_chars(name + 3, name + sizeof name, ++xdsCounter_).ptr;
  return std::string(name, static_cast<size_t>(end - name));
}

std::unique_ptr<TXDS> TDBManager::GetXDS() { return std::make_unique<TXDS>(NextXdsName(), Connection, &gf); }

TLaterXDS TDBManager::GetLaterXDS() { return TLaterXDS(NextXdsName(), Connection, &gf); }

TXDS* TDBManager::GetXDS(TXDS* x, std::unique_ptr<TXDS>& owned) {
  if (x) return x;
  owned = GetXDS();
  return owned.get();
}

// ---- Transactions

TConnection& TDBManager::Named(std::string_view name, const char* unknownMessage) {
  TConnection* c = FindConnection(name);
  if (!c || !c->Backend) {
    ErrorStr = unknownMessage;
    throw QvException(unknownMessage);
  }
  return *c;
}

bool TDBManager::InTransaction() const {
  if (!Connection || (Connection->Driver != "ado" && Connection->Driver != "dbx")) return false;
  return Connection->InTransaction();
}

namespace {
std::string Status(bool on) { return on ? "True" : "False"; }
}  // namespace

void TDBManager::StartTransaction(std::string_view connectionName) {
  gf.DoDebug.Msg("Starting Transaction");
  gf.DoDebug.Msg("Start Transaction Status : " + Status(InTransaction()));
  TConnection& c = Named(connectionName, "Invalid project name in StartTransaction.");
  Connection = &c;
  c.TransactionLost = false;
  RunTransactionEnd(c, false);  // left by a transaction nobody ended
  try {
    TStatementTimer timed(c, &gf);
    c.Backend->Begin();
  } catch (const QvException& e) {
    gf.DoDebug.Log("\\uDBManager\\StartTransaction - " + e.Message());
    throw;
  }
  c.OwnTransaction = true;
  ++c.Transactions;
  gf.DoDebug.Msg("End of Starting Transaction");
  gf.DoDebug.Msg("Start Transaction Status : " + Status(InTransaction()));
}

void TDBManager::Commit(std::string_view connectionName) {
  gf.DoDebug.Msg("Committing Transaction");
  gf.DoDebug.Msg("Committing Transaction Status : " + Status(InTransaction()));
  TConnection& c = Named(connectionName, "Invalid project name in DbAccess.SetProjectName.");
  // A transaction that died with its session is no commit.
  if (c.TransactionLost) {
    gf.DoDebug.Log("\\uDBManager\\Commit - the transaction was lost with its connection");
    throw SqlError("The database connection was lost; the transaction was not committed", "08006",
                   true);
  }
  c.OwnTransaction = false;
  if (c.DbType != "oracle" && !c.InTransaction()) return;
  Connection = &c;
  try {
    // Oracle is committed even without an open transaction (its statements
    // may have opened one of their own on the server).
    TStatementTimer timed(c, &gf);
    if (c.InTransaction()) c.Backend->Commit();
    else c.Backend->Execute("commit");
  } catch (const QvException& e) {
    gf.DoDebug.Log("\\uDBManager\\Commit - " + e.Message() + " In Transaction : " +
                   Status(c.InTransaction()));
    throw;
  }
  gf.DoDebug.Msg("End of Committing Transaction");
  gf.DoDebug.Msg("Committing Transaction Status : " + Status(InTransaction()));
  RunTransactionEnd(c, true);
}

void TDBManager::RollBack(std::string_view connectionName) {
  gf.DoDebug.Msg("RollBack Transaction");
  gf.DoDebug.Msg("RollBack Transaction Status : " + Status(InTransaction()));
  TConnection& c = Named(connectionName, "Invalid project name in DbAccess.SetProjectName.");
  Connection = &c;
  c.OwnTransaction = false;
  c.TransactionLost = false;
  if (c.InTransaction()) {
    TStatementTimer timed(c, &gf);
    c.Backend->Rollback();
  }
  RunTransactionEnd(c, false);
  gf.DoDebug.Msg("End of RollBack Transaction");
  gf.DoDebug.Msg("RollBack Transaction Status : " + Status(InTransaction()));
}

void TDBManager::OnTransactionEnd(std::function<void()> committed, std::function<void()> rolledBack) {
  if (Connection && Connection->InTransaction()) {
    Connection->AtTransactionEnd.push_back({std::move(committed), std::move(rolledBack)});
    return;
  }
  if (!committed) return;
  try {
    committed();
  } catch (const std::exception& x) {
    gf.DoDebug.Msg(std::string("Error in work after the commit : ") + x.what());
  }
}

void TDBManager::GiveBackAtTransactionEnd(std::function<void()> giveBack) {
  if (Connection && Connection->InTransaction()) {
    Connection->AtTransactionEnd.push_back({giveBack, giveBack, true});
    return;
  }
  OnTransactionEnd(std::move(giveBack));
}

void TDBManager::RunTransactionEnd(TConnection& c, bool committed) {
  // Taken first: the work may start or end transactions of its own.
  std::vector<TConnection::TTransactionEnd> work;
  work.swap(c.AtTransactionEnd);
  std::stable_partition(work.begin(), work.end(),
                        [](const TConnection::TTransactionEnd& w) { return !w.givesBackLock; });
  for (auto& w : work) {
    const auto& run = committed ? w.committed : w.rolledBack;
    if (!run) continue;
    try {
      run();
    } catch (const std::exception& x) {
      gf.DoDebug.Msg(std::string(committed ? "Error in work after the commit : "
                                           : "Error in work after the rollback : ") +
                     x.what());
    }
  }
}

namespace {

// False with the message kept in `error` when `run` raised a QvException.
bool Tried(const std::function<void()>& run, std::string* error) {
  try {
    run();
    return true;
  } catch (const QvException& e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace

bool TDBManager::TryUnderSavepoint(const std::function<void()>& work, std::string* error) {
  if (!Connection)
    throw QvException(kNoConnectionMessage);
  return Tried([&] { Connection->UnderSavepoint(work); }, error);
}

void TDBManager::ReadUnderSavepoint(const std::function<void()>& work) {
  if (!Connection) throw QvException(kNoConnectionMessage);
  Connection->ReadUnderSavepoint(work);
}

bool TDBManager::TryUnderSavepointEverywhere(const std::function<void()>& work,
                                             std::string* error) {
  if (!Connection)
    throw QvException(kNoConnectionMessage);
  return Tried([&] { Connection->UnderSavepointEverywhere(work); }, error);
}

// ---- Paging

std::string TDBManager::ChangeSqlForPagination(const std::string& orgSql, bool findCount) {
  if (gf.pagination_pageno == 0 || !Connection) return orgSql;
  if (gf.pagination_pageno == -1) gf.pagination_pageno = 1;
  return PagedSql(Connection->DbType, orgSql, findCount, gf.pagination_pageno,
                  gf.pagination_pagesize);
}

}  // namespace qv
