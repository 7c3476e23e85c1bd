// Test support: a MariaDB server of the test's own, as a package installs
// it (table names case-sensitive, lower_case_table_names 0), for a test that
// must see what the services do on such a server; scripts/test-servers
// starts its server otherwise. It runs in a scratch folder on a free port
// of 127.0.0.1 with a login and an empty database, and is stopped and
// removed with the object. One object per test; not shared between threads.
#pragma once

#include <sys/types.h>

#include <string>

namespace qv::testing {

class DefaultMariaDb {
 public:
  // Makes the data folder and starts the server (as root with --user=root);
  // Up() tells whether it answers, Failure() why not.
  DefaultMariaDb();
  // Stops the server (the process this object started) and removes its folder.
  ~DefaultMariaDb();
  DefaultMariaDb(const DefaultMariaDb&) = delete;
  DefaultMariaDb& operator=(const DefaultMariaDb&) = delete;

  bool Up() const { return up_; }
  const std::string& Failure() const { return failure_; }
  int Port() const { return port_; }
  // The login and its empty database.
  static constexpr const char* kUser = "qvtest";
  static constexpr const char* kPassword = "qv-case-secret";
  static constexpr const char* kDatabase = "qvcase";
  // The output of the statements run as root through the server's client; ""
  // and Failure() set when they fail.
  std::string Sql(const std::string& statements);

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool up_ = false;
  std::string failure_;
};

}  // namespace qv::testing
