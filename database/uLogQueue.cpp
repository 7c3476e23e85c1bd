#include "database/uLogQueue.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/uServiceScope.h"
#include "base/uUtf8.h"
#include "database/uAPILogStore.h"
#include "database/uDateText.h"
#include "database/uLogInsert.h"
#include "foundation/uHostLog.h"
#include "platform/sql/SqlPool.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// How long the writer waits for the rows of calls finishing at about the
// same time before it writes what it has.
constexpr auto kGathering = std::chrono::milliseconds(20);
// The most rows a batch's list keeps room for once written, for the next
// batch's rows to go into.
constexpr size_t kKeptBatchRows = 4 * kLogRowsPerStatement;
// The most groups of rows (targets of a batch) whose lists are kept for the next batch.
constexpr size_t kKeptGroups = 16;
// How long the writer keeps its connections once no rows come.
constexpr auto kKeptIdle = std::chrono::seconds(2);
// The smallest pool (connections of one database) the writer keeps one of.
constexpr int kKeptFromPoolsOf = 4;

// The description rows are written on, as a service hands them over.
struct TDescription {
  qv::sql::ConnectionSpec spec;
  std::string scopeName;  // the handing service's ("" outside one)
  std::string pooled;     // the pool's key of `spec` under that service: rows of one key share connections
};

struct TQueuedRow {
  const TServiceScope* scope = nullptr;  // the handing service's, which outlives its writes
  std::shared_ptr<const TDescription> on;
  const char* table = "";
  std::vector<TLogValue> values;
  std::string mend;  // run after the row is refused
  std::function<void(std::vector<TLogValue>&)> finish;  // completes the values before the write
  size_t bytes = 0;  // what the row holds, counted against the queue's bound
};

// The row's texts as valid UTF-8, as the answers are: a byte of a call's
// result that is no UTF-8 must not have the database refuse the whole row.
void MakeTextsValid(std::vector<TLogValue>& values) {
  for (TLogValue& v : values)
    if (v.type == qv::sql::ParamType::Text && v.value && !IsValidUtf8(*v.value)) *v.value = ValidUtf8(*v.value);
}

// The bytes `row` holds, `finishBytes` being what its finish keeps until it runs.
size_t BytesOf(const TQueuedRow& row, size_t finishBytes) {
  size_t bytes = sizeof row + row.mend.size() + finishBytes;
  for (const TLogValue& v : row.values) bytes += sizeof v + (v.value ? v.value->size() : 0);
  return bytes;
}

bool SameTarget(const TQueuedRow& a, const TQueuedRow& b) {
  return std::string_view(a.table) == b.table && (a.on == b.on || a.on->pooled == b.on->pooled);
}

bool TakesSeveralRows(qv::sql::Engine engine) {
  return engine == qv::sql::Engine::Postgres || engine == qv::sql::Engine::MySql;
}

// One insert of rows [from, to) of `rows`, all of one target and columns
// (at most kLogRowsPerStatement); the rows' values move into its parameters
// (GiveBack returns them). `numbered`: its text's markers are "$n".
qv::sql::Statement InsertStatement(std::vector<TQueuedRow>& rows, size_t from, size_t to, bool numbered = false) {
  return LogInsertStatement(
      rows[from].table, to - from, [&](size_t r) -> std::vector<TLogValue>& { return rows[from + r].values; },
      numbered);
}

// The values InsertStatement took from rows [from, to), back in their rows.
void GiveBack(qv::sql::Statement& insert, std::vector<TQueuedRow>& rows, size_t from, size_t to) {
  GiveBackLogValues(insert, to - from, [&](size_t r) -> std::vector<TLogValue>& { return rows[from + r].values; });
}

void LogRefusal(const TQueuedRow& row, const std::string& why) {
  TFailureLine line;
  line.service = row.scope ? row.scope->name : std::string();
  line.operation = std::string("Log row of ") + row.table;
  line.message = "The log row was not written";
  line.detail = why;
  WriteFailureLine(line);
}

// Rows the writer had no room for, told in one line.
void LogDropped(uint64_t count) {
  TFailureLine line;
  line.operation = "Log rows";
  line.message = std::to_string(count) + (count == 1 ? " log row was" : " log rows were") + " not written";
  line.detail = "the log writer's queue was full (" + std::to_string(kMostQueuedLogRows) + " rows or " +
                std::to_string(kMostQueuedLogBytes >> 20) + " MiB); a call waits for room once, at most " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLogRoomWait).count()) + " s";
  WriteFailureLine(line);
}

const char* const kStopped = "the host stopped before the database took it";

// A connection the writer keeps between batches, of one service's pool: a
// connection handed back to the pool is reset, which costs the database
// about what a row's insert does.
struct TKeptConnection {
  const TServiceScope* scope = nullptr;
  std::string pooled;
  std::unique_ptr<qv::sql::Connection> db;
};

// What the writer's threads share with the calls. Held by the threads as
// well as by the writer, so that a thread left running at a stop that ran
// out of time never outlives what it uses.
struct TWriterState {
  std::mutex lock;
  std::condition_variable wake;     // rows, a flush or a stop for the writer
  std::condition_variable written;  // rows written, or the writer ended
  std::condition_variable room;     // the queue took rows off
  std::condition_variable watch;    // a statement the watch would look at too late, or a stop began
  // Taken whole by the writer, which hands back the list of the batch before
  // (emptied), so that the calls' rows go into room already there.
  std::vector<TQueuedRow> waiting;
  size_t waitingBytes = 0;
  size_t heldBytes = 0;  // the most the queue held since memory was last given back
  bool running = false;    // the writer's threads run
  bool stopping = false;   // a stop is under way: no other writer starts
  bool exiting = false;    // the process ends: connections are closed, not pooled
  Clock::time_point stopBy = Clock::time_point::max();  // what is not written then is named
  int flushes = 0;
  uint64_t handed = 0, done = 0;  // rows taken, and rows written, refused or named
  uint64_t dropped = 0;           // rows without room, not told yet
  // The statement the writer runs, for the watch to cut once it runs too long.
  qv::sql::Connection* statement = nullptr;
  Clock::time_point statementUntil;
  // When the watch looks again of itself (max: once told). A statement due
  // no earlier is seen then, so the watch is woken only for a sooner one.
  Clock::time_point watchLooksBy = Clock::time_point::max();
  std::string cut;  // why the watch cut the last statement ("" when it did not)
  std::vector<TKeptConnection> kept;  // the writer thread's own

  bool PastStop() const { return stopping && Clock::now() >= stopBy; }
};

// Runs `work`, a statement on `db`, under the watch: past its time (or the
// stop's end) the connection is cut under it. What the watch said goes into
// `why` when it cut.
template <class Work>
void Watched(TWriterState& s, qv::sql::Connection& db, std::string& why, Work work) {
  bool tell = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.statement = &db;
    s.statementUntil = Clock::now() + kLogStatementTimeout;
    s.cut.clear();
    tell = s.watchLooksBy > s.statementUntil;
  }
  if (tell) s.watch.notify_all();
  auto cleared = [&] {
    std::lock_guard<std::mutex> hold(s.lock);
    s.statement = nullptr;
    why = s.cut;
  };
  try {
    work();
  } catch (...) {
    cleared();
    throw;
  }
  cleared();
}

// The watch's thread: cuts the connection of a statement that runs past its
// time or the stop's end.
void Watch(const std::shared_ptr<TWriterState>& state) {
  TWriterState& s = *state;
  std::unique_lock<std::mutex> hold(s.lock);
  while (s.running) {
    if (!s.statement) {
      s.watchLooksBy = Clock::time_point::max();
      s.watch.wait(hold);
      continue;
    }
    const Clock::time_point until = std::min(s.statementUntil, s.stopping ? s.stopBy : Clock::time_point::max());
    if (Clock::now() < until) {
      s.watchLooksBy = until;
      s.watch.wait_until(hold, until);
      continue;
    }
    s.cut = s.PastStop() ? kStopped
                         : "the database did not answer within " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLogStatementTimeout).count()) +
                               " s";
    s.statement->Interrupt();
    s.statement = nullptr;
  }
}

// A row the database refused: told, and its table mended for the next rows.
void Refused(TWriterState& s, qv::sql::Connection& db, const TQueuedRow& row, const std::string& why) {
  LogRefusal(row, why);
  if (row.mend.empty()) return;
  try {
    std::string cut;
    Watched(s, db, cut, [&] { db.Execute(row.mend); });
  } catch (const std::exception&) {
    // Mended already, or not to be mended: the next row tells.
  }
}

// `most`, or what is left of the stop when one is under way and less is.
int WithinStop(TWriterState& s, std::chrono::milliseconds most) {
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.stopping) most = std::min(most, std::chrono::duration_cast<std::chrono::milliseconds>(s.stopBy - Clock::now()));
  return static_cast<int>(std::max<long long>(most.count(), 1));
}

// A connection for the writer: its connect bounded by the entry's connect
// time-out, and its wait for a pool whose connections serve calls (they
// will give one back) by a statement's, both within a stop's end, so that
// a database that does not answer holds the writer no longer.
std::unique_ptr<qv::sql::Connection> WriterConnection(TWriterState& s, const qv::sql::ConnectionSpec& on) {
  qv::sql::ConnectionSpec spec = on;
  spec.connectTimeoutMs = WithinStop(s, std::chrono::seconds(spec.connectTimeoutSeconds > 0 ? spec.connectTimeoutSeconds : 10));
  spec.busyWaitMs = WithinStop(s, kLogStatementTimeout);
  return qv::sql::ConnectionPool::Shared().Acquire(spec);
}

// Rows [from, to) of a group (rows of one target), to go as one statement.
struct TChunk {
  size_t group = 0;
  size_t from = 0, to = 0;
};

// Whether the rows of `later` must reach the database after those of
// `earlier`: a table's rows in the order handed over, a request's row
// before the responses'.
bool Follows(const TQueuedRow& later, const TQueuedRow& earlier) {
  const std::string_view table = later.table, before = earlier.table;
  return table == before || (before == "QvRequest" && table == "QvResponse");
}

// Statements of one round trip at most, where the engine sends several.
constexpr size_t kChunksPerRound = 16;

// A group of a batch's rows, as Write finds them.
struct TGroupOf {
  size_t first = 0;  // the batch's row that began it
  size_t rows = 0;
};

// The lists the writer's thread works a batch out in, kept from batch to
// batch so that they are not made again for each: emptied once the batch
// is written, so that no row outlives it.
struct TBatchLists {
  // Write's: the groups of rows and the descriptions they are written on.
  std::vector<TGroupOf> found;
  std::vector<size_t> groupOf;
  std::vector<std::vector<TQueuedRow>> groups;
  std::vector<char> written;
  std::vector<std::vector<TQueuedRow>*> described;
  // WriteDescription's: the statements of a description and its rounds.
  std::vector<TChunk> pending, round, later;
  std::vector<qv::sql::Statement> statements;
  std::vector<std::optional<std::string>> lostWith;

  // The rows gone; the lists kept, a burst's whole lists only up to a batch's room.
  void Empty() {
    for (std::vector<TQueuedRow>& group : groups) {
      group.clear();
      if (group.capacity() > kKeptBatchRows) std::vector<TQueuedRow>().swap(group);
    }
    if (groups.size() > kKeptGroups) groups.resize(kKeptGroups);
    found.clear();
    groupOf.clear();
    written.clear();
    described.clear();
    pending.clear();
    round.clear();
    later.clear();
    statements.clear();
    lostWith.clear();
    if (groupOf.capacity() > kKeptBatchRows) std::vector<size_t>().swap(groupOf);
  }
};

// Writes the groups of rows of one description (each group the rows of
// one table, in order), on one connection: several rows to a statement
// where the engine takes them, of one column list. On PostgreSQL the
// statements go in rounds of one round trip each, every statement on its
// own; a round holds a statement only after those its rows must follow
// that will need nothing more should they fail (one row without a mend),
// so that a statement that fails is tried again row by row, and a refused
// row mended, before any row that must follow it is sent. Only the rows
// the database refuses are lost. A kept connection that has been lost
// since its last batch is replaced once. Past the stop's end the rows left
// are named as not written.
void WriteDescription(TWriterState& s, std::vector<std::vector<TQueuedRow>*>& groups,
                      std::vector<TKeptConnection>& kept, TBatchLists& lists) {
  const TQueuedRow& lead = groups.front()->front();
  const TServiceScopeGuard scoped(lead.scope);
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  const qv::sql::ConnectionSpec& on = lead.on->spec;
  const std::string& pooled = lead.on->pooled;
  const bool pipelines = on.engine == qv::sql::Engine::Postgres;
  const size_t step = TakesSeveralRows(on.engine) ? kLogRowsPerStatement : 1;
  std::vector<TChunk>& pending = lists.pending;
  pending.clear();
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<TQueuedRow>& rows = *groups[g];
    for (size_t from = 0; from < rows.size();) {
      size_t to = from + 1;
      while (to < rows.size() && to - from < step && SameLogColumns(rows[to].values, rows[from].values)) ++to;
      pending.push_back({g, from, to});
      from = to;
    }
  }
  const auto rowOf = [&](const TChunk& c) -> TQueuedRow& { return (*groups[c.group])[c.from]; };
  const auto needsNothingMore = [&](const TChunk& c) { return c.to - c.from == 1 && rowOf(c).mend.empty(); };
  const auto stopped = [&] {
    std::lock_guard<std::mutex> hold(s.lock);
    return s.PastStop();
  };
  auto unwritten = [&](const TChunk& c, size_t from, const std::string& why) {
    for (size_t r = from; r < c.to; ++r) LogRefusal((*groups[c.group])[r], why);
  };
  // Groups whose connection was lost under them: the rest of each is told, none written twice.
  std::vector<std::optional<std::string>>& lostWith = lists.lostWith;
  lostWith.assign(groups.size(), std::nullopt);
  auto mine = std::find_if(kept.begin(), kept.end(), [&](const TKeptConnection& k) { return k.pooled == pooled; });
  bool fresh = mine == kept.end();
  while (!pending.empty()) {
    if (stopped()) {
      for (const TChunk& c : pending) unwritten(c, c.from, kStopped);
      break;
    }
    if (mine == kept.end()) {
      try {
        kept.push_back({lead.scope, pooled, WriterConnection(s, on)});
      } catch (const std::exception& e) {
        for (const TChunk& c : pending) unwritten(c, c.from, e.what());
        return;
      }
      mine = kept.end() - 1;
      fresh = true;
    }
    qv::sql::Connection& db = *mine->db;
    // This round's chunks, in their order; the others wait for the next.
    std::vector<TChunk>& round = lists.round;
    std::vector<TChunk>& later = lists.later;
    round.clear();
    later.clear();
    for (const TChunk& c : pending) {
      bool waits = round.size() >= (pipelines ? kChunksPerRound : 1);
      for (const TChunk& e : round)
        waits = waits || (Follows(rowOf(c), rowOf(e)) && !needsNothingMore(e));
      for (const TChunk& e : later) waits = waits || Follows(rowOf(c), rowOf(e));
      (waits ? later : round).push_back(c);
    }
    std::vector<qv::sql::Statement>& statements = lists.statements;
    statements.clear();
    for (const TChunk& c : round) statements.push_back(InsertStatement(*groups[c.group], c.from, c.to, pipelines));
    std::vector<std::exception_ptr> failures;
    std::string cut;
    Watched(s, db, cut, [&] { failures = db.ExecuteEach(statements); });
    bool gone = false;
    for (size_t k = 0; k < round.size(); ++k) {
      const TChunk& c = round[k];
      if (!failures[k]) {
        fresh = true;
        continue;
      }
      std::string why = cut;
      // One statement at a time, a failure that leaves no connection is the
      // loss; in a round, the driver tells which statements the loss took.
      bool lost = !pipelines && !db.IsConnected();
      try {
        std::rethrow_exception(failures[k]);
      } catch (const qv::sql::SqlError& e) {
        if (why.empty()) why = e.what();
        lost = lost || e.ConnectionLost();
      } catch (const std::exception& e) {
        if (why.empty()) why = e.what();
      } catch (...) {
        if (why.empty()) why = "the statement failed";
      }
      if (lost && !gone && k == 0 && !fresh && cut.empty()) {
        // Lost while kept (an idle cut, a server restart): once more on a new one.
        fresh = true;
        for (size_t j = 0; j < round.size(); ++j)
          GiveBack(statements[j], *groups[round[j].group], round[j].from, round[j].to);
        try {
          mine->db = WriterConnection(s, on);
          round.clear();
          break;
        } catch (const std::exception&) {
        }
      }
      if (lost) {
        // The rest would fail alike: each is told, none written twice.
        unwritten(c, c.from, why);
        lostWith[c.group] = why;
        gone = true;
        continue;
      }
      if (gone || !db.IsConnected()) {
        // Refused, and the connection lost since: nothing to try its rows again on.
        unwritten(c, c.from, why);
        gone = true;
        continue;
      }
      fresh = true;
      if (c.to - c.from == 1) {
        Refused(s, db, rowOf(c), why);
        continue;
      }
      std::vector<TQueuedRow>& rows = *groups[c.group];
      GiveBack(statements[k], rows, c.from, c.to);
      for (size_t r = c.from; r < c.to; ++r) {
        std::string rowCut;
        try {
          const qv::sql::Statement one = InsertStatement(rows, r, r + 1);
          Watched(s, db, rowCut, [&] { db.Execute(one.sql, one.params); });
        } catch (const std::exception& e) {
          if (!db.IsConnected()) {
            const std::string rowWhy = rowCut.empty() ? e.what() : rowCut;
            unwritten(c, r, rowWhy);
            lostWith[c.group] = rowWhy;
            gone = true;
            break;
          }
          Refused(s, db, rows[r], e.what());
        }
      }
    }
    for (qv::sql::Statement& statement : statements) GiveBackLogParams(std::move(statement.params));
    statements.clear();
    // What the round did not leave waiting is done with.
    if (!round.empty()) pending.swap(later);
    std::erase_if(pending, [&](const TChunk& c) {
      if (!lostWith[c.group]) return false;
      unwritten(c, c.from, *lostWith[c.group]);
      return true;
    });
    if (gone || !mine->db || !mine->db->IsConnected()) {
      kept.erase(mine);
      mine = kept.end();
    }
  }
  // A small pool keeps no connection from the calls: it goes back at once.
  if (mine == kept.end()) return;
  const int most = pool.Settings().maxPerEntry;
  if (most > 0 && most < kKeptFromPoolsOf) {
    pool.Release(std::move(mine->db));
    kept.erase(mine);
  }
}

// Hands the kept connections back to their pools, or, as the process ends
// (its pools may be gone), closes them.
void ReleaseKept(std::vector<TKeptConnection>& kept, bool toPools = true) {
  for (TKeptConnection& k : kept) {
    if (!k.db || !toPools) continue;
    try {
      const TServiceScopeGuard scoped(k.scope);
      qv::sql::ConnectionPool::Shared().Release(std::move(k.db));
    } catch (...) {
      // A connection that cannot be handed back is closed with its object.
    }
  }
  kept.clear();
}

// The rows of each target together, each in the order it came: a call's
// request and response rows alternate with other calls', so runs in the
// order handed over would be a row each. Request rows go first, so that a
// response row is never seen before its request's. The groups of one
// description are written together, on one connection.
void Write(TWriterState& s, std::vector<TQueuedRow>& batch, TBatchLists& lists) {
  // What the calls left to the writer, worked out before any row is written.
  std::erase_if(batch, [](TQueuedRow& row) {
    if (!row.finish) return false;
    try {
      row.finish(row.values);
      row.finish = nullptr;
      return false;
    } catch (const std::exception& e) {
      LogRefusal(row, e.what());
    } catch (...) {
      LogRefusal(row, "the row could not be completed");
    }
    return true;
  });
  // Each row's group found first, so that each group's list is made to its
  // size and its rows are moved once.
  lists.Empty();
  std::vector<TGroupOf>& found = lists.found;
  std::vector<size_t>& groupOf = lists.groupOf;
  groupOf.resize(batch.size());
  for (bool requests : {true, false}) {
    const size_t first = found.size();
    for (size_t r = 0; r < batch.size(); ++r) {
      if ((std::string_view(batch[r].table) == "QvRequest") != requests) continue;
      size_t g = first;
      while (g < found.size() && !SameTarget(batch[found[g].first], batch[r])) ++g;
      if (g == found.size()) found.push_back({r, 0});
      ++found[g].rows;
      groupOf[r] = g;
    }
  }
  std::vector<std::vector<TQueuedRow>>& groups = lists.groups;
  // Groups kept from before are empty; those past this batch's stay so.
  if (groups.size() < found.size()) groups.resize(found.size());
  for (size_t g = 0; g < found.size(); ++g) groups[g].reserve(found[g].rows);
  for (size_t r = 0; r < batch.size(); ++r) groups[groupOf[r]].push_back(std::move(batch[r]));
  std::vector<char>& written = lists.written;
  written.assign(found.size(), 0);
  for (size_t g = 0; g < found.size(); ++g) {
    if (written[g]) continue;
    std::vector<std::vector<TQueuedRow>*>& described = lists.described;
    described.clear();
    for (size_t o = g; o < found.size(); ++o) {
      if (written[o] || groups[o].front().on->pooled != groups[g].front().on->pooled) continue;
      described.push_back(&groups[o]);
      written[o] = 1;
    }
    try {
      WriteDescription(s, described, s.kept, lists);
    } catch (...) {
      // A row that cannot even be refused in the log is lost; the writer goes on.
    }
  }
  lists.Empty();
}

// The writer's thread: writes what the calls hand over until a stop finds
// nothing left, or the stop's end comes.
void Run(const std::shared_ptr<TWriterState>& state) {
  TWriterState& s = *state;
  std::unique_lock<std::mutex> hold(s.lock);
  const auto due = [&] { return s.stopping || !s.waiting.empty(); };
  std::vector<TQueuedRow> batch;  // empty between batches
  TBatchLists lists;
  for (;;) {
    if (s.dropped > 0) {
      const uint64_t dropped = std::exchange(s.dropped, 0);
      hold.unlock();
      LogDropped(dropped);
      hold.lock();
    }
    if (s.kept.empty()) {
      s.wake.wait(hold, due);
    } else if (!s.wake.wait_for(hold, kKeptIdle, due)) {
      // No rows for a while: the connections go back to their pools.
      hold.unlock();
      ReleaseKept(s.kept);
      hold.lock();
      continue;
    }
    if (s.waiting.empty() || s.PastStop()) {
      // Stopping, and every row written (or the stop's time is over: the
      // rows left are named).
      std::vector<TQueuedRow> left = std::move(s.waiting);
      s.waiting.clear();
      s.waitingBytes = 0;
      const bool toPools = !s.exiting;
      hold.unlock();
      for (const TQueuedRow& row : left) LogRefusal(row, kStopped);
      ReleaseKept(s.kept, toPools);
      hold.lock();
      s.done += left.size();
      s.running = false;
      s.written.notify_all();
      s.watch.notify_all();
      s.room.notify_all();
      return;
    }
    // The rows of calls ending at about the same time go together.
    s.wake.wait_for(hold, kGathering,
                    [&] { return s.stopping || s.flushes > 0 || s.waiting.size() >= kLogRowsPerStatement; });
    batch.swap(s.waiting);
    s.waitingBytes = 0;
    s.room.notify_all();
    const size_t count = batch.size();  // Write drops the rows it refuses
    hold.unlock();
    Write(s, batch, lists);
    batch.clear();
    // A burst's list is not kept: the memory goes back with the rows'.
    if (batch.capacity() > kKeptBatchRows) std::vector<TQueuedRow>().swap(batch);
    hold.lock();
    s.done += count;
    s.written.notify_all();
    if (s.waiting.empty() && s.heldBytes >= kLogTrimAfterBytes) {
      // What a large queue took goes back to the system now that it is empty.
      s.heldBytes = 0;
      hold.unlock();
      malloc_trim(0);
      hold.lock();
    }
  }
}

class TWriter {
 public:
  TWriter() : state_(std::make_shared<TWriterState>()) {}
  ~TWriter() {
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->exiting = true;
    }
    Stop();
  }

  // `waited`: whether the handing call has waited for room before; it is set when it waits now.
  void Hand(TQueuedRow&& row, bool& waited) {
    TWriterState& s = *state_;
    std::unique_lock<std::mutex> hold(s.lock);
    // A row larger than the whole bound still goes alone into an empty queue.
    const auto roomy = [&] {
      return s.waiting.empty() ||
             (s.waiting.size() < kMostQueuedLogRows && s.waitingBytes + row.bytes <= kMostQueuedLogBytes);
    };
    // A call waits for room as it would for its own insert, but once: a call
    // of many rows would wait for each. A stop waits for no one.
    if (!roomy() && !s.stopping && !waited) {
      waited = true;
      s.room.wait_for(hold, kLogRoomWait, [&] { return roomy() || s.stopping; });
    }
    if (!roomy()) {
      ++s.dropped;
      return;
    }
    s.waitingBytes += row.bytes;
    s.heldBytes = std::max(s.heldBytes, s.waitingBytes);
    s.waiting.push_back(std::move(row));
    ++s.handed;
    // During a stop the stopping writer takes the row, or the stop, once it
    // has ended that writer, starts the next.
    if (!s.running && !s.stopping) Start();
    // The writer waits for a first row, or, gathering, for a statement's
    // worth: a wake for any other row would only put it back to sleep.
    const bool due = s.waiting.size() == 1 || s.waiting.size() >= kLogRowsPerStatement;
    // Told once the lock is free, so that the writer does not wake only to wait for it.
    hold.unlock();
    if (due) s.wake.notify_one();
  }

  void Flush() {
    TWriterState& s = *state_;
    std::unique_lock<std::mutex> hold(s.lock);
    const uint64_t wanted = s.handed;
    ++s.flushes;
    s.wake.notify_one();
    s.written.wait(hold, [&] { return s.done >= wanted || !s.running; });
    --s.flushes;
  }

  void Stop() {
    // One stop at a time: a second waits for the first, then finds the writer ended.
    std::lock_guard<std::mutex> one(stopLock_);
    TWriterState& s = *state_;
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.running) {
      s.stopping = true;
      s.stopBy = Clock::now() + kLogStopWait;
      s.wake.notify_all();
      s.watch.notify_all();
      s.room.notify_all();
      // The statement under way at the stop's end is cut: its failure comes back at once.
      const bool ended = s.written.wait_until(hold, s.stopBy + std::chrono::seconds(5), [&] { return !s.running; });
      std::thread writer = std::move(writer_), watcher = std::move(watcher_);
      hold.unlock();
      if (ended) {
        writer.join();
        watcher.join();
      } else {
        // A driver that could not be cut: the threads keep what they use.
        TFailureLine line;
        line.operation = "Log rows";
        line.message = "The log writer did not end";
        line.detail = std::string(kStopped) + "; the rows it was writing are lost";
        WriteFailureLine(line);
        writer.detach();
        watcher.detach();
      }
      hold.lock();
      s.stopping = false;
      s.stopBy = Clock::time_point::max();
      if (!ended) {
        s.running = false;
        s.statement = nullptr;
      }
    }
    if (s.dropped > 0) {
      const uint64_t dropped = std::exchange(s.dropped, 0);
      hold.unlock();
      LogDropped(dropped);
      hold.lock();
    }
    // Rows handed over after the writer ended go to the next one (another
    // service of the process is still answering calls); as the process
    // ends, they are named.
    if (s.waiting.empty() || s.running) return;
    if (!s.exiting) {
      Start();
      return;
    }
    std::vector<TQueuedRow> left = std::move(s.waiting);
    s.waiting.clear();
    s.waitingBytes = 0;
    s.done += left.size();
    hold.unlock();
    for (const TQueuedRow& row : left) LogRefusal(row, kStopped);
  }

 private:
  // Starts the writer's threads; the caller holds the state's lock. Without
  // a thread for either, neither runs: the next row tries again.
  void Start() {
    TWriterState& s = *state_;
    s.running = true;
    try {
      watcher_ = std::thread([state = state_] { Watch(state); });
    } catch (const std::system_error&) {
      s.running = false;
      return;
    }
    try {
      writer_ = std::thread([state = state_] { Run(state); });
    } catch (const std::system_error&) {
      // The watch ends once it has the lock the caller holds.
      s.running = false;
      s.watch.notify_all();
      watcher_.detach();
    }
  }

  std::shared_ptr<TWriterState> state_;
  std::mutex stopLock_;
  std::thread writer_, watcher_;
};

TWriter& Writer() {
  static TWriter writer;
  return writer;
}

// The description of `spec` handed over by `scope`'s service. A thread's
// rows share one while it stays the same (a call's rows, and the next
// calls' on that connection), so that neither the description nor its key
// is made again for each; it is compared whole, so a change is seen.
std::shared_ptr<const TDescription> DescriptionOf(const qv::sql::ConnectionSpec& spec, const TServiceScope* scope) {
  thread_local std::shared_ptr<const TDescription> last;
  const std::string_view scopeName = scope ? std::string_view(scope->name) : std::string_view();
  if (last && last->scopeName == scopeName && last->spec == spec) return last;
  auto made = std::make_shared<TDescription>();
  made->spec = spec;
  made->scopeName = scopeName;
  made->pooled = qv::sql::ConnectionPool::KeyOf(spec);
  last = std::move(made);
  return last;
}

}  // namespace

void QueueLogRow(TDBManager& dbm, const char* table, std::vector<TLogValue> values, std::string mend,
                 std::function<void(std::vector<TLogValue>&)> finish, size_t finishBytes) {
  if (!dbm.Connection) return;
  TQueuedRow row;
  row.scope = CurrentServiceScope();
  row.table = table;
  row.values = std::move(values);
  // What a finish sets it makes valid itself.
  MakeTextsValid(row.values);
  row.mend = std::move(mend);
  row.finish = std::move(finish);
  row.on = DescriptionOf(dbm.Connection->Spec, row.scope);
  row.bytes = BytesOf(row, finishBytes);
  Writer().Hand(std::move(row), dbm.LogRoomWaited);
}

void TQueuedAPILogStore::InsertAPIRequest(TAPIRequestRow&& row) {
  if (!dbm_.Connection) return;
  QueueLogRow(dbm_, "QvRequest", APIRequestValues(std::move(row), DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TQueuedAPILogStore::InsertAPIResponse(TAPIResponseRow row) {
  if (!dbm_.Connection) return;
  std::vector<TLogValue> values = APIResponseValues(row, DriverDateTimeText(dbm_.GetServerDateTime()), true);
  std::function<void(std::vector<TLogValue>&)> finish;
  size_t held = 0;
  if (row.ResponseText) {
    finish = [text = std::move(row.ResponseText), valid = row.ResponseTextValid](std::vector<TLogValue>& values) {
      std::optional<std::string>& logged = LoggedResponseValue(values);
      logged = text();
      if (!valid && !IsValidUtf8(*logged)) *logged = ValidUtf8(*logged);
    };
    held = static_cast<size_t>(std::max<int64_t>(row.ContentLength, 0));
  }
  QueueLogRow(dbm_, "QvResponse", std::move(values), {}, std::move(finish), held);
}

void TQueuedAPILogStore::InsertHTTPRequest(const TAPIRequestRow& row) { TAPILogStore(dbm_).InsertHTTPRequest(row); }

void TQueuedAPILogStore::InsertHTTPResponse(const TAPIResponseRow& row) {
  TAPILogStore(dbm_).InsertHTTPResponse(row);
}

void TQueuedAPILogStore::LogError(const std::string& message) { TAPILogStore(dbm_).LogError(message); }

void FlushLogRows() {
  try {
    Writer().Flush();
  } catch (...) {
    // Nothing to wait for once the writer cannot be reached.
  }
}

void StopLogWriter() {
  try {
    Writer().Stop();
  } catch (...) {
    // The thread has ended or never began.
  }
}

}  // namespace qv
