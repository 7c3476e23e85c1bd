/*
 * Takes the addresses of the test servers from environment variables that share a prefix, finds
 * free loopback ports by binding a probe socket, and reads a process's TCP connections out of
 * Linux's /proc. No server is contacted: one counts as present once its host and port are set. The
 * only state kept between calls is the counter behind the unique names.
 */
#include "testsupport/TestEnv.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace qv::testing {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<ServerAddress> FromEnv(const std::string& prefix) {
  ServerAddress address;
  address.host = Env((prefix + "HOST").c_str());
  std::string port = Env((prefix + "PORT").c_str());
  // Host and port decide whether the server exists; user, password, database and socket may stay
  // empty.
  if (address.host.empty() || port.empty()) return std::nullopt;
  address.port = std::atoi(port.c_str());
  address.user = Env((prefix + "USER").c_str());
  address.password = Env((prefix + "PASSWORD").c_str());
  address.database = Env((prefix + "DB").c_str());
  address.socket = Env((prefix + "SOCKET").c_str());
  return address;
}

// True when `port` of 127.0.0.1 (0: any) can be bound just now; `port`
// becomes the one bound.
bool Bindable(int& port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof a;
  // With port 0 the kernel chooses, so the number has to be read back from the socket.
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  if (bound) port = ntohs(a.sin_port);
  // Closing gives the port up again, so the answer holds only for this moment.
  close(s);
  return bound;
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

int FreePort() {
  int low = 0, high = 0;
  // A range that does not parse or lies outside 1024 to 65535 is ignored, and the kernel picks the
  // port below.
  if (const char* range = std::getenv("QV_TEST_PORTS"); range && std::sscanf(range, "%d-%d", &low, &high) == 2 &&
                                                         low >= 1024 && high <= 65535 && low <= high) {
    std::mt19937 draw(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
      int port = std::uniform_int_distribution<int>(low, high)(draw);
      if (Bindable(port)) return port;
    }
    // A valid range is binding: after 200 failed draws the caller gets 0, not a port outside it.
    return 0;
  }
  int any = 0;
  return Bindable(any) ? any : 0;
}


std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  // tolower is undefined for negative values, which a plain char may hold.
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
    // Cuts the inode out of "socket:[12345]": 8 characters in front and the closing bracket make
    // the 9. A link that cannot be read is skipped, as increment sets ec anew.
    if (!ec && target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  // These tables list the sockets of the whole network namespace, hence the check against the
  // process's own inodes.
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
      // The port is hexadecimal: "0100007F:1538" is port 5432.
      if (std::stoi(remote.substr(remote.rfind(':') + 1), nullptr, 16) != remotePort) continue;
      ports.insert(std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

}  // namespace qv::testing
