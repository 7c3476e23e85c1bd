#include "apps/qvhost/AccessLog.h"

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

AccessLog::AccessLog(std::FILE* out, std::chrono::milliseconds flushEvery)
    : out_(out), flushEvery_(flushEvery), flusher_([this] { FlushLoop(); }) {}

AccessLog::~AccessLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  flusher_.join();
  std::fflush(out_);
}

void AccessLog::Write(const AccessEntry& entry) {
  const std::string line = FormatAccessLine(entry, std::chrono::system_clock::now());
  // One fwrite per line: stdio's own lock keeps lines of concurrent requests
  // whole, and its buffer keeps their order.
  std::fwrite(line.data(), 1, line.size(), out_);
  written_.store(true, std::memory_order_release);
}

void AccessLog::FlushLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, flushEvery_, [this] { return stopping_; })) {
    if (written_.exchange(false, std::memory_order_acq_rel)) std::fflush(out_);
  }
}

}  // namespace qv::host
