// Where the test servers of scripts/test-servers are: read from the environment.
// A test that needs a server takes it through QV_REQUIRE_SERVER, which skips the
// test when the server is absent, except under CI=true, where absence fails it.
// Safe across threads (reads the environment only).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace qv::testing {

// How to reach one test server.
struct ServerAddress {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string database;
  std::string socket;  // unix socket path, empty when none
};

// The throw-away PostgreSQL server (QV_PG_*), or nothing when absent.
std::optional<ServerAddress> PgServer();
// The throw-away MariaDB server (QV_MY_*), or nothing when absent.
std::optional<ServerAddress> MyServer();
// The throw-away Redis server (QV_REDIS_*), or nothing when absent.
std::optional<ServerAddress> RedisServer();
// An ODBC connection text for the PostgreSQL server through Debian's
// PostgreSQL ODBC driver (QV_ODBC_CONN), or nothing when absent.
std::optional<std::string> OdbcConnection();

// True when running under CI (CI=true), where a missing server is a failure.
bool UnderCi();

// The local ports of process `pid`'s established TCP connections to port
// `remotePort` (IPv4 and IPv6): which connections a process holds to a server.
std::set<int> ConnectionsTo(pid_t pid, int remotePort);

// A port of 127.0.0.1 that nothing listens on just now, for a server a test
// starts: in QV_TEST_PORTS (LOW-HIGH) when set, as scripts/test-servers
// picks its servers' ports; 0 when none is found.
int FreePort();

// A name unique across processes and calls, for scratch tables and databases:
// prefix + "_" + pid + "_" + counter, lower case.
std::string UniqueName(const std::string& prefix);

// The message of the exception `work` raises; "" when it raises none.
inline std::string FailureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace qv::testing

// Skips (locally) or fails (under CI) the current test when `server` is empty.
#define QV_REQUIRE_SERVER(server, what)                                     \
  do {                                                                      \
    if (!(server)) {                                                        \
      if (::qv::testing::UnderCi()) {                                       \
        FAIL() << what << " test server is not running (CI=true)";          \
      }                                                                     \
      GTEST_SKIP() << what << " test server is not running; start it with " \
                             "scripts/test-servers";                        \
    }                                                                       \
  } while (0)
