#include "database/uLogQueue.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/uServiceScope.h"
#include "base/uUtf8.h"
#include "database/uAPILogStore.h"
#include "database/uDateText.h"
#include "foundation/uHostLog.h"
#include "platform/sql/SqlPool.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Rows of one statement at most, and how long the writer waits for the rows
// of calls finishing at about the same time before it writes what it has.
constexpr size_t kRowsPerStatement = 64;
constexpr auto kGathering = std::chrono::milliseconds(20);
// How long the writer keeps its connections once no rows come.
constexpr auto kKeptIdle = std::chrono::seconds(2);
// The smallest pool (connections of one database) the writer keeps one of.
constexpr int kKeptFromPoolsOf = 4;

struct TQueuedRow {
  const TServiceScope* scope = nullptr;  // the handing service's, which outlives its writes
  std::shared_ptr<const qv::sql::ConnectionSpec> on;
  std::string pooled;  // the pool's key of `on` under `scope`: rows of one key share connections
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
  return std::string_view(a.table) == b.table && a.pooled == b.pooled;
}

bool TakesSeveralRows(qv::sql::Engine engine) {
  return engine == qv::sql::Engine::Postgres || engine == qv::sql::Engine::MySql;
}

// One insert of rows [from, to) of `rows`, all of one target.
void InsertRows(qv::sql::Connection& db, const std::vector<TQueuedRow>& rows, size_t from, size_t to) {
  const std::vector<TLogValue>& first = rows[from].values;
  std::string sql = "insert into ";
  sql += rows[from].table;
  sql += " (";
  for (size_t c = 0; c < first.size(); ++c) {
    if (c) sql += ", ";
    sql += first[c].column;
  }
  sql += ") values ";
  qv::sql::Params params;
  params.reserve((to - from) * first.size());
  for (size_t r = from; r < to; ++r) {
    sql += r > from ? ", (" : "(";
    const std::vector<TLogValue>& values = rows[r].values;
    for (size_t c = 0; c < values.size(); ++c) {
      std::string name = "r" + std::to_string(r - from) + "_" + std::to_string(c);
      sql += c ? ", :" : ":";
      sql += name;
      params.push_back({std::move(name), values[c].type, values[c].value});
    }
    sql += ")";
  }
  db.Execute(sql, params);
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
                std::to_string(kMostQueuedLogBytes >> 20) + " MiB) for " +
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
  std::condition_variable watch;    // a statement began or ended, or a stop began
  std::deque<TQueuedRow> waiting;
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
  std::string cut;  // why the watch cut the last statement ("" when it did not)
  std::vector<TKeptConnection> kept;  // the writer thread's own

  bool PastStop() const { return stopping && Clock::now() >= stopBy; }
};

// Runs `work`, a statement on `db`, under the watch: past its time (or the
// stop's end) the connection is cut under it. What the watch said goes into
// `why` when it cut.
template <class Work>
void Watched(TWriterState& s, qv::sql::Connection& db, std::string& why, Work work) {
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.statement = &db;
    s.statementUntil = Clock::now() + kLogStatementTimeout;
    s.cut.clear();
  }
  s.watch.notify_all();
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
      s.watch.wait(hold);
      continue;
    }
    const Clock::time_point until = std::min(s.statementUntil, s.stopping ? s.stopBy : Clock::time_point::max());
    if (Clock::now() < until) {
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

// Writes rows of one target, in order: several to a statement where the
// engine takes them, and a statement that fails again row by row, so that
// only the rows the database refuses are lost. A kept connection that has
// been lost since its last batch is replaced once. Past the stop's end the
// rows left are named as not written.
void WriteTarget(TWriterState& s, const std::vector<TQueuedRow>& rows, std::vector<TKeptConnection>& kept) {
  const TServiceScopeGuard scoped(rows.front().scope);
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  const auto stopped = [&] {
    std::lock_guard<std::mutex> hold(s.lock);
    return s.PastStop();
  };
  auto unwritten = [&](size_t from, const std::string& why) {
    for (size_t r = from; r < rows.size(); ++r) LogRefusal(rows[r], why);
  };
  auto mine = std::find_if(kept.begin(), kept.end(),
                           [&](const TKeptConnection& k) { return k.pooled == rows.front().pooled; });
  bool fresh = mine == kept.end();
  if (fresh) {
    if (stopped()) return unwritten(0, kStopped);
    try {
      kept.push_back({rows.front().scope, rows.front().pooled, WriterConnection(s, *rows.front().on)});
    } catch (const std::exception& e) {
      return unwritten(0, e.what());
    }
    mine = kept.end() - 1;
  }
  const size_t step = TakesSeveralRows(rows.front().on->engine) ? kRowsPerStatement : 1;
  for (size_t from = 0; from < rows.size();) {
    if (stopped()) {
      unwritten(from, kStopped);
      break;
    }
    qv::sql::Connection& db = *mine->db;
    const size_t to = std::min(rows.size(), from + step);
    std::string cut;
    try {
      Watched(s, db, cut, [&] { InsertRows(db, rows, from, to); });
      fresh = true;
      from = to;
      continue;
    } catch (const std::exception& e) {
      const std::string why = cut.empty() ? e.what() : cut;
      if (!db.IsConnected()) {
        mine->db.reset();
        if (!fresh && cut.empty()) {
          // Lost while kept (an idle cut, a server restart): once more on a new one.
          fresh = true;
          try {
            mine->db = WriterConnection(s, *rows.front().on);
            continue;
          } catch (const std::exception&) {
          }
        }
        // The rest would fail alike: each is told, none written twice.
        unwritten(from, why);
        kept.erase(mine);
        return;
      }
      fresh = true;
      if (to - from == 1) {
        Refused(s, db, rows[from], why);
        from = to;
        continue;
      }
    }
    for (size_t r = from; r < to; ++r) {
      std::string rowCut;
      try {
        Watched(s, db, rowCut, [&] { InsertRows(db, rows, r, r + 1); });
      } catch (const std::exception& e) {
        if (!db.IsConnected()) {
          unwritten(r, rowCut.empty() ? e.what() : rowCut);
          mine->db.reset();
          kept.erase(mine);
          return;
        }
        Refused(s, db, rows[r], e.what());
      }
    }
    from = to;
  }
  // A small pool keeps no connection from the calls: it goes back at once.
  const int most = pool.Settings().maxPerEntry;
  if (mine->db && most > 0 && most < kKeptFromPoolsOf) {
    pool.Release(std::move(mine->db));
    kept.erase(mine);
  } else if (!mine->db) {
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
// response row is never seen before its request's.
void Write(TWriterState& s, std::vector<TQueuedRow>& batch) {
  // What the calls left to the writer, worked out before any row is written.
  std::erase_if(batch, [](TQueuedRow& row) {
    if (!row.finish) return false;
    try {
      row.finish(row.values);
      row.finish = nullptr;
      MakeTextsValid(row.values);
      return false;
    } catch (const std::exception& e) {
      LogRefusal(row, e.what());
    } catch (...) {
      LogRefusal(row, "the row could not be completed");
    }
    return true;
  });
  std::vector<std::vector<TQueuedRow>> groups;
  for (bool requests : {true, false}) {
    const size_t first = groups.size();
    for (TQueuedRow& row : batch) {
      if ((std::string_view(row.table) == "QvRequest") != requests) continue;
      auto group = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(first), groups.end(),
                                [&](const std::vector<TQueuedRow>& g) { return SameTarget(g.front(), row); });
      if (group == groups.end()) {
        groups.emplace_back();
        group = groups.end() - 1;
      }
      group->push_back(std::move(row));
    }
  }
  for (const std::vector<TQueuedRow>& group : groups) {
    try {
      WriteTarget(s, group, s.kept);
    } catch (...) {
      // A row that cannot even be refused in the log is lost; the writer goes on.
    }
  }
}

// The writer's thread: writes what the calls hand over until a stop finds
// nothing left, or the stop's end comes.
void Run(const std::shared_ptr<TWriterState>& state) {
  TWriterState& s = *state;
  std::unique_lock<std::mutex> hold(s.lock);
  const auto due = [&] { return s.stopping || !s.waiting.empty(); };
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
      std::deque<TQueuedRow> left = std::move(s.waiting);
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
                    [&] { return s.stopping || s.flushes > 0 || s.waiting.size() >= kRowsPerStatement; });
    std::vector<TQueuedRow> batch(std::make_move_iterator(s.waiting.begin()),
                                  std::make_move_iterator(s.waiting.end()));
    s.waiting.clear();
    s.waitingBytes = 0;
    s.room.notify_all();
    const size_t count = batch.size();  // Write drops the rows it refuses
    hold.unlock();
    Write(s, batch);
    batch.clear();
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

  void Hand(TQueuedRow row) {
    TWriterState& s = *state_;
    std::unique_lock<std::mutex> hold(s.lock);
    // A row larger than the whole bound still goes alone into an empty queue.
    const auto roomy = [&] {
      return s.waiting.empty() ||
             (s.waiting.size() < kMostQueuedLogRows && s.waitingBytes + row.bytes <= kMostQueuedLogBytes);
    };
    // A call waits for room as it would for its own insert; a stop waits for no one.
    if (!roomy() && !s.stopping) s.room.wait_for(hold, kLogRoomWait, [&] { return roomy() || s.stopping; });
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
    if (s.waiting.size() == 1 || s.waiting.size() >= kRowsPerStatement) s.wake.notify_one();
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
    std::deque<TQueuedRow> left = std::move(s.waiting);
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

}  // namespace

void QueueLogRow(TDBManager& dbm, const char* table, std::vector<TLogValue> values, std::string mend,
                 std::function<void(std::vector<TLogValue>&)> finish, size_t finishBytes) {
  if (!dbm.Connection) return;
  TQueuedRow row;
  row.scope = CurrentServiceScope();
  row.table = table;
  row.values = std::move(values);
  MakeTextsValid(row.values);
  row.mend = std::move(mend);
  row.finish = std::move(finish);
  row.on = std::make_shared<const qv::sql::ConnectionSpec>(dbm.Connection->Spec);
  row.pooled = qv::sql::ConnectionPool::KeyOf(*row.on);
  row.bytes = BytesOf(row, finishBytes);
  Writer().Hand(std::move(row));
}

void TQueuedAPILogStore::InsertAPIRequest(const TAPIRequestRow& row) {
  if (!dbm_.Connection) return;
  QueueLogRow(dbm_, "QvRequest", APIRequestValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TQueuedAPILogStore::InsertAPIResponse(const TAPIResponseRow& row) {
  if (!dbm_.Connection) return;
  std::function<void(std::vector<TLogValue>&)> finish;
  size_t held = 0;
  if (row.ResponseText) {
    finish = [text = row.ResponseText](std::vector<TLogValue>& values) { LoggedResponseValue(values) = text(); };
    held = static_cast<size_t>(std::max<int64_t>(row.ContentLength, 0));
  }
  QueueLogRow(dbm_, "QvResponse", APIResponseValues(row, DriverDateTimeText(dbm_.GetServerDateTime()), true), {},
              std::move(finish), held);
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
