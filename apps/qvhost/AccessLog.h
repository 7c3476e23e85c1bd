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

// Its texts are views of the request's own, read while the line is written.
struct AccessEntry {
  std::string_view remote;
  std::string_view method;
  std::string_view target;  // the request target as sent
  std::string_view version;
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
// of its own. A batch goes out in pieces of at most 4,096 bytes that each end
// at a line's end, each in one write(2): a pipe takes such a piece whole
// even while another writer (the host's failed-call lines on a shared pipe)
// writes to it, and a host killed at any moment leaves the log ending in a
// whole line. Only the log's own thread writes, so a reader that stalls
// never stalls a request: while it does, at most `maxWaitingBytes` of lines
// wait, the lines beyond them are dropped, and the log says how many once it
// is read again ("qvhost dropped N access-log lines while the log was not
// read").
class AccessLog {
 public:
  explicit AccessLog(std::FILE* out, std::chrono::milliseconds flushEvery = std::chrono::milliseconds(200),
                     size_t batchBytes = 64 * 1024, size_t maxWaitingBytes = 4 * 1024 * 1024);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // Queues the entry's line; never waits for the writer.
  void Write(const AccessEntry& entry);
  // Writes the lines waiting now (waiting for the writer), so that what the
  // host prints next follows them.
  void Flush();

 private:
  void FlushLoop();
  // Writes the lines waiting now and the count of those dropped.
  void WriteWaiting();

  int fd_;
  std::chrono::milliseconds flushEvery_;
  size_t batchBytes_;
  size_t maxWaitingBytes_;
  std::mutex writeMutex_;  // one writer at a time, so that batches keep their order
  std::string writing_;    // the batch being written (under writeMutex_)
  std::mutex mutex_;       // what the request threads touch
  std::string pending_;    // whole lines not yet written
  size_t dropped_ = 0;     // lines dropped since the last write
  std::condition_variable wake_;  // the batch is full, or the log stops
  bool stopping_ = false;
  std::thread flusher_;
};

// Writes `lines` (whole lines) to `fd` in pieces of at most `pieceBytes`
// that each end at a line's end (a longer line is a piece of its own), each
// in one write(2). Stops at the first write that fails.
void WriteLinePieces(int fd, std::string_view lines, size_t pieceBytes = 4096);

}  // namespace qv::host
