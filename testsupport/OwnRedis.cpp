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

// True when the server on `port` answers a PING within a second.
bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  bool pong = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, "PING\r\n", 6, MSG_NOSIGNAL) == 6) {
    pollfd p{fd, POLLIN, 0};
    char reply[16] = {};
    pong = poll(&p, 1, 1000) == 1 && recv(fd, reply, sizeof reply - 1, 0) > 0 && std::string(reply) == "+PONG\r\n";
  }
  close(fd);
  return pong;
}

}  // namespace

OwnRedis::OwnRedis() {
  // A server of another run may take the port between the look and the bind.
  for (int attempt = 0; attempt < 3 && !up_; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) {
      failure_ = "no free port";
      return;
    }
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
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      up_ = Answers(port_);
      if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up_) {
      StopProgram(pid_, std::chrono::seconds(0));
      pid_ = -1;
    }
  }
  if (!up_) failure_ = "redis-server did not answer";
}

OwnRedis::~OwnRedis() {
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
  server_.Pause();
  resumer_ = std::thread([this, most] {
    std::unique_lock lock(mutex_);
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
  resumer_.join();
}

}  // namespace qv::testing
