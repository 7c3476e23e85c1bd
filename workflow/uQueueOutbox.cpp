#include "workflow/uQueueOutbox.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "base/uQvException.h"
#include "base/uServiceScope.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uExecuteApi.h"
#include "expression/uHttpSend.h"
#include "expression/uProjectSettings.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uHostLog.h"
#include "platform/sql/SqlPool.h"

namespace qv {

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kService = "PushToRMQ";
// The first wait after a failed post; it doubles with each attempt up to the longest.
constexpr auto kFirstRetry = std::chrono::seconds(2);
constexpr auto kLongestRetry = std::chrono::seconds(300);
// How long a flush waits at most for a post under way.
constexpr auto kLongestFlush = std::chrono::seconds(30);

std::atomic<size_t> mostMessages{kQueueMostMessages}, mostBytes{kQueueMostBytes};

struct TOutMessage {
  const TServiceScope* scope = nullptr;  // the handing service's, which outlives the process's posts
  std::shared_ptr<const qv::sql::ConnectionSpec> on;
  std::string pooled;  // the project, as its pool knows it
  std::string dbType;  // the project's engine
  std::string project, user;
  std::string jobId, url, text;
  std::string messageId;  // sent with every post of the message, for a peer to know a repeat by
  bool allowSelfSigned = false;
  int connectTimeoutMs = 0, readTimeoutMs = 0;  // the project's outside calls'
  bool kept = true;  // its row was written
  int attempts = 0;
  std::string seen = "Queued";  // the row's status as this process last knew it
  TClock::time_point due;
};

// The header that carries a message's id, and how its row keeps it among the headers.
constexpr const char* kMessageIdHeader = "X-Message-Id";
constexpr const char* kRowHeaders = "accept=*/*,contenttype=application/json";

void LogLine(const TOutMessage& m, const std::string& message, const std::string& detail) {
  TFailureLine line;
  line.service = m.scope ? m.scope->name : std::string();
  line.operation = "Queue message " + m.jobId;
  line.project = m.project;
  line.user = m.user;
  line.message = message;
  line.detail = detail;
  WriteFailureLine(line);
}

std::string StatusAfter(int attempts) { return "Retry " + std::to_string(attempts); }
// A row a process has claimed for its post, after `attempts` posts.
std::string ClaimedStatus(int attempts) { return "Sending " + std::to_string(attempts); }
bool IsClaimed(const std::string& status) { return status.rfind("Sending ", 0) == 0; }
// A row still to be sent: queued, kept for a retry, or claimed.
bool IsUnsent(const std::string& status) {
  return status == "Queued" || status.rfind("Retry ", 0) == 0 || IsClaimed(status);
}

// The attempts a kept row's status records ("Queued" none, "Retry <n>" and "Sending <n>" n).
int AttemptsOf(const std::string& status) {
  const size_t blank = status.find(' ');
  if (blank == std::string::npos || !IsUnsent(status)) return 0;
  int n = 0;
  for (char c : status.substr(blank + 1)) {
    if (c < '0' || c > '9' || n > kQueueMostAttempts) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// How long a claim holds: a post ends within its time-out, and its outcome
// is recorded soon after; a claim older than this is a process's that died.
int ClaimSeconds(const TOutMessage& m) {
  return std::max(10, (2 * std::max(m.connectTimeoutMs, m.readTimeoutMs) + 999) / 1000);
}

// A message id no other message has: its row's id, which is unique only to
// the millisecond, and 64 random bits.
std::string NewMessageId(const std::string& jobId) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char bits[17];
  std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(random()));
  return jobId + "-" + bits;
}

// The message id a row's headers keep; the row's id for a row kept without one.
std::string MessageIdOf(const std::string& headers, const std::string& jobId) {
  const std::string mark = std::string(",") + kMessageIdHeader + "=";
  const size_t at = headers.find(mark);
  if (at == std::string::npos) return jobId;
  const size_t from = at + mark.size();
  return headers.substr(from, headers.find(',', from) - from);
}

TClock::duration RetryWait(int attempts) {
  TClock::duration wait = kFirstRetry;
  for (int i = 1; i < attempts && wait < kLongestRetry; ++i) wait *= 2;
  return std::min<TClock::duration>(wait, kLongestRetry);
}

// Runs `work` on a pooled connection of the message's project, under its service's scope.
void OnProjectConnection(const TOutMessage& m, const std::function<void(qv::sql::Connection&)>& work) {
  const TServiceScopeGuard scoped(m.scope);
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  std::unique_ptr<qv::sql::Connection> db = pool.Acquire(*m.on);
  try {
    work(*db);
  } catch (...) {
    pool.Release(std::move(db));
    throw;
  }
  pool.Release(std::move(db));
}

void RecordOutcome(const TOutMessage& m, const std::string& status, const std::string& result) {
  if (!m.kept) return;
  try {
    OnProjectConnection(m, [&](qv::sql::Connection& db) {
      db.Execute("update QvAPIJobDetails set status = :st, responsestr = :rs, endtime = CURRENT_TIMESTAMP "
                 "where jobid = :id and servicename = :sv",
                 {{"st", qv::sql::ParamType::Text, status},
                  {"rs", qv::sql::ParamType::Text, result},
                  {"id", qv::sql::ParamType::Text, m.jobId},
                  {"sv", qv::sql::ParamType::Text, kService}});
    });
  } catch (const std::exception& e) {
    LogLine(m, "The queue message's state was not recorded", e.what());
  }
}

// One post of the message: true when the queue took it; `result` is its
// answer, or why it failed.
bool Post(const TOutMessage& m, std::string& result) {
  THttpRequest request;
  request.method = "POST";
  request.url = m.url;
  request.headers = {{"Accept", "*/*"}, {"Content-Type", "application/json"}, {kMessageIdHeader, m.messageId}};
  request.body = m.text;
  THttpCallSettings settings;
  settings.ConnectTimeoutMs = m.connectTimeoutMs;
  settings.ReadTimeoutMs = m.readTimeoutMs;
  settings.AllowSelfSigned = m.allowSelfSigned;
  try {
    const THttpResponse response = SendHttp(request, settings, {});
    if (response.status >= 400) {
      result = response.status == 400 ? "Invalid request"
                                      : "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason;
      return false;
    }
    result = response.body;
    return true;
  } catch (const std::exception& e) {
    result = *e.what() ? e.what() : "Error";
    return false;
  }
}

enum class TClaim {
  Claimed,  // this process posts it
  Held,     // another process has claimed it and may still post it
  Gone,     // delivered or given up, or its row is gone
};

// Claims the message's row for one post, in the project's database where
// every process sees the claim: from the status this process last knew, or,
// for a claim of another process, once that claim has ended. A row that has
// moved on meanwhile is followed: `m` takes its status and attempts. A
// message whose row was not kept, or whose claim cannot be made, is posted
// as it is.
TClaim Claim(TOutMessage& m) {
  if (!m.kept) return TClaim::Claimed;
  TClaim claim = TClaim::Claimed;
  try {
    OnProjectConnection(m, [&](qv::sql::Connection& db) {
      // A second round claims a row that had moved on to another unclaimed status.
      for (int round = 0; round < 2; ++round) {
        std::string sql = "update QvAPIJobDetails set status = :mine, endtime = " +
                          ServerNowPlusSecondsExpr(m.dbType, ClaimSeconds(m)) +
                          " where jobid = :id and servicename = :sv and status = :seen";
        if (IsClaimed(m.seen)) sql += " and endtime < " + ServerNowExpr(m.dbType);
        const qv::sql::Params keys = {{"id", qv::sql::ParamType::Text, m.jobId},
                                      {"sv", qv::sql::ParamType::Text, kService}};
        qv::sql::Params params = keys;
        params.push_back({"mine", qv::sql::ParamType::Text, ClaimedStatus(m.attempts)});
        params.push_back({"seen", qv::sql::ParamType::Text, m.seen});
        if (db.Execute(sql, params) >= 1) {
          claim = TClaim::Claimed;
          return;
        }
        auto row = db.Query("select status from QvAPIJobDetails where jobid = :id and servicename = :sv", keys);
        row->First();
        const std::string now = row->Eof() ? std::string() : row->Text(0);
        if (!IsUnsent(now)) {
          claim = TClaim::Gone;
          return;
        }
        const bool moved = now != m.seen;
        m.seen = now;
        m.attempts = AttemptsOf(now);
        claim = TClaim::Held;
        if (IsClaimed(now) || !moved) return;
      }
    });
  } catch (const std::exception& e) {
    LogLine(m, "The queue message could not be claimed; it is sent unclaimed", e.what());
    return TClaim::Claimed;
  }
  return claim;
}

class TSender {
 public:
  ~TSender() { Stop(); }

  // Room for a message of `bytes`, taken until Release; false when the bound is reached.
  bool Reserve(size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    if (rows_ + 1 > mostMessages || bytes_ + bytes > mostBytes) return false;
    ++rows_;
    bytes_ += bytes;
    return true;
  }
  void Release(size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    ReleaseLocked(bytes);
  }

  // A reserved message to post.
  void Hand(TOutMessage m) {
    std::lock_guard<std::mutex> hold(lock_);
    m.due = TClock::now();
    if (m.kept && scanned_.insert(m.pooled).second) toScan_.push_back(m);
    waiting_.push_back(std::move(m));
    if (!thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
  }

  void Flush() {
    std::unique_lock<std::mutex> hold(lock_);
    const auto until = TClock::now() + kLongestFlush;
    done_.wait_until(hold, until, [&] {
      if (!thread_.joinable()) return true;
      if (posting_ || !toScan_.empty()) return false;
      // A message held back behind a failed one has had its due attempt.
      const TClock::time_point now = TClock::now();
      return std::none_of(waiting_.begin(), waiting_.end(),
                          [&](const TOutMessage& m) { return m.attempts == 0 && m.due <= now; });
    });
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
    // What is held stays kept in its project; the next start takes it up again.
    waiting_.clear();
    toScan_.clear();
    scanned_.clear();
    rows_ = bytes_ = 0;
    done_.notify_all();
  }

 private:
  void ReleaseLocked(size_t bytes) {
    rows_ -= std::min<size_t>(rows_, 1);
    bytes_ -= std::min(bytes_, bytes);
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (stopping_) return;
      if (!toScan_.empty()) {
        TOutMessage from = std::move(toScan_.front());
        toScan_.pop_front();
        posting_ = true;
        hold.unlock();
        std::vector<TOutMessage> left = LeftBefore(from);
        hold.lock();
        posting_ = false;
        TakeUp(std::move(left));
        done_.notify_all();
        continue;
      }
      auto next = std::min_element(waiting_.begin(), waiting_.end(),
                                   [](const TOutMessage& a, const TOutMessage& b) { return a.due < b.due; });
      if (next == waiting_.end()) {
        done_.notify_all();
        wake_.wait(hold);
        continue;
      }
      if (next->due > TClock::now()) {
        done_.notify_all();
        wake_.wait_until(hold, next->due);
        continue;
      }
      TOutMessage m = *next;
      posting_ = true;
      hold.unlock();
      const TClaim claim = Claim(m);
      if (claim != TClaim::Claimed) {
        hold.lock();
        posting_ = false;
        Unclaimed(m, claim);
        done_.notify_all();
        continue;
      }
      std::string result;
      const bool delivered = Post(m, result);
      const int attempts = m.attempts + 1;
      const bool last = !delivered && attempts >= kQueueMostAttempts;
      RecordOutcome(m, delivered ? "Success" : last ? "Fail" : StatusAfter(attempts), result);
      if (last) LogLine(m, "The queue message was not delivered after its last attempt", result);
      hold.lock();
      posting_ = false;
      Settle(m, delivered || last, attempts);
      done_.notify_all();
    }
  }

  // After a post: a message done leaves; one to try again waits, and so do
  // the later messages to the same queue, whose peer would fail them alike.
  void Settle(const TOutMessage& m, bool done, int attempts) {
    auto same = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const TOutMessage& w) { return w.jobId == m.jobId && w.pooled == m.pooled; });
    if (same == waiting_.end()) return;
    if (done) {
      ReleaseLocked(same->text.size());
      waiting_.erase(same);
      return;
    }
    same->attempts = attempts;
    same->seen = StatusAfter(attempts);
    same->due = TClock::now() + RetryWait(attempts);
    const TClock::time_point due = same->due;
    for (TOutMessage& w : waiting_)
      if (w.url == m.url && w.due < due) w.due = due;
  }

  // A message another process holds waits for the end of its claim; one
  // that is done leaves.
  void Unclaimed(const TOutMessage& m, TClaim claim) {
    auto same = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const TOutMessage& w) { return w.jobId == m.jobId && w.pooled == m.pooled; });
    if (same == waiting_.end()) return;
    if (claim == TClaim::Gone) {
      ReleaseLocked(same->text.size());
      waiting_.erase(same);
      return;
    }
    same->seen = m.seen;
    same->attempts = m.attempts;
    same->due = TClock::now() + std::chrono::seconds(ClaimSeconds(m));
  }

  // The messages a project kept from before this process's first message of
  // it: queued, kept for a retry, or claimed by a process that may have died.
  static std::vector<TOutMessage> LeftBefore(const TOutMessage& from) {
    std::vector<TOutMessage> left;
    try {
      OnProjectConnection(from, [&](qv::sql::Connection& db) {
        auto rows = db.Query(
            "select jobid, url, requeststr, status, header from QvAPIJobDetails where servicename = :sv and "
            "(status = 'Queued' or status like 'Retry %' or status like 'Sending %') order by starttime",
            {{"sv", qv::sql::ParamType::Text, kService}});
        for (rows->First(); !rows->Eof(); rows->Next()) {
          TOutMessage m = from;
          m.jobId = rows->Text(0);
          m.url = rows->Text(1);
          m.text = rows->Text(2);
          m.seen = rows->Text(3);
          m.attempts = AttemptsOf(m.seen);
          m.messageId = MessageIdOf(rows->Text(4), m.jobId);
          left.push_back(std::move(m));
        }
      });
    } catch (const std::exception& e) {
      LogLine(from, "The kept queue messages were not read", e.what());
    }
    return left;
  }

  // The kept messages go before the project's new ones, in the order they were kept.
  void TakeUp(std::vector<TOutMessage> left) {
    std::deque<TOutMessage> older;
    for (TOutMessage& m : left) {
      const bool known = std::any_of(waiting_.begin(), waiting_.end(), [&](const TOutMessage& w) {
        return w.jobId == m.jobId && w.pooled == m.pooled;
      });
      if (known) continue;
      // Over the bound they stay kept, for the next start.
      if (rows_ + 1 > mostMessages || bytes_ + m.text.size() > mostBytes) break;
      ++rows_;
      bytes_ += m.text.size();
      m.due = {};  // due before anything handed over since
      older.push_back(std::move(m));
    }
    waiting_.insert(waiting_.begin(), std::make_move_iterator(older.begin()), std::make_move_iterator(older.end()));
  }

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::deque<TOutMessage> waiting_;
  std::deque<TOutMessage> toScan_;  // a message of each project not yet read for what it kept
  std::set<std::string> scanned_;
  size_t rows_ = 0, bytes_ = 0;
  bool stopping_ = false, posting_ = false;
  std::thread thread_;
};

TSender& Sender() {
  static TSender sender;
  return sender;
}

// A post waits as the project's outside calls do: the local settings'
// time-outs, or the project's Qvp_RequestTimeOut, within the outside calls'
// bounds. A setting that does not read as a number leaves the defaults.
void SetPostSettings(TGeneralFunctions& gf, TOutMessage& m) {
  THttpCallSettings settings;
  try {
    settings = THttpCallSettings::FromLocalProps(gf);
  } catch (const std::exception&) {
    settings = THttpCallSettings();
  }
  try {
    settings.TakeRequestTimeOut(Trim(StoredProjectSetting(gf, nullptr, "Qvp_RequestTimeOut")));
  } catch (const std::exception&) {
    // Not a number: the time-outs above.
  }
  m.connectTimeoutMs = BoundedOutsideCallTimeoutMs(settings.ConnectTimeoutMs);
  m.readTimeoutMs = BoundedOutsideCallTimeoutMs(settings.ReadTimeoutMs);
  m.allowSelfSigned = settings.AllowSelfSigned;
}

// The message's row, written on the call's connection (inside its open
// transaction) under a savepoint, so that a project without the table keeps
// the call's transaction usable.
bool KeepRow(TDBManager& dbm, const TOutMessage& m, const std::string& status, const std::string& result,
             std::string& error) {
  auto q = dbm.GetXDS();
  q->Append("QvAPIJobDetails");
  const std::pair<const char*, std::string> cols[] = {
      {"jobid", m.jobId},         {"requestid", m.jobId},     {"Sessionid", dbm.gf.SessionId},
      {"username", dbm.gf.username}, {"context", "Web"},       {"url", MaskedUrl(m.url)},
      {"ServiceName", kService},  {"Method", "post"},
      {"Header", std::string(kRowHeaders) + "," + kMessageIdHeader + "=" + m.messageId},
      {"Requeststr", m.text},     {"status", status},        {"responsestr", result}};
  for (const auto& [name, value] : cols) q->Submit(name, value, "c");
  q->Submit("starttime", FormatDateTime("dd/mm/yyyy hh:nn:ss", dbm.GetServerDateTime()), "d");
  return dbm.TryUnderSavepoint([&] { q->Post(); }, &error);
}

}  // namespace

bool QueueMessage(TDBManager& dbm, const std::string& reqId, const std::string& url, const std::string& text) {
  TOutMessage m;
  try {
    m.scope = CurrentServiceScope();
    m.project = dbm.gf.connectionname;
    m.user = dbm.gf.username;
    m.jobId = reqId;
    m.messageId = NewMessageId(reqId);
    m.url = url;
    m.text = text;
    SetPostSettings(dbm.gf, m);
    if (!dbm.Connection) throw QvException("no project connection");
    m.dbType = dbm.Connection->DbType;
    m.on = std::make_shared<const qv::sql::ConnectionSpec>(dbm.Connection->Spec);
    m.pooled = qv::sql::ConnectionPool::KeyOf(*m.on);
    if (!Sender().Reserve(text.size())) {
      // Its row says so; it is never sent.
      const std::string why = "The queue holds as many messages as it may; this one is not sent";
      std::string error;
      KeepRow(dbm, m, "Fail", why, error);
      dbm.gf.DoDebug.Msg("PushMessageToRMQ - " + why);
      LogLine(m, why, error);
      return false;
    }
    std::string error;
    m.kept = KeepRow(dbm, m, "Queued", "", error);
    if (!m.kept) {
      // Sent all the same, but a restart loses it.
      dbm.gf.DoDebug.Msg("PushMessageToRMQ - the message is not kept: " + error);
      LogLine(m, "The queue message could not be kept; it is sent without a copy", error);
    }
    const size_t bytes = text.size();
    dbm.OnTransactionEnd([m] { Sender().Hand(m); },
                         [&dbm, bytes] {
                           Sender().Release(bytes);
                           dbm.gf.DoDebug.Msg("PushMessageToRMQ - dropped: the transaction was rolled back.");
                         });
    return true;
  } catch (const std::exception& e) {
    dbm.gf.DoDebug.Msg(std::string("Error in PushMessageToRMQ : ") + e.what());
    LogLine(m, "The queue message was not queued", e.what());
    return false;
  }
}

void FlushQueueMessages() {
  try {
    Sender().Flush();
  } catch (...) {
    // Nothing to wait for once the sender cannot be reached.
  }
}

void SetQueueBounds(size_t messages, size_t bytes) {
  mostMessages = messages;
  mostBytes = bytes;
}

void StopQueueSender() {
  try {
    Sender().Stop();
  } catch (...) {
    // The thread has ended or never began.
  }
}

}  // namespace qv
