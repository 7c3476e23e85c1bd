// One line per request, in the common log format followed by the time taken.
// Write() is safe across threads.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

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

class AccessLog {
 public:
  explicit AccessLog(std::FILE* out) : out_(out) {}
  // Writes and flushes one line.
  void Write(const AccessEntry& entry);

 private:
  std::FILE* out_;
};

}  // namespace qv::host
