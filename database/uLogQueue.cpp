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

struct TQueuedRow {
  const TServiceScope* scope = nullptr;  // the handing service's, which outlives its writes
  std::shared_ptr<const qv::sql::ConnectionSpec> on;
  const char* table = "";
  std::vector<TLogValue> values;
  std::string mend;  // run after the row is refused
};

bool SameTarget(const TQueuedRow& a, const TQueuedRow& b) {
  if (a.scope != b.scope || std::string_view(a.table) != b.table) return false;
  if (a.on == b.on) return true;
  const qv::sql::ConnectionSpec& x = *a.on;
  const qv::sql::ConnectionSpec& y = *b.on;
  return x.engine == y.engine && x.host == y.host && x.port == y.port && x.socket == y.socket &&
         x.database == y.database && x.user == y.user && x.password == y.password &&
         x.odbcConnection == y.odbcConnection && x.options == y.options;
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

// Writes rows of one target, in order: several to a statement where the
// engine takes them, and a statement that fails again row by row, so that
// only the rows the database refuses are lost.
void WriteTarget(const std::vector<TQueuedRow>& rows) {
  const TServiceScopeGuard scoped(rows.front().scope);
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  std::unique_ptr<qv::sql::Connection> db;
  try {
    db = pool.Acquire(*rows.front().on);
  } catch (const std::exception& e) {
    for (const TQueuedRow& row : rows) LogRefusal(row, e.what());
    return;
  }
  const size_t step = TakesSeveralRows(rows.front().on->engine) ? kRowsPerStatement : 1;
  for (size_t from = 0; from < rows.size(); from += step) {
    const size_t to = std::min(rows.size(), from + step);
    try {
      InsertRows(*db, rows, from, to);
      continue;
    } catch (const std::exception& e) {
      if (!db->IsConnected()) {
        // The rest would fail alike: each is told, none written twice.
        for (size_t r = from; r < rows.size(); ++r) LogRefusal(rows[r], e.what());
        break;
      }
      if (to - from == 1) {
        Refused(*db, rows[from], e.what());
        continue;
      }
    }
    for (size_t r = from; r < to; ++r) {
      try {
        InsertRows(*db, rows, r, r + 1);
      } catch (const std::exception& e) {
        Refused(*db, rows[r], e.what());
      }
    }
  }
  pool.Release(std::move(db));
}

class TWriter {
 public:
  ~TWriter() { Stop(); }

  void Hand(TQueuedRow row) {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.push_back(std::move(row));
    ++handed_;
    if (!thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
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
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, and every row written
      // The rows of calls ending at about the same time go together.
      wake_.wait_for(hold, kGathering,
                     [&] { return stopping_ || flushes_ > 0 || waiting_.size() >= kRowsPerStatement; });
      std::vector<TQueuedRow> batch(std::make_move_iterator(waiting_.begin()),
                                    std::make_move_iterator(waiting_.end()));
      waiting_.clear();
      hold.unlock();
      Write(batch);
      hold.lock();
      written_ += batch.size();
      written_cv_.notify_all();
    }
  }

  // The rows of each target together, each in the order it came: a call's
  // request and response rows alternate with other calls', so runs in the
  // order handed over would be a row each. Request rows go first, so that a
  // response row is never seen before its request's.
  static void Write(std::vector<TQueuedRow>& batch) {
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
        WriteTarget(group);
      } catch (...) {
        // A row that cannot even be refused in the log is lost; the writer goes on.
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, written_cv_;
  std::deque<TQueuedRow> waiting_;
  std::thread thread_;
  bool stopping_ = false;
  int flushes_ = 0;
  uint64_t handed_ = 0, written_ = 0;
};

TWriter& Writer() {
  static TWriter writer;
  return writer;
}

}  // namespace

void QueueLogRow(TDBManager& dbm, const char* table, std::vector<TLogValue> values, std::string mend) {
  if (!dbm.Connection) return;
  TQueuedRow row;
  row.scope = CurrentServiceScope();
  row.table = table;
  row.values = std::move(values);
  row.mend = std::move(mend);
  row.on = std::make_shared<const qv::sql::ConnectionSpec>(dbm.Connection->Spec);
  Writer().Hand(std::move(row));
}

void TQueuedAPILogStore::InsertAPIRequest(const TAPIRequestRow& row) {
  if (!dbm_.Connection) return;
  QueueLogRow(dbm_, "QvRequest", APIRequestValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TQueuedAPILogStore::InsertAPIResponse(const TAPIResponseRow& row) {
  if (!dbm_.Connection) return;
  QueueLogRow(dbm_, "QvResponse", APIResponseValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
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
