// Small shared records of the database driver layer: engines, column kinds,
// connection descriptions, bound parameters and the driver's error.
// Plain values; safe to copy and to share read-only across threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/uQvException.h"

namespace qv::sql {

// The client library a connection speaks through.
enum class Engine { Postgres, MySql, Odbc };

// A column's native type reduced to the platform's one-letter kinds.
enum class FieldKind {
  Character,  // "c"
  Numeric,    // "n"
  DateTime,   // "d"
  Memo,       // "t" long text
  Blob,       // "i" binary / image
  Boolean,    // "b"
};

// The one-letter type of a kind ('c', 'n', 'd', 't', 'i', 'b').
char KindLetter(FieldKind kind);

// What a driver needs to connect. For Engine::Odbc, `odbcConnection` holds the
// whole ODBC connection text when given; otherwise host/port/... are used.
struct ConnectionSpec {
  Engine engine = Engine::Postgres;
  std::string host;
  int port = 0;
  std::string socket;  // unix socket (file for MariaDB, folder for PostgreSQL); empty for TCP
  std::string database;
  std::string user;
  std::string password;  // never traced
  std::string odbcConnection;
  int connectTimeoutSeconds = 10;
  // Above 0: the longest, in milliseconds, a pooled connect keeps its caller
  // waiting (the connect under way, or a connection to come free); the
  // caller's limit for the whole connect, within connectTimeoutSeconds.
  int connectTimeoutMs = 0;
  // Above 0: how long, in milliseconds, a pooled connect waits for a
  // connection to come free while all of the description's are in use (the
  // calls holding them will give them back: no failure of the database);
  // else as long as connectTimeoutMs allows.
  int busyWaitMs = 0;
  int queryTimeoutSeconds = 0;  // each statement's time-out (ODBC); 0 for none
  std::map<std::string, std::string> options;  // engine-specific extras
  // MySQL and MariaDB: a server whose table names are case-sensitive
  // (lower_case_table_names 0) is refused at connect, with
  // kServerSettingState: callers that name one table in several letter
  // cases would find only some of their tables there.
  bool caseInsensitiveNames = false;

  // Every member alike.
  bool operator==(const ConnectionSpec&) const = default;
};

// The SQLSTATE of a connect refused for a setting of the server, not for
// the caller: trying again cannot help, and the message says what to set.
inline constexpr char kServerSettingState[] = "0A000";

// The SQLSTATE of a connect that found every connection of its pool in use
// until its wait ran out: the database refused nothing, so the failure is
// neither tried again at once nor remembered for the next callers.
inline constexpr char kPoolBusyState[] = "08QV1";

// The type a parameter is bound with.
enum class ParamType { Text, Number, DateTime, Blob };

// One named parameter (":name" in the SQL text). An empty `value` binds NULL.
// DateTime values are ISO text "yyyy-mm-dd[ hh:mm:ss[.fff]]"; Number values are
// plain decimal text ("-12.5").
struct Param {
  std::string name;  // without the colon; matched case-insensitively
  ParamType type = ParamType::Text;
  std::optional<std::string> value;
  // An output (in/out) parameter of ExecuteWithOutputs: `value` goes in and
  // comes back as text (at most 4000 characters).
  bool output = false;
};
using Params = std::vector<Param>;

// A failure reported by a driver or the server. `message` is the server's own
// text where there is one; `sqlState` the five-character SQLSTATE when known.
// The operator's detail names the SQL state unless `detail` says more.
class SqlError : public qv::QvException {
 public:
  SqlError(const std::string& message, std::string sqlState = {}, bool connectionLost = false,
           std::string detail = {})
      : qv::QvException(message, !detail.empty()     ? std::move(detail)
                                 : sqlState.empty() ? std::string()
                                                    : "SQLSTATE " + sqlState),
        sqlState_(std::move(sqlState)),
        connectionLost_(connectionLost) {}
  const std::string& SqlState() const { return sqlState_; }
  // True when the connection to the server is gone (a reconnect may cure it).
  bool ConnectionLost() const { return connectionLost_; }
  // True for failures a retry can cure: lost connection, deadlock, serialization failure.
  bool Retryable() const;
  // True when the server ended the statement's transaction as the victim of
  // a deadlock (PostgreSQL's 40P01, MariaDB's 1213 under 40001) or of a lock
  // wait (MariaDB's 1205, "try restarting transaction"): nothing of the
  // transaction stands, and the same work may well pass when run again.
  bool DeadlockVictim() const;
  // For a failed connect: false when trying again cannot help (the login
  // refused, SQLSTATE class 28; the database unknown, 3D000 or MySQL's
  // 42000; a server setting refused, kServerSettingState).
  bool ConnectMayPass() const;
  // True when the statement named a table that is not there: PostgreSQL's
  // 42P01, and 42S02 of MariaDB and the ODBC engines.
  bool TableMissing() const;

 private:
  std::string sqlState_;
  bool connectionLost_;
};

// `text` with every occurrence of `secret` replaced by "***": for messages of
// client libraries that might echo a password. An empty secret changes nothing.
std::string WithoutSecret(std::string text, const std::string& secret);

// A value for an ODBC connection text: braced (with "}" doubled) when it holds
// a separator or starts with a blank, else as it is.
std::string QuoteOdbcAttribute(const std::string& value);

}  // namespace qv::sql
