/*
 * Plays a Redis server on loopback with one accepting thread and one thread per connection.
 * Received bytes gather in a buffer until a whole command can be cut off its front; the command is
 * counted under its upper-case name and then answered, slowly or at once. One mutex guards the
 * stop flag, the answer mode, the counts and the list of threads. The loops poll in 20 ms slices
 * and look at the stop flag in between, which is how the destructor ends them.
 */
#include "testsupport/RedisStandIn.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "testsupport/TestEnv.h"

namespace qv::testing {

namespace {

// The name of the command at the start of `bytes` (a RESP array of bulk
// texts) and its length; nothing while it has not all come.
std::optional<std::pair<std::string, size_t>> Command(const std::string& bytes) {
  if (bytes.empty() || bytes[0] != '*') return std::nullopt;
  size_t at = bytes.find("\r\n");
  if (at == std::string::npos) return std::nullopt;
  const long parts = std::strtol(bytes.c_str() + 1, nullptr, 10);
  at += 2;
  std::string name;
  for (long i = 0; i < parts; ++i) {
    const size_t line = bytes.find("\r\n", at);
    // The line end is tested first, so bytes[at] is read only when more text follows.
    if (line == std::string::npos || bytes[at] != '$') return std::nullopt;
    const size_t length = std::strtoul(bytes.c_str() + at + 1, nullptr, 10);
    at = line + 2;
    // The text and its closing CRLF must both have come. For an array of one part, "ping", the
    // text starts at byte 8, so 8 + 4 + 2 = 14 bytes are needed and the result is PING with length
    // 14.
    if (bytes.size() < at + length + 2) return std::nullopt;
    if (i == 0) name = bytes.substr(at, length);
    at += length + 2;
  }
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::pair{name, at};
}

}  // namespace

RedisStandIn::RedisStandIn(std::chrono::milliseconds byteEvery) : byteEvery_(byteEvery) {
  // A port that cannot be bound or listened on costs one attempt; after three, port_ stays 0 and
  // no thread starts.
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    const int port = FreePort();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (port != 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 64) == 0) {
      listen_ = fd;
      port_ = port;
    } else {
      ::close(fd);
    }
  }
  if (port_ != 0) acceptor_ = std::thread([this] { AcceptLoop(); });
}

RedisStandIn::~RedisStandIn() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  // The acceptor goes first: it alone adds to connections_, so the list is stable for the loop
  // after it. The mutex is free by now because the threads take it to read the flag.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : connections_) t.join();
  if (listen_ >= 0) ::close(listen_);
}

void RedisStandIn::AnswerAtOnce() {
  std::lock_guard<std::mutex> hold(mutex_);
  atOnce_ = true;
}

size_t RedisStandIn::Received(const std::string& name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = received_.find(name);
  return it == received_.end() ? 0 : it->second;
}

bool RedisStandIn::Stopping() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return stopping_;
}

void RedisStandIn::AcceptLoop() {
  while (!Stopping()) {
    pollfd ready{listen_, POLLIN, 0};
    if (::poll(&ready, 1, 20) != 1) continue;
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RedisStandIn::Serve(int fd) {
  std::string bytes;
  while (!Stopping()) {
    // Buffered commands are answered before more is read, so several sent in one packet each get
    // their answer.
    if (const auto command = Command(bytes)) {
      bytes.erase(0, command->second);
      bool atOnce = false;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        ++received_[command->first];
        atOnce = atOnce_;
      }
      const std::string& name = command->first;
      const std::string answer = !atOnce                            ? "$20\r\n" + std::string(20, 'x') + "\r\n"
                                 : name == "PING"                   ? "+PONG\r\n"
                                 : name == "SET" || name == "AUTH" ? "+OK\r\n"
                                                                    : "$-1\r\n";
      if (!Answer(fd, answer)) break;
      continue;
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20) != 1) continue;
    char piece[4096];
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    bytes.append(piece, static_cast<size_t>(n));
  }
  ::close(fd);
}

bool RedisStandIn::Answer(int fd, const std::string& text) {
  bool atOnce = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    atOnce = atOnce_;
  }
  if (atOnce) return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  // The head at once, then the text a byte at a time.
  const size_t head = text.find("\r\n") + 2;
  // The slow answer's head is "$20" with its CRLF, 5 bytes; the other 22 follow singly.
  // MSG_NOSIGNAL turns a vanished client into a failed send instead of a SIGPIPE that would end
  // the test.
  if (::send(fd, text.data(), head, MSG_NOSIGNAL) != static_cast<ssize_t>(head)) return false;
  for (size_t at = head; at < text.size(); ++at) {
    // Waits in 10 ms steps to notice a stop soon; a byteEvery_ of 25 ms therefore becomes 30.
    for (auto waited = std::chrono::milliseconds(0); waited < byteEvery_; waited += std::chrono::milliseconds(10)) {
      if (Stopping()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::send(fd, text.data() + at, 1, MSG_NOSIGNAL) != 1) return false;
  }
  return true;
}

}  // namespace qv::testing
