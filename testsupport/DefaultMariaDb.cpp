#include "testsupport/DefaultMariaDb.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "testsupport/ProgramRun.h"

extern char** environ;

namespace qv::testing {

namespace {

namespace fs = std::filesystem;

// The program's path: the first of PATH and the system folders that has it.
std::string ProgramPath(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    for (size_t from = 0;;) {
      const size_t colon = all.find(':', from);
      folders.push_back(all.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) folders.emplace_back(folder);
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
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
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  if (bound) port = ntohs(a.sin_port);
  close(s);
  return bound;
}

// A port that nothing listens on just now: in QV_TEST_PORTS (LOW-HIGH) when
// set, as scripts/test-servers picks its servers' ports.
int FreePort() {
  int low = 0, high = 0;
  if (const char* range = std::getenv("QV_TEST_PORTS"); range && std::sscanf(range, "%d-%d", &low, &high) == 2 &&
                                                         low >= 1024 && high <= 65535 && low <= high) {
    std::mt19937 draw(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
      int port = std::uniform_int_distribution<int>(low, high)(draw);
      if (Bindable(port)) return port;
    }
    return 0;
  }
  int any = 0;
  return Bindable(any) ? any : 0;
}

// A scratch folder in memory when there is room, else under /tmp.
std::string ScratchFolder() {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/qv-defaultdb.XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
  }
  return {};
}

}  // namespace

DefaultMariaDb::DefaultMariaDb() {
  dir_ = ScratchFolder();
  if (dir_.empty()) {
    failure_ = "no scratch folder";
    return;
  }
  chmod(dir_.c_str(), 0755);
  socket_ = dir_ + "/sock";
  const bool root = geteuid() == 0;
  const char* me = root ? "root" : std::getenv("USER");
  const ProgramRun install = RunProgram({ProgramPath("mariadb-install-db"), "--no-defaults",
                                         std::string("--user=") + (me ? me : ""), "--datadir=" + dir_ + "/data",
                                         "--auth-root-authentication-method=normal", "--skip-test-db"});
  if (install.status != 0) {
    failure_ = "mariadb-install-db failed: " + install.out + install.err;
    return;
  }
  port_ = FreePort();
  if (port_ == 0) {
    failure_ = "no free port";
    return;
  }
  std::vector<std::string> argv = {ProgramPath("mariadbd"), "--no-defaults"};
  if (root) argv.push_back("--user=root");
  for (const std::string& a :
       {"--datadir=" + dir_ + "/data", "--socket=" + socket_, "--port=" + std::to_string(port_),
        std::string("--bind-address=127.0.0.1"), "--pid-file=" + dir_ + "/pid", "--log-error=" + dir_ + "/server.log",
        std::string("--skip-log-bin"), std::string("--innodb-buffer-pool-size=16M"),
        std::string("--max-connections=50"), std::string("--character-set-server=utf8mb4")})
    argv.push_back(a);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) {
    failure_ = "mariadbd did not start";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "mariadbd ended at start";
      return;
    }
    const ProgramRun ping =
        RunProgram({ProgramPath("mariadb"), "--no-defaults", "-uroot", "--socket=" + socket_, "-e", "select 1"});
    if (ping.status == 0) {
      up_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!up_) {
    failure_ = "mariadbd did not answer";
    return;
  }
  const std::string user = std::string("'") + kUser + "'";
  const std::string made = Sql("CREATE USER " + user + "@'%' IDENTIFIED BY '" + kPassword + "'; CREATE USER " + user +
                               "@'localhost' IDENTIFIED BY '" + kPassword + "'; GRANT ALL ON *.* TO " + user +
                               "@'%'; GRANT ALL ON *.* TO " + user + "@'localhost'; CREATE DATABASE " + kDatabase +
                               " CHARACTER SET utf8mb4; select 'made'");
  if (made.find("made") == std::string::npos) up_ = false;
}

DefaultMariaDb::~DefaultMariaDb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string DefaultMariaDb::Sql(const std::string& statements) {
  const ProgramRun run = RunProgram(
      {ProgramPath("mariadb"), "--no-defaults", "-uroot", "--socket=" + socket_, "-N", "-B", "-e", statements});
  if (run.status != 0) {
    failure_ = "the statements failed: " + run.err;
    return "";
  }
  return run.out;
}

}  // namespace qv::testing
