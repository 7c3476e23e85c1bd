#include "apps/qvhost/AccessLog.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/uHex.h"

namespace qv::host {

namespace {

void AppendSafe(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      AppendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string FormatAccessLine(const AccessEntry& entry, std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "[%d/%b/%Y:%H:%M:%S +0000]", &utc);
  std::string line;
  line.reserve(96 + entry.target.size());
  AppendSafe(line, entry.remote);
  line += " - - ";
  line += stamp;
  line += " \"";
  AppendSafe(line, entry.method);
  line += ' ';
  AppendSafe(line, entry.target);
  line += ' ';
  AppendSafe(line, entry.version);
  line += "\" " + std::to_string(entry.status) + " " + std::to_string(entry.bytes) + " " +
          std::to_string(entry.elapsed.count() / 1000) + "ms\n";
  return line;
}

AccessLog::AccessLog(std::FILE* out, std::chrono::milliseconds flushEvery, size_t batchBytes)
    : fd_(fileno(out)), flushEvery_(flushEvery), batchBytes_(batchBytes) {
  // What stdio holds of the stream goes first: the lines bypass its buffer.
  std::fflush(out);
  pending_.reserve(batchBytes_);
  flusher_ = std::thread([this] { FlushLoop(); });
}

AccessLog::~AccessLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  flusher_.join();
  std::lock_guard lock(mutex_);
  WritePending();
}

void AccessLog::Write(const AccessEntry& entry) {
  const std::string line = FormatAccessLine(entry, std::chrono::system_clock::now());
  std::lock_guard lock(mutex_);
  pending_ += line;
  if (pending_.size() >= batchBytes_) WritePending();
}

void AccessLog::Flush() {
  std::lock_guard lock(mutex_);
  WritePending();
}

void AccessLog::WritePending() {
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A log that cannot be written must not stop the requests.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pending_.clear();
}

void AccessLog::FlushLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, flushEvery_, [this] { return stopping_; })) {
    if (!pending_.empty()) WritePending();
  }
}

}  // namespace qv::host
