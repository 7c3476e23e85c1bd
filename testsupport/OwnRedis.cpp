/*
 * Runs a redis-server child and counts it as up only when the process that answers on the port
 * reports the child's own pid. Both constructors go through Start(), which loops between checking
 * that the child lives and asking IsServer(). Pausing works by signals to that child, and Paused
 * adds a thread that guarantees the resume.
 */
#include "testsupport/OwnRedis.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "testsupport/ProgramRun.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

namespace {

// True when the server on `port` is process `pid`: its INFO says so within a
// second. A server that merely answers may be another's, bound to the port
// between the look for a free one and this one's bind.
bool IsServer(int port, pid_t pid) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // The line ends on both sides make the match exact: pid 12 is not found in "process_id:123".
  const std::string mine = "\r\nprocess_id:" + std::to_string(pid) + "\r\n";
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, "INFO server\r\n", 13, MSG_NOSIGNAL) == 13) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The reply may come in pieces, so the whole text is searched after each one. The wait is
    // worked out anew every round, which holds all rounds together to one second.
    while (reply.find(mine) == std::string::npos && reply.size() < 64 * 1024) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      char piece[4096];
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      const ssize_t n = recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      reply.append(piece, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply.find(mine) != std::string::npos;
}

}  // namespace

OwnRedis::OwnRedis() {
  // A server of another run may take the port between the look and the bind.
  for (int attempt = 0; attempt < 3 && !up_; ++attempt) {
    const int port = FreePort();
    if (port == 0) {
      failure_ = "no free port";
      return;
    }
    Start(port);
  }
}

OwnRedis::OwnRedis(int port) { Start(port); }

void OwnRedis::Start(int port) {
  port_ = port;
  std::vector<std::string> argv = {ProgramPath("redis-server"), "--port", std::to_string(port_), "--bind",
                                   "127.0.0.1", "--save", "", "--appendonly", "no"};
  pid_ = StartProgram(argv);
  if (pid_ < 0) {
    failure_ = "redis-server did not start";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!up_ && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A redis-server that cannot bind its port exits, so this ends the wait long before the 20
    // seconds are over.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    up_ = IsServer(port_, pid_);
    if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up_) {
    // No grace is needed for a server that holds nothing; after an exit seen above pid_ is -1 and
    // this does nothing.
    StopProgram(pid_, std::chrono::seconds(0));
    pid_ = -1;
    failure_ = "redis-server did not answer on port " + std::to_string(port_);
  } else {
    // Clears what an earlier attempt of the constructor's loop left.
    failure_.clear();
  }
}

OwnRedis::~OwnRedis() {
  // A stopped process does not act on SIGTERM until it is continued, so without this the whole
  // grace would pass and end in SIGKILL.
  Resume();
  StopProgram(pid_, std::chrono::seconds(10));
}

void OwnRedis::Pause() const {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void OwnRedis::Resume() const {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

OwnRedis::Paused::Paused(const OwnRedis& server, std::chrono::milliseconds most) : server_(server) {
  // Sent before the thread exists, so the resume cannot come ahead of the pause. The server must
  // outlive this object, which keeps a reference.
  server_.Pause();
  resumer_ = std::thread([this, most] {
    std::unique_lock lock(mutex_);
    // The condition guards against spurious wake-ups and against an end flagged before the wait
    // began.
    ended_.wait_for(lock, most, [this] { return ending_; });
    server_.Resume();
  });
}

OwnRedis::Paused::~Paused() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  // After the join SIGCONT has been sent, and the thread no longer uses the members about to go.
  resumer_.join();
}

}  // namespace qv::testing
