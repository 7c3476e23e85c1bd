#include "testsupport/TestEnv.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::testing {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<ServerAddress> FromEnv(const std::string& prefix) {
  ServerAddress address;
  address.host = Env((prefix + "HOST").c_str());
  std::string port = Env((prefix + "PORT").c_str());
  if (address.host.empty() || port.empty()) return std::nullopt;
  address.port = std::atoi(port.c_str());
  address.user = Env((prefix + "USER").c_str());
  address.password = Env((prefix + "PASSWORD").c_str());
  address.database = Env((prefix + "DB").c_str());
  address.socket = Env((prefix + "SOCKET").c_str());
  return address;
}

}  // namespace

std::optional<ServerAddress> PgServer() { return FromEnv("QV_PG_"); }
std::optional<ServerAddress> MyServer() { return FromEnv("QV_MY_"); }
std::optional<ServerAddress> RedisServer() { return FromEnv("QV_REDIS_"); }

std::optional<std::string> OdbcConnection() {
  std::string text = Env("QV_ODBC_CONN");
  if (text.empty()) return std::nullopt;
  return text;
}

bool UnderCi() { return Env("CI") == "true"; }

std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::set<int> ConnectionsTo(pid_t pid, int remotePort) {
  namespace fs = std::filesystem;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> sockets;  // the inodes of the process's sockets
  std::error_code ec;
  for (fs::directory_iterator fd(proc + "/fd", ec), end; !ec && fd != end; fd.increment(ec)) {
    const std::string target = fs::read_symlink(fd->path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream in(proc + table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // State 01 is an established connection; addresses end in ":<port in hex>".
      if (state != "01" || !sockets.count(inode)) continue;
      if (std::stoi(remote.substr(remote.rfind(':') + 1), nullptr, 16) != remotePort) continue;
      ports.insert(std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

}  // namespace qv::testing
