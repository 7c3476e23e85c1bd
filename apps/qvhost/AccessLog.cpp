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

void AccessLog::Write(const AccessEntry& entry) {
  const std::string line = FormatAccessLine(entry, std::chrono::system_clock::now());
  // One fwrite per line: stdio's own lock keeps lines of concurrent requests whole.
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace qv::host
