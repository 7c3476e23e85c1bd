/*
 * Finds, starts, stops and runs programs for the tests. ProgramPath turns a name into a path,
 * which the spawning functions need because posix_spawn does not search PATH. StartProgram and
 * StopProgram are a pair for servers that stay up, while RunProgram waits for the end and returns
 * output and exit status. Waiting is done by polling waitpid against a steady clock, so a hanging
 * program cannot hold a test forever.
 */
#include "testsupport/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testing {

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string ProgramPath(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    // Splits at the colons: "/a::/b" gives "/a", "" and "/b", and the empty one is passed over
    // below.
    for (size_t from = 0;;) {
      const size_t colon = all.find(':', from);
      folders.push_back(all.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  // Searched after PATH, since an ordinary user's PATH often lacks the sbin folders where servers
  // live.
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) folders.emplace_back(folder);
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// argv must not be empty and its first entry must be a path. The caller owns the returned child
// and has to reap it, through StopProgram or waitpid.
pid_t StartProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void StopProgram(pid_t pid, std::chrono::seconds grace) {
  // More than a shortcut: kill with -1 would signal every process this user may signal, and with 0
  // the caller's own group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  // pid must be a child not yet reaped. An exit within the grace is collected here, otherwise
  // SIGKILL follows and the wait blocks until the child is gone.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProgramRun RunProgram(const std::vector<std::string>& argv, bool onTerminal, std::chrono::seconds timeout) {
  ProgramRun run;
  char outName[] = "/tmp/qvprogram_out_XXXXXX";
  char errName[] = "/tmp/qvprogram_err_XXXXXX";
  const int outFile = mkstemp(outName);
  const int errFile = mkstemp(errName);
  int master = -1, slave = -1;
  // Without a terminal both stay -1 and the output goes to the file instead.
  if (onTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Files rather than pipes: a program can write any amount without a reader and never blocks on a
  // full pipe.
  posix_spawn_file_actions_adddup2(&actions, slave >= 0 ? slave : outFile, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFile, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The read on the master fails only when no slave end is open, so this copy has to go before the
  // loop starts.
  if (slave >= 0) close(slave);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timedOut = false;
  if (started && master >= 0) {
    // The terminal's output is read while the program runs: a full terminal
    // would stop it. The read fails (EIO) once the program has closed it.
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      pollfd p{master, POLLIN, 0};
      // Nothing came or a signal interrupted the wait; the top of the loop decides whether time is
      // left.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        run.out.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  if (started) {
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      // The program may close its terminal and run on, so the deadline is checked here too. If the
      // read loop timed out, a program still running is killed in the first round.
      if (timedOut || std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        timedOut = true;
        break;
      }
      usleep(20000);
    }
    // An exit code counts only for a normal end in time; after a timeout or a death by signal
    // run.status keeps its initial value.
    if (!timedOut && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  if (master >= 0) close(master);
  close(outFile);
  close(errFile);
  // With a terminal run.out was filled by the read loop, and its line ends are CR LF, as a
  // terminal writes them by default.
  if (master < 0) run.out = FileText(outName);
  run.err = FileText(errName);
  std::remove(outName);
  std::remove(errName);
  return run;
}

}  // namespace qv::testing
