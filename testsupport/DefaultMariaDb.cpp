/*
 * Builds a private MariaDB server in the constructor, step by step: scratch folder, system tables,
 * free port, daemon, then a login and a database made through Sql(). A step that fails records its
 * reason in failure_ and leaves up_ false, so callers look at Up() before they use the port. The
 * destructor works from pid_ and dir_ alone, and so also cleans up after a constructor that
 * returned early.
 */
#include "testsupport/DefaultMariaDb.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "testsupport/ProgramRun.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

namespace {

namespace fs = std::filesystem;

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
  // mkdtemp makes the folder with mode 0700; this lets other accounts enter and read it.
  chmod(dir_.c_str(), 0755);
  socket_ = dir_ + "/sock";
  const bool root = geteuid() == 0;
  // USER may be unset, and a std::string made from a null pointer is undefined, hence the fallback
  // to "" below.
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
  // Its temporary tables in its own folder rather than the machine's shared /tmp.
  std::error_code tmpMade;
  fs::create_directories(dir_ + "/tmp", tmpMade);
  std::vector<std::string> argv = {ProgramPath("mariadbd"), "--no-defaults"};
  // mariadbd refuses to run as root unless it is told so by this option.
  if (root) argv.push_back("--user=root");
  // The bare literals are wrapped in std::string because a braced list in a range-for needs one
  // element type.
  for (const std::string& a :
       {"--datadir=" + dir_ + "/data", "--socket=" + socket_, "--port=" + std::to_string(port_),
        std::string("--bind-address=127.0.0.1"), "--pid-file=" + dir_ + "/pid", "--log-error=" + dir_ + "/server.log",
        "--tmpdir=" + dir_ + "/tmp",
        std::string("--skip-log-bin"), std::string("--innodb-buffer-pool-size=16M"),
        std::string("--max-connections=50"), std::string("--character-set-server=utf8mb4")})
    argv.push_back(a);
  pid_ = StartProgram(argv);
  if (pid_ < 0) {
    failure_ = "mariadbd did not start";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A server that ended has been reaped by this call, so pid_ is cleared: its number may be
    // reused, and the destructor must not signal a stranger.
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
  // The client stops at the first statement that fails, so the closing select prints its word only
  // after all the others worked. On failure Sql() returns "" and has already set failure_.
  if (made.find("made") == std::string::npos) up_ = false;
}

DefaultMariaDb::~DefaultMariaDb() {
  // The server must be gone before its folder is removed, or it could still write there. With pid_
  // -1 this returns at once.
  StopProgram(pid_, std::chrono::seconds(20));
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string DefaultMariaDb::Sql(const std::string& statements) {
  // -N drops the column names and -B prints plain tab-separated rows, so "select 1" gives just "1"
  // and a newline.
  const ProgramRun run = RunProgram(
      {ProgramPath("mariadb"), "--no-defaults", "-uroot", "--socket=" + socket_, "-N", "-B", "-e", statements});
  if (run.status != 0) {
    failure_ = "the statements failed: " + run.err;
    return "";
  }
  return run.out;
}

}  // namespace qv::testing
