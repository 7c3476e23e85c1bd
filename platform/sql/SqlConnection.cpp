/*
 * Holds what the drivers share: round-trip counters, defaults for optional calls, the cut of a
 * running statement and the choice of a driver by engine. Defaults answer false, throw SqlError
 * or, in ExecuteEach, build on the driver's own Execute.
 */
#include "platform/sql/SqlConnection.h"

#include <sys/socket.h>

#include <atomic>

#include "platform/sql/SqlDrivers.h"

namespace qv::sql {

namespace {
std::atomic<uint64_t> roundTrips{0};
thread_local uint64_t threadRoundTrips = 0;
thread_local RoundTripHook roundTripHook = nullptr;
}  // namespace

uint64_t RoundTrips() { return roundTrips.load(std::memory_order_relaxed); }
uint64_t ThreadRoundTrips() { return threadRoundTrips; }
void CountRoundTrip() {
  // Relaxed order is enough, as the counter guards no other memory.
  roundTrips.fetch_add(1, std::memory_order_relaxed);
  ++threadRoundTrips;
  if (roundTripHook) roundTripHook();
}
void SetThreadRoundTripHook(RoundTripHook hook) { roundTripHook = hook; }

bool Connection::ReadTextSettings(TextSettings&) { return false; }

std::vector<std::exception_ptr> Connection::ExecuteEach(const std::vector<Statement>& statements) {
  std::vector<std::exception_ptr> failures(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) {
    // A statement after the connection was lost would only fail alike.
    if (i > 0 && failures[i - 1] && !IsConnected()) {
      // Shares the earlier exception: if statement 0 of 3 loses the connection, entries 1 and 2
      // repeat its failure and nothing is sent.
      failures[i] = failures[i - 1];
      continue;
    }
    try {
      // Thrown inside the try, so it becomes this statement's entry and the loop goes on.
      if (statements[i].positional) throw SqlError("this driver takes no statement with positional markers");
      Execute(statements[i].sql, statements[i].params);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  }
  return failures;
}

void Connection::ExecuteWithOutputs(const std::string&, Params&) {
  throw SqlError("output parameters are not available on this database client");
}

int64_t Connection::ExecuteText(const std::string&) {
  throw SqlError("raw commands are not available on this database client");
}

bool Connection::Interrupt() {
  std::lock_guard<std::mutex> hold(interruptLock_);
  // shutdown wakes a blocked read but leaves the descriptor for the driver to close. Holding the
  // lock keeps SetInterruptible waiting until the call is done.
  return interruptible_ >= 0 && ::shutdown(interruptible_, SHUT_RDWR) == 0;
}

void Connection::SetInterruptible(int socket) {
  std::lock_guard<std::mutex> hold(interruptLock_);
  interruptible_ = socket;
}

std::unique_ptr<Connection> CreateConnection(Engine engine) {
  switch (engine) {
    case Engine::Postgres: return NewPgConnection();
    case Engine::MySql: return NewMyConnection();
    case Engine::Odbc: return NewOdbcConnection();
  }
  // Reached only by a value outside the enumerators.
  throw SqlError("unknown database engine");
}

}  // namespace qv::sql
