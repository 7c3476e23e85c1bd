// A throw-away CUPS scheduler for the printing tests: cupsd on a loopback
// port that this process binds first and hands to it (so that no two test
// processes share one), with a ServerRoot of its own in a temporary folder,
// one raw queue whose device is socket://127.0.0.1:<port>, and a receiver in
// the test process on that port that keeps the bytes of every job the queue
// prints.
// Not safe for concurrent use; one per test.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::print::testing {

// True when the CUPS scheduler and client are installed (Debian's cups and
// cups-client, which scripts/install installs).
bool CupsInstalled();

class CupsTestServer {
 public:
  // Starts the scheduler and the queue `queue`. Raises QvException when the
  // scheduler does not come up or the queue cannot be made.
  explicit CupsTestServer(const std::string& queue = "rawq");
  ~CupsTestServer();
  CupsTestServer(const CupsTestServer&) = delete;
  CupsTestServer& operator=(const CupsTestServer&) = delete;

  // The server as lp's "-h" and CUPS_SERVER name it: "127.0.0.1:<port>".
  const std::string& Server() const { return server_; }
  const std::string& Queue() const { return queue_; }
  // The bytes of the next job the queue printed, waiting up to timeoutMs;
  // "" when none arrived.
  std::string NextJob(int timeoutMs = 30000);
  // The owners of the jobs the queue has completed, oldest first, waiting up
  // to timeoutMs for at least `count` of them.
  std::vector<std::string> CompletedJobOwners(size_t count, int timeoutMs = 10000) const;
  // The scheduler's error log (for failure messages).
  std::string ErrorLog() const;

 private:
  void Receive();
  std::string folder_;
  std::string server_;
  std::string queue_;
  int cupsdPid_ = -1;
  int listener_ = -1;
  std::thread receiver_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> jobs_;
  bool stopping_ = false;
};

}  // namespace qv::print::testing
