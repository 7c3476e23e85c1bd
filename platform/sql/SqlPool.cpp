#include "platform/sql/SqlPool.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

#include "base/uServiceScope.h"

namespace qv::sql {

namespace {

using Clock = std::chrono::steady_clock;

void AddPart(std::string& key, std::string_view part) {
  char digits[24];
  key.append(digits, std::to_chars(digits, digits + sizeof digits, part.size()).ptr);
  key += ':';
  key += part;
}

bool Pooled(const ConnectionSpec& spec) { return spec.engine != Engine::Odbc; }

// How long a caller of Acquire waits at most.
std::chrono::milliseconds WaitLimit(const ConnectionSpec& spec) {
  if (spec.connectTimeoutMs > 0) return std::chrono::milliseconds(spec.connectTimeoutMs);
  return std::chrono::seconds(std::max(spec.connectTimeoutSeconds, 1));
}

std::string WaitLimitText(const ConnectionSpec& spec) {
  if (spec.connectTimeoutMs > 0) return std::to_string(spec.connectTimeoutMs) + " ms";
  return std::to_string(std::max(spec.connectTimeoutSeconds, 1)) + " seconds";
}

// How long a caller of Acquire waits for a connection of a full pool.
std::chrono::milliseconds BusyWaitLimit(const ConnectionSpec& spec) {
  return std::max(WaitLimit(spec), std::chrono::milliseconds(spec.busyWaitMs));
}

}  // namespace

ConnectionPool::~ConnectionPool() {
  // The connects' threads use the pool until they end.
  EndConnects();
  CloseIdle();
}

void ConnectionPool::EndConnects() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    openingEnded_.wait(lock, [this] { return opening_ == 0; });
  }
  JoinEnded();
}

void ConnectionPool::JoinEnded() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended.swap(ended_);
  }
  for (std::thread& thread : ended) thread.join();
}

ConnectionPool& ConnectionPool::Shared() {
  // Never destroyed: managers released during static destruction still find it.
  static ConnectionPool* pool = new ConnectionPool;
  return *pool;
}

void ConnectionPool::Configure(const PoolSettings& settings) {
  std::vector<std::unique_ptr<Connection>> expired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    TakeExpired(Clock::now(), expired);
    for (auto& [key, entry] : entries_) entry->returned.notify_all();
  }
}

PoolSettings ConnectionPool::Settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

std::string ConnectionPool::KeyOf(const ConnectionSpec& spec) {
  // Length-prefixed parts, so that no two descriptions share a key; made
  // in one piece, as every call's connection asks for it.
  size_t size = 64 + spec.host.size() + spec.socket.size() + spec.database.size() + spec.user.size() +
                spec.password.size() + spec.odbcConnection.size();
  for (const auto& [name, value] : spec.options) size += 16 + name.size() + value.size();
  std::string key;
  key.reserve(size);
  key += static_cast<char>('0' + static_cast<int>(spec.engine));
  AddPart(key, spec.host);
  char port[16];
  const char* portEnd = std::to_chars(port, port + sizeof port, spec.port).ptr;
  AddPart(key, std::string_view(port, static_cast<size_t>(portEnd - port)));
  AddPart(key, spec.socket);
  AddPart(key, spec.database);
  AddPart(key, spec.user);
  AddPart(key, spec.password);
  AddPart(key, spec.odbcConnection);
  AddPart(key, spec.caseInsensitiveNames ? "1" : "0");
  for (const auto& [name, value] : spec.options) {
    AddPart(key, name);
    AddPart(key, value);
  }
  // Service libraries of one process share this pool's code: each keeps its
  // own connections and limits, as it did with a pool of its own.
  if (const TServiceScope* scope = CurrentServiceScope()) AddPart(key, scope->name);
  return key;
}

const std::string& ConnectionPool::KeptKeyOf(const ConnectionSpec& spec) {
  struct TKept {
    ConnectionSpec spec;
    bool scoped = false;  // a scope, even one of no name, is part of the key
    std::string scope;
    std::string key;
    bool made = false;
  };
  thread_local TKept kept;
  const TServiceScope* scope = CurrentServiceScope();
  const std::string_view scopeName = scope ? std::string_view(scope->name) : std::string_view();
  if (!kept.made || kept.scoped != (scope != nullptr) || kept.scope != scopeName || !(kept.spec == spec)) {
    kept.made = false;
    kept.key = KeyOf(spec);
    kept.spec = spec;
    kept.scoped = scope != nullptr;
    kept.scope = scopeName;
    kept.made = true;
  }
  return kept.key;
}

void ConnectionPool::TakeExpired(Clock::time_point now,
                                 std::vector<std::unique_ptr<Connection>>& expired) {
  const size_t keep = static_cast<size_t>(std::max(settings_.maxPerEntry, 0));
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& entry = *it->second;
    auto& idle = entry.idle;
    // The oldest are first; beyond the size, the oldest go too.
    size_t drop = 0;
    while (drop < idle.size() &&
           (now - idle[drop].since >= settings_.idleTimeout || idle.size() - drop + entry.inUse > keep))
      ++drop;
    for (size_t i = 0; i < drop; ++i) expired.push_back(std::move(idle[i].connection));
    idle.erase(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(drop));
    if (idle.empty() && entry.inUse == 0 && entry.opening == 0 && entry.waiters == 0) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool ConnectionPool::HoldsOne(const Entry* entry, std::thread::id thread) const {
  for (const Lease& lease : leases_)
    if (lease.entry == entry && lease.holder == thread) return true;
  return false;
}

std::vector<ConnectionPool::Lease>::iterator ConnectionPool::LeaseOf(const Connection* connection) {
  return std::find_if(leases_.begin(), leases_.end(), [&](const Lease& lease) { return lease.connection == connection; });
}

void ConnectionPool::EndLease(std::vector<Lease>::iterator lease) {
  *lease = leases_.back();
  leases_.pop_back();
}

bool ConnectionPool::StartAttempt(Entry* entry, const std::shared_ptr<Attempt>& attempt,
                                  const ConnectionSpec& spec) {
  // Kept, not detached, so that it can be joined once it has ended; it
  // looks itself up only under the lock, after its place is filled.
  const uint64_t id = ++lastConnect_;
  std::thread& slot = connects_[id];
  ++entry->opening;
  ++opening_;
  try {
    slot = std::thread([this, entry, attempt, spec, id] { Open(entry, attempt, spec, id); });
    return true;
  } catch (const std::system_error&) {
    connects_.erase(id);
    --entry->opening;
    --opening_;
    return false;
  }
}

void ConnectionPool::Open(Entry* entry, std::shared_ptr<Attempt> attempt, ConnectionSpec spec, uint64_t id) {
  // Those ended before are joined here, out of their callers' way.
  JoinEnded();
  std::unique_ptr<Connection> connection;
  std::exception_ptr failure;
  try {
    connection = CreateConnection(spec.engine);
    connection->Connect(spec);
  } catch (...) {
    failure = std::current_exception();
    connection.reset();
  }
  // Closed after the lock is released, when the pool may be gone already.
  std::unique_ptr<Connection> surplus;
  std::lock_guard<std::mutex> lock(mutex_);
  --entry->opening;
  if (connection && !failures_.empty()) failures_.erase(KeyOf(spec));
  if (!attempt->abandoned) {
    attempt->done = true;
    attempt->failure = failure;
    if (connection) ++entry->inUse;
    attempt->connection = std::move(connection);
  } else if (connection) {
    const size_t limit = static_cast<size_t>(std::max(settings_.maxPerEntry, 0));
    if (entry->idle.size() + entry->inUse + entry->opening < limit) {
      entry->idle.push_back({std::move(connection), Clock::now()});
    } else {
      surplus = std::move(connection);
    }
  }
  // Its caller waits among the others: all look.
  entry->returned.notify_all();
  if (const auto self = connects_.find(id); self != connects_.end()) {
    ended_.push_back(std::move(self->second));
    connects_.erase(self);
  }
  if (--opening_ == 0) openingEnded_.notify_all();
}

std::unique_ptr<Connection> ConnectionPool::Acquire(const ConnectionSpec& spec) {
  for (;;) {
    std::unique_ptr<Connection> connection = AcquireOne(spec);
    // Waited for outside the lock; a new connection has nothing to wait for.
    if (connection->FinishReset()) return connection;
    Discard(std::move(connection));
  }
}

void ConnectionPool::Discard(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = LeaseOf(connection.get());
    if (it == leases_.end()) return;
    Entry* entry = it->entry;
    EndLease(it);
    --entry->inUse;
    entry->returned.notify_one();
  }
  connection.reset();  // closed outside the lock
}

std::unique_ptr<Connection> ConnectionPool::AcquireOne(const ConnectionSpec& spec) {
  std::vector<std::unique_ptr<Connection>> expired;
  std::unique_ptr<Connection> connection;
  Entry* entry = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    TakeExpired(now, expired);
    if (settings_.maxPerEntry > 0 && Pooled(spec)) {
      std::unique_ptr<Entry>& slot = entries_[KeptKeyOf(spec)];
      if (!slot) slot = std::make_unique<Entry>();
      entry = slot.get();
      const std::thread::id self = std::this_thread::get_id();
      const Clock::time_point deadline = now + WaitLimit(spec);
      // The calls that hold every connection will give them back: worth a longer wait.
      const Clock::time_point busyDeadline = now + BusyWaitLimit(spec);
      std::shared_ptr<Attempt> attempt;
      bool counted = false;  // the attempt counted its connection in use
      bool timedOut = false;  // a wait for the connects under way passed the deadline
      while (true) {
        if (attempt && attempt->done && attempt->connection) {
          connection = std::move(attempt->connection);
          counted = true;
          break;
        }
        while (!connection && !entry->idle.empty()) {
          std::unique_ptr<Connection> candidate = std::move(entry->idle.back().connection);
          entry->idle.pop_back();
          if (candidate->StillOpen()) connection = std::move(candidate);
          else expired.push_back(std::move(candidate));
        }
        if (connection) break;
        if (attempt && attempt->done) std::rethrow_exception(attempt->failure);
        const size_t limit = static_cast<size_t>(std::max(settings_.maxPerEntry, 0));
        // Opened on this thread: the pool is off, or this thread holds one already.
        if (limit == 0 || (!attempt && HoldsOne(entry, self))) break;
        // One connect for each caller that waits: a caller that comes while
        // as many are under way as callers wait takes the first that comes.
        if (!attempt && entry->inUse + entry->opening < limit && (entry->opening <= entry->waiters || timedOut)) {
          auto started = std::make_shared<Attempt>();
          if (!StartAttempt(entry, started, spec)) break;
          attempt = std::move(started);
        }
        const bool full = entry->inUse + entry->opening >= limit;
        if (!attempt && full && Clock::now() >= busyDeadline) {
          throw SqlError("All " + std::to_string(limit) + " connections to the database are in use; none came free in " +
                             std::to_string(BusyWaitLimit(spec).count()) + " ms",
                         kPoolBusyState);
        }
        ++entry->waiters;
        // A connect under way ends by the driver's own time-out, or for its
        // caller at the caller's limit, when it has one: the connect goes on
        // and keeps what it opens for the next caller.
        if (attempt && spec.connectTimeoutMs <= 0) {
          entry->returned.wait(lock);
        } else if (attempt) {
          if (entry->returned.wait_until(lock, deadline) == std::cv_status::timeout && !attempt->done) {
            --entry->waiters;
            attempt->abandoned = true;
            throw SqlError("the connect did not finish within " + WaitLimitText(spec), "08001");
          }
        } else if (full) {
          entry->returned.wait_until(lock, busyDeadline);
        } else {
          timedOut = entry->returned.wait_until(lock, deadline) == std::cv_status::timeout;
        }
        --entry->waiters;
      }
      if (attempt && !attempt->done) attempt->abandoned = true;
      if (!counted) ++entry->inUse;
      if (connection) leases_.push_back({connection.get(), entry, self});
    }
  }
  expired.clear();
  if (connection) return connection;
  try {
    connection = CreateConnection(spec.engine);
    connection->Connect(spec);
  } catch (...) {
    if (entry) {
      std::lock_guard<std::mutex> lock(mutex_);
      --entry->inUse;
      entry->returned.notify_one();
    }
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry) leases_.push_back({connection.get(), entry, std::this_thread::get_id()});
    if (!failures_.empty()) failures_.erase(KeyOf(spec));
  }
  return connection;
}

void ConnectionPool::RememberFailure(const ConnectionSpec& spec, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  std::erase_if(failures_, [&](const auto& failure) { return failure.second.until <= now; });
  if (settings_.failureMemory.count() > 0) failures_[KeyOf(spec)] = {error, now + settings_.failureMemory};
}

std::optional<std::string> ConnectionPool::RecentFailure(const ConnectionSpec& spec) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failures_.empty()) return std::nullopt;
  auto it = failures_.find(KeyOf(spec));
  if (it == failures_.end()) return std::nullopt;
  if (it->second.until <= Clock::now()) {
    failures_.erase(it);
    return std::nullopt;
  }
  return it->second.error;
}

void ConnectionPool::Release(std::unique_ptr<Connection> connection) {
  if (!connection) return;
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = LeaseOf(connection.get());
    if (it != leases_.end()) {
      entry = it->entry;
      EndLease(it);
    }
  }
  if (!entry) return;  // not the pool's: closed here
  const bool usable = connection->IsConnected() && connection->BeginReset();
  std::vector<std::unique_ptr<Connection>> expired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --entry->inUse;
    const size_t limit = static_cast<size_t>(std::max(settings_.maxPerEntry, 0));
    if (usable && entry->idle.size() + entry->inUse + entry->opening < limit)
      entry->idle.push_back({std::move(connection), Clock::now()});
    entry->returned.notify_one();
    TakeExpired(Clock::now(), expired);
  }
}

size_t ConnectionPool::Waiting(const ConnectionSpec& spec) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(KeyOf(spec));
  return it == entries_.end() ? 0 : it->second->waiters;
}

size_t ConnectionPool::OpenCount(const ConnectionSpec& spec) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(KeyOf(spec));
  return it == entries_.end() ? 0 : it->second->idle.size() + it->second->inUse + it->second->opening;
}

void ConnectionPool::CloseIdle() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, entry] : entries_) {
      for (Idle& idle : entry->idle) closing.push_back(std::move(idle.connection));
      entry->idle.clear();
    }
  }
}

}  // namespace qv::sql
