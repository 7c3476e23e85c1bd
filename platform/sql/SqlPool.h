// Open connections kept per connection description (engine, host, port,
// socket, database, user, password, options), so that a call takes a
// connection that is already open instead of paying for a new one. A
// connection handed back is reset first (its transaction rolled back, its
// session state cleared), so a call sees nothing of the one before; one that
// is broken, or that its driver cannot reset, is closed instead. Idle
// connections older than the idle time-out are closed when the pool is next
// used. A new connection is opened on a thread of its own while its caller
// waits, so that a caller takes whichever comes first: its new connection or
// one another caller hands back (opening one takes far longer than most
// calls). One pool per process; safe across threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTypes.h"

namespace qv::sql {

struct PoolSettings {
  // Connections of one description open at once (in use and idle): by
  // default a service's 25 request places and the log writer's one, so that
  // a call that has its place finds a connection. 0 turns pooling off: every
  // connection is opened for its user and closed after.
  int maxPerEntry = 26;
  // An idle connection unused this long is closed.
  std::chrono::seconds idleTimeout{60};
  // A connect that failed (after its retries) in a way that may pass is
  // remembered this long (0: not at all); see RememberFailure.
  std::chrono::milliseconds failureMemory{1000};
};

class ConnectionPool {
 public:
  ConnectionPool() = default;
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The process's pool.
  static ConnectionPool& Shared();

  // Takes new settings; idle connections beyond a smaller size are closed.
  void Configure(const PoolSettings& settings);
  PoolSettings Settings() const;

  // An open connection for `spec`, owned by the caller until it is handed to
  // Release: an idle one that is still open, else the first of a new one and
  // one handed back meanwhile (a new one that comes later is kept idle).
  // A caller opens a new one only while fewer are opening than callers wait.
  // While all of the description's connections are open or opening, waits
  // for one (at most spec.busyWaitMs when set, else spec.connectTimeoutMs
  // when set, else spec.connectTimeoutSeconds, then raises SqlError with
  // kPoolBusyState); with
  // spec.connectTimeoutMs set, a connect under way keeps its caller waiting
  // no longer either (SqlError, SQLSTATE 08001) and goes on for the next; a
  // thread that holds one already never waits, so nested use cannot
  // deadlock. Engines whose driver cannot reset a session (ODBC) are never
  // kept. A failed connect raises the driver's SqlError when nothing was
  // handed back before it.
  // A connection handed back is reset while it waits idle: the reset's
  // end is awaited here, and one whose reset failed is closed for another.
  std::unique_ptr<Connection> Acquire(const ConnectionSpec& spec);
  // Takes back a connection that Acquire handed out: reset and kept for the
  // next caller, or closed when it is broken, cannot be reset, or the pool is
  // full or off. Never raises. A connection the pool did not hand out is
  // closed.
  void Release(std::unique_ptr<Connection> connection);

  // The key of `spec`'s connections under the current service scope: two
  // descriptions share their connections exactly when their keys are equal.
  static std::string KeyOf(const ConnectionSpec& spec);
  // KeyOf, kept by the calling thread for the last description and service
  // scope it asked for (a thread's calls mostly ask for one): valid until
  // the thread's next ask.
  static const std::string& KeptKeyOf(const ConnectionSpec& spec);

  // A connect of `spec`'s description that failed, after its retries, in a
  // way that may pass is remembered for the settings' failureMemory:
  // RecentFailure answers its error text while that lasts, so that the calls
  // of that moment fail at once instead of each waiting out retries of its
  // own. A connect of the description that succeeds forgets it.
  void RememberFailure(const ConnectionSpec& spec, const std::string& error);
  std::optional<std::string> RecentFailure(const ConnectionSpec& spec);

  // Connections of `spec`'s description that are open (in use and idle) or
  // being opened.
  size_t OpenCount(const ConnectionSpec& spec) const;
  // Callers of `spec`'s description waiting for a connection.
  size_t Waiting(const ConnectionSpec& spec) const;
  // Closes every idle connection.
  void CloseIdle();
  // Waits for every connect under way (each ends by its driver's time-out)
  // and for its thread to end: a process must not exit under one, as the
  // drivers' own clean-up at exit runs beneath it. A process that forks a
  // child which uses the pool calls it first: a child cannot join its
  // parent's threads.
  void EndConnects();

 private:
  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };
  struct Entry {
    std::vector<Idle> idle;  // most recently returned last
    size_t inUse = 0;
    size_t opening = 0;  // connects under way
    size_t waiters = 0;  // callers waiting for a connection to come free
    std::condition_variable returned;
  };
  // A connect under way for a caller that waits for it.
  struct Attempt {
    bool done = false;
    bool abandoned = false;  // its caller took a connection handed back
    std::unique_ptr<Connection> connection;  // when done: counted in use for the caller
    std::exception_ptr failure;
  };
  struct Lease {
    const Connection* connection;
    Entry* entry;
    std::thread::id holder;
  };

  // Acquire without waiting for the reset of the connection it takes.
  std::unique_ptr<Connection> AcquireOne(const ConnectionSpec& spec);
  // Closes a connection that AcquireOne handed out and that cannot serve.
  void Discard(std::unique_ptr<Connection> connection);
  // Moves the idle connections past the time-out (and beyond `keep` per
  // entry) into `expired`, to be closed outside the lock.
  void TakeExpired(std::chrono::steady_clock::time_point now,
                   std::vector<std::unique_ptr<Connection>>& expired);
  bool HoldsOne(const Entry* entry, std::thread::id thread) const;
  // The lease of `connection`, or leases_.end(); the lock is held.
  std::vector<Lease>::iterator LeaseOf(const Connection* connection);
  // Ends the lease `lease` (of leases_); the lock is held.
  void EndLease(std::vector<Lease>::iterator lease);
  // Starts `attempt` on a thread of its own (under the lock); false when no
  // thread can be had.
  bool StartAttempt(Entry* entry, const std::shared_ptr<Attempt>& attempt, const ConnectionSpec& spec);
  // The attempt's thread: connects and hands the result to its caller, or
  // keeps it idle when its caller has gone on with another.
  void Open(Entry* entry, std::shared_ptr<Attempt> attempt, ConnectionSpec spec, uint64_t id);
  // Joins the connects' threads that have ended.
  void JoinEnded();

  mutable std::mutex mutex_;
  PoolSettings settings_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
  // The connections handed out, in no order: a few at a time, looked
  // through faster than a map's node is made and freed for each.
  std::vector<Lease> leases_;
  struct Failure {
    std::string error;
    std::chrono::steady_clock::time_point until;
  };
  std::map<std::string, Failure> failures_;
  size_t opening_ = 0;  // connects under way in every entry
  std::condition_variable openingEnded_;
  // The connects' threads: under way by number, then ended and not yet joined.
  uint64_t lastConnect_ = 0;
  std::unordered_map<uint64_t, std::thread> connects_;
  std::vector<std::thread> ended_;
};

}  // namespace qv::sql
