// The statements one PostgreSQL connection keeps prepared. A statement sent
// a second time with the same text and parameter types is prepared under a
// name of its own and run by that name from then on, so that the server
// neither parses nor plans it again; the connection keeps its statements
// across the pool's resets. Bounded: past its size the least recently used
// statement is retired, to be deallocated at the connection's next reset.
// Not safe for concurrent use: one connection owns it.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sql/SqlResult.h"

namespace qv::sql {

class PgStatementCache {
 public:
  // How a statement is to be sent.
  struct Plan {
    const std::string* name = nullptr;  // null: unnamed, as written
    bool prepare = false;               // prepare `name` first
    // How the kept statement's rows are to be asked for: -1 not yet known,
    // 0 as text, 1 as the server's own bytes (see RawRowsReadable); null
    // for an unnamed statement. A prepared statement's row types never
    // change, so once known it holds until the statement is prepared again.
    signed char* rows = nullptr;
  };

  // Whether `sql` (positional, $n markers) may be kept prepared at all: one
  // statement that reads or changes rows. Inside a transaction only one
  // that answers no rows: a kept statement whose rows changed shape (a
  // column added by another session) fails, and there the failure would
  // end the caller's transaction, where elsewhere it is sent again unnamed.
  static bool Eligible(std::string_view sql, bool inTransaction);

  // Notes one use of `key` (the text and its parameter types) and says how
  // to send it: unnamed the first time, prepared the second, by name after.
  Plan Use(const std::string& key, std::string_view sql, bool inTransaction) {
    return Use(key, Eligible(sql, inTransaction));
  }
  // The same, for a caller that knows already whether the text is Eligible.
  Plan Use(const std::string& key, bool eligible);
  // The statement `key` was prepared as Use asked.
  void Prepared(const std::string& key);
  // The first rows of `key`'s statement, kept as `name`, told how its next
  // are best asked for (as Plan::rows); nothing once it is kept otherwise.
  void NoteRows(const std::string& key, const std::string& name, signed char rows);
  // The server no longer knows `key`'s statement (its prepare failed, or
  // its rows changed shape): forgotten, its name retired when it had one.
  void Forget(const std::string& key);
  // The server dropped every prepared statement (DEALLOCATE ALL, DISCARD
  // ALL): all forgotten, nothing to retire.
  void Clear();

  // Names prepared and retired since, each to be deallocated once; the
  // list is emptied.
  std::vector<std::string> TakeRetired();
  // Statements the server holds prepared for this cache.
  size_t PreparedCount() const { return preparedNames_.size(); }
  // True when `names` (separated by blanks) are the names of the statements
  // this cache holds prepared, no more and no fewer, in any order. The last
  // text found true is kept until the names change: the server answers the
  // same text at every reset of a connection whose statements stayed.
  bool PreparedAre(std::string_view names) const;

  // Texts whose uses are counted, prepared or not.
  static constexpr size_t kKept = 256;
  // Prepared statements at most.
  static constexpr size_t kMaxPrepared = 128;

 private:
  struct Entry {
    std::string name;    // empty until it is to be prepared
    bool ready = false;  // the server holds it
    int uses = 0;
    signed char rows = -1;  // as Plan::rows
    std::list<std::string>::iterator recent;
  };
  void Retire(Entry& entry);

  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recent_;  // keys, most recently used first
  std::vector<std::string> retired_;
  std::unordered_set<std::string> preparedNames_;  // of the statements the server holds
  // A text PreparedAre found true of preparedNames_ as they are now; valid
  // while `matched_`, which every change of the names clears.
  mutable std::string matchedText_;
  mutable bool matched_ = false;
  unsigned long nextName_ = 0;
};

// What a connection's reset asks of the server's prepared statements: one
// row of the count of those prepared by SQL text (PREPARE; the driver's own
// are prepared by the protocol, and a kept statement's text changes only
// when SQL text deallocates it and prepares another under its name) and
// the names of all, separated by blanks (null when there are none). Its
// third column releases the session's advisory locks: one answer fewer for
// the reset it ends to read back.
extern const char* const kPreparedCheckSql;

// True when a statement of `sql` (leading blanks and comments skipped)
// drops a session's prepared statements: DEALLOCATE or DISCARD ALL, or a
// DO block that names DEALLOCATE.
bool DropsPreparedStatements(std::string_view sql);
// True when a statement of `sql` may change the schema: CREATE, ALTER,
// DROP, COMMENT, GRANT, REVOKE, or DO and CALL, which may run any of them.
bool MayChangeSchema(std::string_view sql);

// True when rows of columns of the server's types `types` may be asked for in
// the server's own form and read as the text form would read: every column
// a byte string whose own form is the text's (text, varchar, char(n), name)
// or bytea, whose own form is its bytes where the text's is their hex, and
// at least one bytea, the one the own form spares decoding.
bool RawRowsReadable(const unsigned* types, size_t count);

// The column a PostgreSQL result describes for a column of type `type`
// with type modifier `modifier`, as the driver reads it.
Column PgColumn(const std::string& name, unsigned type, int modifier);

}  // namespace qv::sql
