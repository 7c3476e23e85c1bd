// What a process holds, read from /proc/<pid>/status, for the tests that
// bound a server's memory. Header only; Linux.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace qv::testing {

// A field of /proc/<pid>/status in bytes (its text is in kB): "VmRSS" what
// the process holds, "VmHWM" the most it held; -1 when unread.
inline long long StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return -1;
}

// Starts the process's peak (VmHWM) afresh from what it holds now.
inline bool ResetPeak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace qv::testing
