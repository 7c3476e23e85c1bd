// One connection to a database server through one client library. It runs
// statements and queries with named ":name" parameters, buffers results and
// keeps transactions. Not safe for concurrent use: one call owns it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sql/SqlResult.h"
#include "platform/sql/SqlTypes.h"

namespace qv::sql {

// A server-side cursor over a large result, read in batches.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // The next batch of at most `maxRows` rows; an empty result when done.
  virtual std::unique_ptr<Result> Fetch(size_t maxRows) = 0;
};

// One statement of ExecuteEach or SendWithNextQuery: a text with ":name"
// parameters and their values. `positional` (PostgreSQL's ExecuteEach
// only): the text has "$1".."$n" markers already and `params` are their
// values in that order, so that the text is neither rewritten nor bound by
// name; the other drivers refuse it.
struct Statement {
  std::string sql;
  Params params;
  bool positional = false;
};

// What the Query is that a read sent ahead goes out with
// (SendWithNextQuery). `Any`: each goes with a sync of its own, so that the
// server runs each in a transaction of its own, since a statement of a
// definition's text may have effects that the other's failure must not
// undo. `PlainRead`: a read the server composed itself, which has none;
// the two share one sync, so that they go in one send and come back in one
// answer, and a failure of the Query skips the read ahead, which is then
// sent again when asked for.
enum class NextQuery { Any, PlainRead };

// What the server's settings make of the text of a statement now, and its
// version: a scan of the text that must find what the server finds reads
// it so.
struct TextSettings {
  bool backslashEscapes = false;  // a backslash escapes in '' literals
  bool ansiQuotes = false;        // MySQL family: "" quotes names
  bool mariaDb = false;           // MySQL family: the server is MariaDB
  unsigned long version = 0;      // major * 10000 + minor * 100 + patch; 0 when not known
};

class Connection {
 public:
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  virtual Engine engine() const = 0;

  // Connects; throws SqlError with a clear message (bad host, bad password,
  // timeout after spec.connectTimeoutSeconds). The password is never traced.
  virtual void Connect(const ConnectionSpec& spec) = 0;
  virtual void Disconnect() = 0;
  // Whether a connection was made and not yet seen lost (no round trip).
  virtual bool IsConnected() const = 0;
  // A round trip to the server; false when the connection is gone.
  virtual bool Ping() = 0;

  // Readies the connection for another user: rolls back an open transaction
  // and returns the session to the state of a new connection (settings,
  // search path, temporary tables, prepared statements, locks). False when
  // the driver cannot do that or the connection failed; it must then be
  // closed. Never raises.
  virtual bool ResetSession() { return false; }
  // ResetSession in two halves, so that the server works on the reset while
  // the caller goes on: BeginReset starts it (false: the connection must be
  // closed), FinishReset, before the next use, waits for it to end (false:
  // it failed, or the connection closed meanwhile). Drivers that cannot
  // split it reset at once. Never raise.
  virtual bool BeginReset() { return ResetSession(); }
  virtual bool FinishReset() { return StillOpen(); }
  // Whether a connection left idle since its reset still looks open, without
  // a round trip (nothing may arrive on an idle connection but the server
  // closing it).
  virtual bool StillOpen() const { return IsConnected(); }

  // Runs a statement; returns the rows affected (0 when not known).
  // Throws SqlError with the server's message on failure.
  virtual int64_t Execute(const std::string& sql, const Params& params = {}) = 0;
  // Runs `statements` in the order given, each as Execute runs it and each
  // on its own: outside a transaction each commits alone, so that one the
  // server refuses leaves the others as they ran. Returns per statement its
  // failure (a SqlError), null where it ran. Once the connection is lost,
  // the statements not yet answered fail as lost (they may have run). The
  // PostgreSQL driver sends them together, one round trip for all; the
  // others send one after the other. Raises nothing.
  virtual std::vector<std::exception_ptr> ExecuteEach(const std::vector<Statement>& statements);
  // Runs `sql` as one command exactly as written: no ":name" placeholder is
  // read from it and nothing is bound, so the ":" and "@" of a procedure body
  // reach the server untouched. Returns the rows affected (0 when not known).
  // Throws SqlError on failure, and on drivers that cannot.
  virtual int64_t ExecuteText(const std::string& sql);
  // Runs a statement (a procedure call) whose parameters marked `output`
  // receive what the statement leaves in them. Throws SqlError on failure,
  // and on drivers that have no output parameters.
  virtual void ExecuteWithOutputs(const std::string& sql, Params& params);
  // Runs a query and buffers all its rows; the caller owns the result.
  virtual std::unique_ptr<Result> Query(const std::string& sql, const Params& params = {}) = 0;
  // A read that goes out with the next Query, in its round trip, where the
  // driver can (PostgreSQL, outside a transaction): its rows are kept for a
  // Query of the same text and values that is the connection's next
  // statement, and dropped by any other statement, a reset or a
  // disconnect. A failure of it is not kept: that Query then sends it
  // again and fails as it would have. `next` says what that next Query
  // is, as the caller knows it (see NextQuery); either way each answers
  // as it would alone. Elsewhere it does nothing.
  virtual void SendWithNextQuery(Statement read, NextQuery next = NextQuery::Any) {
    (void)read;
    (void)next;
  }
  // Opens a server-side cursor for a very large result; the caller owns it and
  // must release it before running other statements on this connection.
  virtual std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const Params& params = {}) = 0;

  // Transactions. Begin throws when one is open already. PostgreSQL's
  // begin goes out with the transaction's first statement, in its round
  // trip; a commit or rollback before any statement sends nothing.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // The settings of the session that read statement text, as the server
  // holds them now. False where the driver cannot tell them (and `out` is
  // untouched). Throws SqlError when asking the server fails.
  virtual bool ReadTextSettings(TextSettings& out);

  // The server's text of the last failure ("" when none).
  virtual std::string LastError() const = 0;

  // Cuts the connection under a statement another thread runs on it, so
  // that the statement fails at once as on a lost connection (the server
  // may still finish it); the connection is then closed for good. A server
  // that does not answer at all holds such a statement no longer. Safe from
  // any thread while the owner uses the connection; false where the driver
  // cannot, or when it is not connected.
  bool Interrupt();

  // How many statements that may change the schema (CREATE, ALTER, DROP,
  // DO...) this connection has sent; drivers that do not count answer 0.
  virtual uint64_t SchemaChanges() const { return 0; }
  // The time the last statement waited for the server, in microseconds:
  // from sending it to its last answer, without the time its rows took to
  // be stored; -1 where the driver does not tell the two apart.
  virtual int64_t LastWaitMicros() const { return -1; }

 protected:
  Connection() = default;
  // The socket of the connection as the driver opened it (-1 once it is
  // closed): told before the driver closes it, so that Interrupt never
  // reaches a socket that has been reused.
  void SetInterruptible(int socket);

 private:
  std::mutex interruptLock_;
  int interruptible_ = -1;
};

// A new, unconnected connection for `engine`.
std::unique_ptr<Connection> CreateConnection(Engine engine);

// The round trips to a database server that the connections of this process
// have made (statements, prepares, resets), for tests and benchmarks that
// count a call's statements. Safe across threads.
uint64_t RoundTrips();
// Those made on the calling thread.
uint64_t ThreadRoundTrips();
void CountRoundTrip();
// Called on this thread just before each of its round trips goes out, once
// ThreadRoundTrips() counts it; none by default. Tests end a process there,
// at a chosen statement, to see what a run that was killed leaves behind.
using RoundTripHook = void (*)();
void SetThreadRoundTripHook(RoundTripHook hook);

// Named parameters: rewrites ":name" placeholders outside quoted literals,
// quoted identifiers, comments and "::" casts into the engine's positional
// form ("$1".. for PostgreSQL, "?" otherwise). `order` receives, per
// placeholder position, the parameter name (lower case); a name used twice
// appears twice.
std::string RewriteNamedParameters(const std::string& sql, Engine engine,
                                   std::vector<std::string>* order);

}  // namespace qv::sql
