// TDBManager: the database manager of one call (dbm). It owns the call's
// state (gf), its named connections (TConnection) and the datasets it hands
// out through GetXDS; it connects from the connection document or
// qvapps.xml, writes the engine's dialect strings into gf, registers connect
// numbers, draws record ids (Gen_id), runs transactions by connection name,
// reads and writes memo and blob parts (30000-byte rows numbered by blobno),
// maps database errors to user messages, writes the error log and rewrites
// SQL for paging. Not safe for concurrent use: one call owns it; only Gen_id's
// counter is shared with other managers, through the database.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "database/uLaterXDS.h"
#include "database/uSchemaFacts.h"
#include "database/uXDS.h"
#include "foundation/uAPILogger.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

// The size of one memo or blob part row.
inline constexpr size_t kBlobPartSize = 30000;

// The record of one named connection. Owned by its manager's `Connect` list.
struct TConnection {
  std::string ConnectionName;
  // The engine, normalised once at connect: "oracle", "ms sql", "mysql",
  // "mariadb", "postgre" or "access". Every dialect branch is decided on it.
  std::string DbType;
  std::string StoredDbType;  // the engine as the entry wrote it, for display
  // "dbx" for the native clients (PostgreSQL, MySQL, MariaDB), "ado" for ODBC
  // (which also reaches PostgreSQL and MySQL when the entry asks for "ado").
  std::string Driver;
  int32_t ConnectNo = 0;  // 0 until one is taken
  // Counter values of ConnectNo that the call holds, committed in CONNECTINFO
  // when they were taken (a block at a time): the next to use and the last.
  int64_t IdsNext = 1, IdsLast = 0;
  std::string MsDBverno;  // "Above 2012", "2012" or older
  int32_t SiteNo = 0;
  std::string ProjectName;  // the entry's dbuser
  std::string SchemaName;   // dbuser's part before the first "\", lower case
  int dbtimeout = 0;        // seconds of each statement on "ado"; 0 for none
  // The back-end connection and what re-opens it (its password is never traced).
  // Taken from the process's connection pool by TDBManager and handed back
  // (reset) when the record goes; replace it only by Reconnect.
  std::unique_ptr<qv::sql::Connection> Backend;
  qv::sql::ConnectionSpec Spec;
  // Statement time not yet counted in gf.dbMicros: the time of savepoints,
  // counted with the call's next statement (uStatementTime.h).
  int64_t dbMicrosCarry = 0;

  // The back-end under the driver's name, or nothing for the other driver.
  qv::sql::Connection* dbx() const { return Driver == "dbx" ? Backend.get() : nullptr; }
  qv::sql::Connection* ado() const { return Driver == "ado" ? Backend.get() : nullptr; }
  bool IsPostgres() const { return DbType == "postgre"; }
  bool IsMySql() const { return DbType == "mysql" || DbType == "mariadb"; }
  bool InTransaction() const { return Backend && Backend->InTransaction(); }

  TConnection() = default;
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Runs `work`; on PostgreSQL inside a transaction under a savepoint that is
  // released on success and rolled back to on failure, so that the failure
  // (raised again) leaves the transaction usable.
  void UnderSavepoint(const std::function<void()>& work);
  // As UnderSavepoint on every engine that has savepoints (PostgreSQL, MySQL
  // and MariaDB, MS SQL, Oracle), so that a failure undoes exactly the
  // writes of `work` and leaves the rest of the transaction standing.
  void UnderSavepointEverywhere(const std::function<void()>& work);
  // As UnderSavepoint for work that only reads but may catch a failed
  // query itself: on PostgreSQL such a failure has aborted the
  // transaction, so the savepoint is rolled back to whenever its release
  // fails, and the transaction goes on usable.
  void ReadUnderSavepoint(const std::function<void()>& work);
  // Opens the back-end again after a lost connection. Raises SqlError when
  // the server cannot be reached. When the manager's transaction was open,
  // its work is gone with the old session: TransactionLost is set.
  void Reconnect();

  // Open between the manager's StartTransaction and its Commit or RollBack.
  bool OwnTransaction = false;
  // The transactions the manager has begun here: what is known for one
  // transaction holds while the count stays.
  uint64_t Transactions = 0;
  // The session died while the manager's transaction was open. Until the
  // RollBack nothing runs on the re-opened session, so that no later statement
  // of that work lands outside its transaction.
  bool TransactionLost = false;
  // Raises a lost-connection SqlError while TransactionLost.
  void CheckUsable() const;
  // A statement of the call has run to its end here. Until then a lost
  // connection has taken nothing of the call with it, so its first
  // statement may run again on a new one.
  bool StatementRan = false;

  // Work that waits for the end of the manager's transaction on this
  // connection: `committed` runs after its commit, `rolledBack` after its
  // rollback (or when a new transaction starts over a forgotten one). Either
  // may be empty. A lock's give-back runs after every other work of the end.
  struct TTransactionEnd {
    std::function<void()> committed, rolledBack;
    bool givesBackLock = false;
  };
  std::vector<TTransactionEnd> AtTransactionEnd;

 private:
  int savepoints_ = 0;
};
using pConnection = TConnection*;

class TDBManager {
 public:
  // An unconnected manager with its own gf; remoteOpen, SetDefaultValues and
  // GetServerDT start on.
  TDBManager();
  ~TDBManager();
  TDBManager(const TDBManager&) = delete;
  TDBManager& operator=(const TDBManager&) = delete;

  TGeneralFunctions gf;
  // The current connection; nothing until a project's connection is made.
  TConnection* Connection = nullptr;
  // The connection list (owned records).
  std::vector<std::unique_ptr<TConnection>> Connect;
  // A connection document handed over by the caller: its document element is
  // the project's connection entry. When set, ConnectToDatabase reads it
  // instead of qvapps.xml. Never changed once handed over: the server's
  // entry is one document for every call while the file stays the same.
  std::shared_ptr<const pugi::xml_document> conXML;
  // Hands over `doc` as conXML with `read`, ReadConnectionEntry's reading of
  // its element with no dbpwd (null when there is none): while conXML stays
  // that document and dbpwd is empty, the connection takes a copy of the
  // reading instead of reading the entry again.
  void UseConnectionEntry(std::shared_ptr<const pugi::xml_document> doc, std::shared_ptr<const TConnection> read);
  std::string dbpwd;  // overrides the entry's password; never traced
  bool remoteOpen = true;        // take a connect number when connecting
  bool SetDefaultValues = true;  // load the application settings after connecting
  bool GetServerDT = true;       // keep the server time for the call (service mode)
  // The server's date-time of the call, without the time-zone shift: read by
  // the call's first GetServerDateTime in service mode; 0 until then.
  TDateTime ServerDateTime = 0;
  std::string ErrorStr;          // the last connection error
  // What the call's statements told of some tables (read with a form's
  // definition on PostgreSQL); see SchemaChanges.
  TSchemaFacts SchemaFacts;
  std::string LoginUser;         // the database user of the connection
  std::string webAppCon;         // the project's application-schema connection; "" when none
  // ConnectToDatabase tries again, after a pause, only failures that may
  // pass (the server unreachable or busy, not a refused login or an unknown
  // database), and only within the deadline counted from its first try; the
  // deadline also bounds the tries themselves, so that a server that never
  // answers holds the call no longer. 0: one try, bounded by the entry's
  // connect time-out alone.
  int ConnectDeadlineMs = 5000;
  int ConnectRetryPauseMs = 250;
  // A pool whose connections other calls hold all is waited for this long
  // (whatever the deadline), and its failure is neither tried again nor
  // remembered: the database refused nothing.
  static constexpr int kPoolBusyWaitMs = 30000;
  int ConnectAttempts = 0;  // how many connects the last ConnectToDatabase made
  // The call has waited once for room in the log writer's queue: its later
  // rows that find it full are dropped at once (see QueueLogRow).
  bool LogRoomWaited = false;

  // ---- Connecting

  // Connects the named connection: its entry is conXML's document element,
  // else the child of that name of qvapps.xml in gf.exepath (or StartPath, or
  // the current folder), read by ReadConnectionEntry (dbpwd overrides its
  // password). Then sets gf's dialect strings, takes a connect number unless
  // remoteOpen is off and loads the application settings unless
  // SetDefaultValues is off.
  // Raises QvException "Error in getting connection. Please try later..."
  // when connecting failed (see ConnectDeadlineMs), and the error text (kept
  // in ErrorStr) for other failures.
  void ConnectToDatabase(const std::string& ConnectionName);
  // The named connection of the list (any case, trimmed), or nothing.
  TConnection* FindConnection(std::string_view name) const;
  // Loads the application-properties row "app" of qvprops into gf (AppXML,
  // GlobalProps, mailprops, PostAutoGen, qvdecimal, the password policy and,
  // on MS SQL, MsSql_Unicode_Char "N" when the property "unicode" is "yes").
  // Read afresh every call; a text read before is not parsed again. With
  // SessionRowFor set, on PostgreSQL and MariaDB the same statement brings
  // that session's open-sessions row (TakeSessionRow).
  void SetDefaults();
  // The open-sessions row (qvmconnections) of a session, as SetDefaults read it.
  struct TKeptSessionRow {
    std::string sessionId;
    const TConnection* on = nullptr;  // the connection it was read on
    bool found = false;               // false: the session has no row
    // username, usergroup, groupno, userroles, pageaccess; with
    // SessionRowWhole also project and appvars
    std::vector<std::string> columns;
    // With SessionRowWhole: whether the audit table (qvmaudit) names a user
    // for the session, and the first one it names.
    bool audited = false;
    std::string auditUser;
  };
  // The session whose open-sessions row SetDefaults reads along; "" for none.
  std::string SessionRowFor;
  // The report service's check reads more of the session: with this on, the
  // same statement also brings the row's project and application variables,
  // the session's user in the audit table (TakeAuditUser) and the server's
  // time for the call (ServerDateTime, in service mode with GetServerDT).
  bool SessionRowWhole = false;
  // A read the call makes next whatever that statement answers, composed for
  // the dialect's lower-case function: it goes out with the statement, where
  // the driver sends the two in one round trip, and its rows wait in the
  // connection for the call's own read of it. Nothing: no read goes along.
  std::function<std::optional<qv::sql::Statement>(const std::string& lower)> ReadWithProperties;
  // The form read that went ahead as it was built then, for the reader of
  // `form` on `on` with `lower` to send again unbuilt: taken once, and gone
  // with the next connect.
  struct TFormReadSent {
    std::string form, lower;
    const TConnection* on = nullptr;
    qv::sql::Statement read;
  };
  std::optional<TFormReadSent> FormReadSent;
  // The row SetDefaults read for `sessionId` on `on`, handed out once;
  // nothing when it read none, so that the caller reads it itself.
  std::optional<TKeptSessionRow> TakeSessionRow(const std::string& sessionId, const TConnection* on);
  // The audit table's user of `sessionId` as SetDefaults read it on `on`
  // ("" when the table names none), handed out once; nothing when it did not
  // read it, so that the caller reads it itself.
  std::optional<std::string> TakeAuditUser(const std::string& sessionId, const TConnection* on);
  // Draws a connect number for `c` and registers it in CONNECTINFO with a
  // first block of its record-id counter (kIdBlock values) where the engine
  // answers the counter in the same statements. Inside a transaction of `c`
  // that is done on a second connection, so that the registration outlives
  // a rollback. On PostgreSQL one statement, which also brings the server's
  // time for the call (ServerDateTime) in service mode.
  void TakeConnectNo(TConnection& c);
  // Counter values taken at once for the record ids of a connection.
  static constexpr int kIdBlock = 16;
  // The connect-number draws of MS SQL (procedure GetNextVal; its 10000 is
  // passed over) and Oracle (sequence ConnectNoSeq) on `c` (by default the
  // current connection); -1 when the draw fails (written to the error log).
  // Access draws from its counter table ConnectNoSeq (cno), 1..9999.
  int GetMsSqlConnectNo(TConnection* c = nullptr);
  int GetOraConnectNo(TConnection* c = nullptr);

  // ---- Record ids, server time, session keys

  // The next record id of `c`: the site number (padded to gf.LenMaxSiteNo),
  // the connect number (4 digits) and the connection's counter LASTNUMBER in
  // CONNECTINFO (9 digits), advanced atomically. A connection without a
  // connect number takes one first. Values come from the block the call
  // holds; past it, outside a transaction the next block is taken (and
  // committed at once), inside one a single value, which the transaction's
  // rollback gives back. Raises when the counter cannot be advanced, is used
  // up, or the id would pass gf.MaxRecid digits.
  double Gen_id(TConnection* c);
  // The server's date-time plus gf.timezone_diff minutes; in service mode
  // with GetServerDT on, read once and kept for the rest of the call. Up to
  // 10 tries; then raises.
  TDateTime GetServerDateTime();
  // The decoders of a session key's parts "<mid>.<dtid>.<nonce>.<mac>":
  // Get_MacId answers mid's text ("" when it is not base64url; dtid plays no
  // part), GetTimeId the date-time of the 14 digits (0 when they are not a
  // real date-time). Neither checks the mac.
  std::string Get_MacId(std::string_view dtid, std::string_view mid);
  TDateTime GetTimeId(std::string_view insid);

  // ---- What the call knows of the schema

  // The current connection's session and the count of schema statements it
  // has sent: facts noted under another stamp no longer hold.
  TSchemaStamp SchemaChanges() const;
  // A text naming the project database of the current connection (server,
  // database, login and schema), for what the process keeps per project;
  // "" without a connection. Worked out once for each connection record, and
  // for a record copied from UseConnectionEntry's reading once a thread for
  // that reading.
  const std::string& ProjectKey() const;

  // ---- Datasets

  // A new dataset on the current connection with gf, named "xds" and a
  // number; the caller owns it. Raises like TXDS's constructor without a
  // connection.
  std::unique_ptr<TXDS> GetXDS();
  // `x` when given; else a new dataset that `owned` keeps.
  TXDS* GetXDS(TXDS* x, std::unique_ptr<TXDS>& owned);
  // GetXDS's dataset, made at its first use: named and checked now.
  TLaterXDS GetLaterXDS();

  // ---- Transactions by connection name

  // Begins a transaction on the named connection and makes it current.
  // Raises QvException "Invalid project name in StartTransaction." (kept in
  // ErrorStr) for an unknown name, and the begin's failure.
  void StartTransaction(std::string_view connectionName);
  // Commits the named connection's transaction; nothing when it is not
  // Oracle and has none open (Oracle gets a "commit" all the same). An unknown name raises
  // "Invalid project name in DbAccess.SetProjectName."; a failure is logged
  // and raised again.
  void Commit(std::string_view connectionName);
  // Rolls back the named connection's open transaction; nothing when none.
  void RollBack(std::string_view connectionName);
  // True when the current connection has an open transaction.
  bool InTransaction() const;
  // Work that must follow the fate of the current connection's open
  // transaction: `committed` runs after its commit succeeded, `rolledBack`
  // after its rollback (a failed commit waits for the caller's rollback).
  // Without an open transaction `committed` runs at once. A failure of
  // either is traced, never raised: the transaction's outcome stands.
  void OnTransactionEnd(std::function<void()> committed, std::function<void()> rolledBack = {});
  // A lock the open transaction holds, given back by `giveBack` at its end
  // (commit or rollback) once every other work of that end has run: the
  // schema statements left to the commit run while it still holds. At once
  // without an open transaction.
  void GiveBackAtTransactionEnd(std::function<void()> giveBack);
  // Runs `work` under a savepoint of the current connection (see
  // TConnection::UnderSavepoint); answers false and the message in `error`
  // when it failed, the transaction still usable.
  bool TryUnderSavepoint(const std::function<void()>& work, std::string* error = nullptr);
  // The same with TConnection::UnderSavepointEverywhere.
  bool TryUnderSavepointEverywhere(const std::function<void()>& work, std::string* error = nullptr);
  // TConnection::ReadUnderSavepoint on the current connection.
  void ReadUnderSavepoint(const std::function<void()>& work);

  // ---- Memo and blob parts (rows ordered by blobno). Where-texts are the
  // caller's; their ":name" parameters take the given values.

  // Appends the column fname of every matching row to `stream`. The
  // parameters are bound in order from the comma list prmval (a list without
  // a comma binds whole to the first) or from `values`, typed by prmtype's
  // letters; binding stops at the first empty value. Failures raise.
  void ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                std::string_view prmval, std::string_view prmtype, std::ostream& stream);
  void ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                const std::vector<std::string>& values, std::string_view prmtype,
                std::ostream& stream);
  void ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                std::ostream& stream, const qv::sql::Params& whereParams = {});
  // The parts the previous one appends, and from the same statement whether
  // any matching row also meets the SQL condition `alsoWhere` (in `also`).
  std::string ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                       std::string_view alsoWhere, const qv::sql::Params& whereParams, bool& also);
  // The parts the previous ones append, and from the same statement the
  // database's digest of each (PartDigestSql, AddPartDigest) in `digests`;
  // none where the engine reads none.
  std::string ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                       const qv::sql::Params& whereParams, std::optional<std::string>& digests);
  // Writes the parts into the file (an empty file when no row matches); a
  // failure is written to the error log, not raised.
  void ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                const std::string& fileName, const qv::sql::Params& whereParams = {});
  // Writes the whole stream into column fname of the matching rows with one
  // statement (as bytes when isblob); nothing when no row matches.
  void WriteMemo(std::string_view fname, std::string_view table, std::string_view where,
                 std::istream& stream, bool isblob, const qv::sql::Params& whereParams = {});
  // Stores the file's text in 30000-byte parts blobno 1..n: matching rows
  // above 1 are deleted, the first is renumbered 1 and takes part 1, further
  // parts are new rows copying the first row's other columns. No matching row
  // writes nothing.
  void WriteMemo(std::string_view fname, std::string_view table, std::string_view where,
                 const std::string& fileName, const qv::sql::Params& whereParams = {});
  // The file's bytes in 30000-byte parts, as the file form of WriteMemo.
  void WriteBlob(std::string_view fname, std::string_view table, std::string_view where,
                 const std::string& fileName, const qv::sql::Params& whereParams = {});
  // The whole file as one value of the rows renumbered to blobno 1.
  void WriteBlob(std::string_view fname, std::string_view table, std::string_view where,
                 const std::string& fileName, bool HugeBlob,
                 const qv::sql::Params& whereParams = {});
  // How many times WriteBlob has been asked to write through this manager:
  // a caller that noted it can tell that no blob (an attachment, an image)
  // was stored since.
  uint64_t BlobWrites() const { return blobWrites_; }
  // Writes the column's parts of the matching rows into the file, replacing
  // it; no row writes nothing (an existing file stays). Failures raise.
  void ReadBlob(std::string_view fname, std::string_view table, std::string_view where,
                const std::string& fileName, const qv::sql::Params& whereParams = {});
  // As ReadBlob, the file deleted first (so no row leaves no file).
  void ReadBlob(std::string_view fname, std::string_view table, std::string_view where,
                const std::string& fileName, bool HugeBlob,
                const qv::sql::Params& whereParams = {});
  // Writes a long text into the column of the matching rows; nothing for "".
  void WriteCLOB(std::string_view column, std::string_view table, std::string_view condition,
                 std::string_view value, const qv::sql::Params& conditionParams = {});

  // ---- Errors, error log, paging

  // The user message for a database error text: the text itself, or the msg
  // of the qvconstraints row of the constraint or index the text names.
  // Never fails the caller.
  std::string GetQuvexMsg(const std::string& errorText);
  // The client's text of `failure`, a failure of `operation`: for a
  // database's refusal the platform's message for it (GetQuvexMsg) or the
  // message a project's trigger raised, and otherwise "<operation> failed on
  // the database", the database's own text going to the operator's log;
  // GetQuvexMsg of the message for any other failure. Never fails.
  std::string ClientTextOfFailure(const std::exception& failure, const std::string& operation);
  // Inserts one qverrorlog row (user name, server date-time, structure name,
  // gf.execActName, message), each value bound and cut to its column. Nothing
  // without a current connection; its own failures are traced and logged.
  void update_errorlog(std::string_view sname, std::string_view message);
  // orgSql unchanged when gf.pagination_pageno is 0 (-1 is first set to 1);
  // else the page of gf.pagination_pagesize rows, or with findCount the one
  // row "recno" counting all rows, in the connection's dialect.
  std::string ChangeSqlForPagination(const std::string& orgSql, bool findCount);

 private:
  TConnection& AddConnection(const std::string& name, pugi::xml_node entry);
  // Opens c's connection through the pool, the try bounded by `deadline`
  // when one is given (see ConnectDeadlineMs).
  void OpenBackend(TConnection& c, std::chrono::steady_clock::time_point deadline = {});
  TConnection& Named(std::string_view name, const char* unknownMessage);
  // Runs and forgets the transaction-end work of `c` for that outcome.
  void RunTransactionEnd(TConnection& c, bool committed);
  int AccessConnectNo(TConnection& c);
  // A new connect number registered in CONNECTINFO through `c`, with the
  // counter block `c` holds of it.
  int DrawConnectNo(TConnection& c);
  int DrawPgConnectNo(TConnection& c);
  // Advances the counter of c's connect number by `by`; answers its new value.
  int64_t AdvanceCounter(TConnection& c, int by);
  std::string QueryText(TConnection& c, const std::string& sql,
                        const qv::sql::Params& params = {});
  // The column's parts of the matching rows joined; nothing when no row matches.
  // With `flagged`, whether any of those rows also meets `flagWhere`.
  std::optional<std::string> ReadParts(std::string_view fname, std::string_view table,
                                       std::string_view where, const qv::sql::Params& params,
                                       bool asMemo, std::string_view flagWhere = {}, bool* flagged = nullptr,
                                       std::optional<std::string>* digests = nullptr);
  void WriteParts(std::string_view fname, std::string_view table, std::string_view where,
                  const std::string& data, bool isblob, const qv::sql::Params& params);
  // The application properties' text; with the session's row in the same
  // statement where the engine and the project allow it. `project` is
  // ProjectKey(), worked out once for the read and the parse.
  std::string ReadPropertiesText(const std::string& project);
  std::optional<std::string> ReadPropertiesWithSessionRow(const std::string& project);
  void ApplyProperties(const std::string& text, const std::string& project);
  int xdsCounter_ = 0;
  // The name GetXDS gives its next dataset: "xds" and the count of the call's datasets.
  std::string NextXdsName();
  // ProjectKey() of projectKeyOf_; a record's target does not change once read.
  mutable const TConnection* projectKeyOf_ = nullptr;
  mutable std::shared_ptr<const std::string> projectKey_;
  // The record AddConnection copied from readingCopied_ (UseConnectionEntry's
  // reading then); nothing once that record is gone.
  const TConnection* copyOfReading_ = nullptr;
  std::shared_ptr<const TConnection> readingCopied_;
  uint64_t blobWrites_ = 0;
  std::optional<TKeptSessionRow> sessionRow_;
  // The audit user read with the row, until TakeAuditUser hands it out.
  std::optional<TKeptSessionRow> auditRow_;
  // UseConnectionEntry's reading and the document it was made of (held, so
  // that no other document takes its address).
  std::shared_ptr<const TConnection> entryRead_;
  std::shared_ptr<const pugi::xml_document> entryReadOf_;
};

}  // namespace qv
