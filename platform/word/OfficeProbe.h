// Test support: the office processes of the converters of a host process,
// as /proc shows them, and what a stopped one must not leave behind (a
// process of its group, a zombie launcher among them, its profile folder,
// its pipe sockets). Header only; Linux.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/word/WordConverter.h"

namespace qv::word::testing {

struct OfficeProcess {
  pid_t pid = -1;    // soffice.bin
  pid_t group = -1;  // its process group (the launcher's)
  std::string profile;
  std::string pipe;
  std::vector<std::string> sockets;  // the listening sockets it holds
};

// The text of a /proc file; "" when the process it describes has ended.
inline std::string ProcText(const std::string& file) { return ProcFileText(file); }

// Fields of /proc/<pid>/stat after the command name: [0] state, [1] parent,
// [2] process group.
inline std::vector<std::string> StatFields(const std::string& pid) {
  const std::string stat = ProcText("/proc/" + pid + "/stat");
  std::vector<std::string> fields;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::string field;
  for (size_t i = close + 2; i <= stat.size(); ++i) {
    if (i == stat.size() || stat[i] == ' ') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += stat[i];
    }
  }
  return fields;
}

inline std::vector<std::string> ProcessIds() {
  std::vector<std::string> ids;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(name);
  }
  return ids;
}

// True when `ancestor` is a parent, grandparent ... of process `pid`.
inline bool DescendsFrom(const std::string& pid, pid_t ancestor) {
  std::string at = pid;
  for (int depth = 0; depth < 16; ++depth) {
    const std::vector<std::string> stat = StatFields(at);
    if (stat.size() < 2 || stat[1] == "0" || stat[1] == at) return false;
    if (stat[1] == std::to_string(ancestor)) return true;
    at = stat[1];
  }
  return false;
}

// The offices that the converters of process `host` run now (an office of
// an earlier process of the same number that outlived it is not one).
inline std::vector<OfficeProcess> OfficesOf(pid_t host) {
  const std::string mark = "name=qvoffice-" + std::to_string(host) + "-";
  std::vector<OfficeProcess> offices;
  for (const std::string& id : ProcessIds()) {
    if (ProcText("/proc/" + id + "/comm") != "soffice.bin\n") continue;
    std::string cmdline = ProcText("/proc/" + id + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    const size_t at = cmdline.find(mark);
    if (at == std::string::npos || !DescendsFrom(id, host)) continue;
    OfficeProcess o;
    o.pid = std::stoi(id);
    const std::vector<std::string> stat = StatFields(id);
    if (stat.size() > 2) o.group = std::stoi(stat[2]);
    o.pipe = cmdline.substr(at + 5, cmdline.find(';', at) - at - 5);
    const std::string install = "-env:UserInstallation=file://";
    if (size_t p = cmdline.find(install); p != std::string::npos)
      o.profile = cmdline.substr(p + install.size(), cmdline.find(' ', p) - p - install.size());
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + id + "/fd", ec)) {
      const std::string link = std::filesystem::read_symlink(fd.path(), ec).string();
      if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    std::string unix = ProcText("/proc/net/unix");
    size_t start = 0;
    while (start < unix.size()) {
      size_t end = unix.find('\n', start);
      if (end == std::string::npos) end = unix.size();
      const std::string line = unix.substr(start, end - start);
      start = end + 1;
      std::vector<std::string> f;
      std::string w;
      for (char c : line + " ") {
        if (c == ' ') {
          if (!w.empty()) f.push_back(w);
          w.clear();
        } else {
          w += c;
        }
      }
      if (f.size() >= 8 && inodes.count(f[6]) && f[7].find("/OSL_PIPE_") != std::string::npos) o.sockets.push_back(f[7]);
    }
    offices.push_back(o);
  }
  return offices;
}

// What of a stopped office is still there, "" when nothing is.
inline std::string LeftBehind(const OfficeProcess& office) {
  for (const std::string& id : ProcessIds()) {
    const std::vector<std::string> stat = StatFields(id);
    if (stat.size() > 2 && stat[2] == std::to_string(office.group))
      return "process " + id + " (state " + stat[0] + ") of the office's group";
  }
  if (!office.profile.empty() && std::filesystem::exists(office.profile)) return "the profile " + office.profile;
  for (const std::string& s : office.sockets)
    if (std::filesystem::exists(s)) return "the socket " + s;
  return "";
}

// LeftBehind once it is "" or `ms` have passed.
inline std::string LeftBehindAfter(const OfficeProcess& office, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::string left;
  while (!(left = LeftBehind(office)).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return left;
}

// True once process `pid` has spent `ticks` more clock ticks of processor
// time than when asked (it is at work: an office laying a document out),
// false when `ms` pass first or it ends.
inline bool BusyWithin(pid_t pid, long ticks, int ms) {
  auto used = [pid] {
    const std::vector<std::string> stat = StatFields(std::to_string(pid));
    return stat.size() > 12 ? std::stol(stat[11]) + std::stol(stat[12]) : -1L;  // utime + stime
  };
  const long start = used();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    const long now = used();
    if (now < 0) return false;
    if (now - start >= ticks) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The converter clients that process `host` started.
inline std::vector<pid_t> ClientsOf(pid_t host) {
  std::vector<pid_t> clients;
  for (const std::string& id : ProcessIds()) {
    const std::vector<std::string> stat = StatFields(id);
    if (stat.size() < 2 || stat[1] != std::to_string(host)) continue;
    if (ProcText("/proc/" + id + "/cmdline").find("qvoffice-" + std::to_string(host) + "-") != std::string::npos)
      clients.push_back(std::stoi(id));
  }
  return clients;
}

}  // namespace qv::word::testing
