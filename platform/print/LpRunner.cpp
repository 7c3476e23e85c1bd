/*
 * Starts programs straight from an argument list and collects what they write through one pipe.
 * SpoolWithLp turns a job into arguments with LpArguments, hands them to RunProgram, and makes
 * either lp's reply or an exception out of the exit status. No state is kept between calls.
 */
#include "platform/print/LpRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/uQvException.h"

extern char** environ;

namespace qv::print {

namespace {

// Closes the descriptors it holds when it goes.
struct Fds {
  // -1 marks an end that is not open. Whoever closes an end early has to set it back to -1, or the
  // destructor closes that number a second time.
  int fd[2] = {-1, -1};
  ~Fds() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) throw QvException("No program to run");
  Fds out;
  // With O_CLOEXEC, a program started by another thread at the same moment does not inherit the
  // write end, which would hold back the end of file here.
  if (pipe2(out.fd, O_CLOEXEC) != 0)
    throw QvException("Cannot run " + argv[0] + ": " + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  // Both streams share the pipe, so a failing program's error text ends up in output, where
  // SpoolWithLp looks for it.
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 2);
  // The program holds nothing of the host's but these: no listening socket,
  // database connection or file.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp answers the error number itself, so the message is built from spawned and not
  // from errno.
  const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw QvException("Cannot run " + argv[0] + ": " + std::strerror(spawned));
  // The parent's write end has to go, or the read below would never see the end of file.
  close(out.fd[1]);
  out.fd[1] = -1;

  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool open = true;
  while (open) {
    // The time left is worked out anew in each round, so a program that keeps writing does not
    // extend its limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      // The killed child is still waited for, so that it does not remain as a zombie.
      waitpid(pid, nullptr, 0);
      throw QvException(argv[0] + " did not finish within " + std::to_string(timeoutMs / 1000) +
                        " seconds");
    }
    pollfd p{out.fd[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the top, where the time left is found used up.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out.fd[0], buffer, sizeof buffer);
    if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) open = false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Empty fields add no argument, which leaves the choice to lp. The "--" ends the options, so a
// file name that begins with a dash is still taken as a file.
std::vector<std::string> LpArguments(const LpJob& job) {
  std::vector<std::string> argv{"lp"};
  if (!job.server.empty()) argv.insert(argv.end(), {"-h", job.server});
  if (!job.user.empty()) argv.insert(argv.end(), {"-U", job.user});
  if (!job.destination.empty()) argv.insert(argv.end(), {"-d", job.destination});
  if (job.raw) argv.insert(argv.end(), {"-o", "raw"});
  if (!job.title.empty()) argv.insert(argv.end(), {"-t", job.title});
  if (job.copies > 1) argv.insert(argv.end(), {"-n", std::to_string(job.copies)});
  for (const std::string& option : job.options) argv.insert(argv.end(), {"-o", option});
  argv.insert(argv.end(), {"--", job.file});
  return argv;
}

std::string SpoolWithLp(const LpJob& job) {
  const ProgramResult r = RunProgram(LpArguments(job));
  if (r.exitCode != 0) {
    const std::string message = Trimmed(r.output);
    // When lp wrote nothing, its exit status stands in for the message.
    throw QvException("The print was not queued: " +
                      (message.empty() ? "lp ended with status " + std::to_string(r.exitCode)
                                       : message));
  }
  return Trimmed(r.output);
}

}  // namespace qv::print
