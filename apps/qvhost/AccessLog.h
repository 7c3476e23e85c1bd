// One line per request, in the common log format followed by the time taken.
// Write() is safe across threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qv::host {

struct AccessEntry {
  std::string remote;
  std::string method;
  std::string target;  // the request target as sent
  std::string version;
  int status = 0;
  size_t bytes = 0;
  std::chrono::microseconds elapsed{0};
};

// The line for `entry` at `when`, ending in "\n". Control characters, quotes
// and backslashes of the client's text are written as \xHH, so that a client
// cannot forge lines.
std::string FormatAccessLine(const AccessEntry& entry, std::chrono::system_clock::time_point when);

// Lines go out whole and in the order written, within `flushEvery` of being
// written (or once `batchBytes` of them wait) and all of them by the time the
// log is destroyed: a flush per line would cost every request a system call
// of its own. Each batch of whole lines goes out in one write(2), so that a
// host killed at any moment leaves the log ending in a whole line.
class AccessLog {
 public:
  explicit AccessLog(std::FILE* out, std::chrono::milliseconds flushEvery = std::chrono::milliseconds(200),
                     size_t batchBytes = 64 * 1024);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void Write(const AccessEntry& entry);
  // Writes the lines waiting now, so that what the host prints next follows them.
  void Flush();

 private:
  void FlushLoop();
  // Writes the waiting lines; the caller holds mutex_.
  void WritePending();

  int fd_;
  std::chrono::milliseconds flushEvery_;
  size_t batchBytes_;
  std::mutex mutex_;
  std::string pending_;  // whole lines not yet written
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread flusher_;
};

}  // namespace qv::host
