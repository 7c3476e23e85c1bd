#include "database/uLogQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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
};

// The row's texts as valid UTF-8, as the answers are: a byte of a call's
// result that is no UTF-8 must not have the database refuse the whole row.
void MakeTextsValid(std::vector<TLogValue>& values) {
  for (TLogValue& v : values)
    if (v.type == qv::sql::ParamType::Text && v.value && !IsValidUtf8(*v.value)) *v.value = ValidUtf8(*v.value);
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

// A row the database refused: told, and its table mended for the next rows.
void Refused(qv::sql::Connection& db, const TQueuedRow& row, const std::string& why) {
  LogRefusal(row, why);
  if (row.mend.empty()) return;
  try {
    db.Execute(row.mend);
  } catch (const std::exception&) {
    // Mended already, or not to be mended: the next row tells.
  }
}

// A connection the writer keeps between batches, of one service's pool: a
// connection handed back to the pool is reset, which costs the database
// about what a row's insert does.
struct TKeptConnection {
  const TServiceScope* scope = nullptr;
  std::string pooled;
  std::unique_ptr<qv::sql::Connection> db;
};

// Writes rows of one target, in order: several to a statement where the
// engine takes them, and a statement that fails again row by row, so that
// only the rows the database refuses are lost. A kept connection that has
// been lost since its last batch is replaced once.
void WriteTarget(const std::vector<TQueuedRow>& rows, std::vector<TKeptConnection>& kept) {
  const TServiceScopeGuard scoped(rows.front().scope);
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  auto mine = std::find_if(kept.begin(), kept.end(),
                           [&](const TKeptConnection& k) { return k.pooled == rows.front().pooled; });
  bool fresh = mine == kept.end();
  if (fresh) {
    try {
      kept.push_back({rows.front().scope, rows.front().pooled, pool.Acquire(*rows.front().on)});
    } catch (const std::exception& e) {
      for (const TQueuedRow& row : rows) LogRefusal(row, e.what());
      return;
    }
    mine = kept.end() - 1;
  }
  const size_t step = TakesSeveralRows(rows.front().on->engine) ? kRowsPerStatement : 1;
  for (size_t from = 0; from < rows.size();) {
    qv::sql::Connection& db = *mine->db;
    const size_t to = std::min(rows.size(), from + step);
    try {
      InsertRows(db, rows, from, to);
      fresh = true;
      from = to;
      continue;
    } catch (const std::exception& e) {
      if (!db.IsConnected()) {
        mine->db.reset();
        if (!fresh) {
          // Lost while kept (an idle cut, a server restart): once more on a new one.
          fresh = true;
          try {
            mine->db = pool.Acquire(*rows.front().on);
            continue;
          } catch (const std::exception&) {
          }
        }
        // The rest would fail alike: each is told, none written twice.
        for (size_t r = from; r < rows.size(); ++r) LogRefusal(rows[r], e.what());
        kept.erase(mine);
        return;
      }
      fresh = true;
      if (to - from == 1) {
        Refused(db, rows[from], e.what());
        from = to;
        continue;
      }
    }
    for (size_t r = from; r < to; ++r) {
      try {
        InsertRows(db, rows, r, r + 1);
      } catch (const std::exception& e) {
        Refused(db, rows[r], e.what());
      }
    }
    from = to;
  }
  // A small pool keeps no connection from the calls: it goes back at once.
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

class TWriter {
 public:
  ~TWriter() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      exiting_ = true;
    }
    Stop();
  }

  void Hand(TQueuedRow row) {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.push_back(std::move(row));
    ++handed_;
    if (!thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    // The writer waits for a first row, or, gathering, for a statement's
    // worth: a wake for any other row would only put it back to sleep.
    if (waiting_.size() == 1 || waiting_.size() >= kRowsPerStatement) wake_.notify_one();
  }

  void Flush() {
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t wanted = handed_;
    ++flushes_;
    wake_.notify_one();
    written_cv_.wait(hold, [&] { return written_ >= wanted || !thread_.joinable(); });
    --flushes_;
  }

  void Stop() {
    std::thread ending;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      wake_.notify_one();
      ending = std::move(thread_);
    }
    ending.join();
    std::lock_guard<std::mutex> hold(lock_);
    written_cv_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    const auto due = [&] { return stopping_ || !waiting_.empty(); };
    for (;;) {
      if (kept_.empty()) {
        wake_.wait(hold, due);
      } else if (!wake_.wait_for(hold, kKeptIdle, due)) {
        // No rows for a while: the connections go back to their pools.
        hold.unlock();
        ReleaseKept(kept_);
        hold.lock();
        continue;
      }
      if (waiting_.empty()) {
        // Stopping, and every row written.
        const bool toPools = !exiting_;
        hold.unlock();
        ReleaseKept(kept_, toPools);
        return;
      }
      // The rows of calls ending at about the same time go together.
      wake_.wait_for(hold, kGathering,
                     [&] { return stopping_ || flushes_ > 0 || waiting_.size() >= kRowsPerStatement; });
      std::vector<TQueuedRow> batch(std::make_move_iterator(waiting_.begin()),
                                    std::make_move_iterator(waiting_.end()));
      waiting_.clear();
      const size_t count = batch.size();  // Write drops the rows it refuses
      hold.unlock();
      Write(batch);
      hold.lock();
      written_ += count;
      written_cv_.notify_all();
    }
  }

  // The rows of each target together, each in the order it came: a call's
  // request and response rows alternate with other calls', so runs in the
  // order handed over would be a row each. Request rows go first, so that a
  // response row is never seen before its request's.
  void Write(std::vector<TQueuedRow>& batch) {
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
        WriteTarget(group, kept_);
      } catch (...) {
        // A row that cannot even be refused in the log is lost; the writer goes on.
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, written_cv_;
  std::deque<TQueuedRow> waiting_;
  std::thread thread_;
  bool stopping_ = false, exiting_ = false;
  int flushes_ = 0;
  uint64_t handed_ = 0, written_ = 0;
  std::vector<TKeptConnection> kept_;  // the writer thread's own
};

TWriter& Writer() {
  static TWriter writer;
  return writer;
}

}  // namespace

void QueueLogRow(TDBManager& dbm, const char* table, std::vector<TLogValue> values, std::string mend,
                 std::function<void(std::vector<TLogValue>&)> finish) {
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
  Writer().Hand(std::move(row));
}

void TQueuedAPILogStore::InsertAPIRequest(const TAPIRequestRow& row) {
  if (!dbm_.Connection) return;
  QueueLogRow(dbm_, "QvRequest", APIRequestValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TQueuedAPILogStore::InsertAPIResponse(const TAPIResponseRow& row) {
  if (!dbm_.Connection) return;
  std::function<void(std::vector<TLogValue>&)> finish;
  if (row.ResponseText)
    finish = [text = row.ResponseText](std::vector<TLogValue>& values) { LoggedResponseValue(values) = text(); };
  QueueLogRow(dbm_, "QvResponse", APIResponseValues(row, DriverDateTimeText(dbm_.GetServerDateTime()), true), {},
              std::move(finish));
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
