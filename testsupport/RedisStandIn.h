// Test support: a Redis stand-in on a free port of 127.0.0.1 that answers
// every command a byte at a time (a bulk text of 20 "x", one byte every
// `byteEvery`), as a server stalled in the middle of its answers does, until
// told to answer at once as a server does; it counts the commands it gets.
// One object per test; its calls are safe across threads.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class RedisStandIn {
 public:
  explicit RedisStandIn(std::chrono::milliseconds byteEvery);
  // Ends every connection and joins their threads.
  ~RedisStandIn();
  RedisStandIn(const RedisStandIn&) = delete;
  RedisStandIn& operator=(const RedisStandIn&) = delete;

  // 0 when it could not listen.
  int Port() const { return port_; }
  // From now on each command is answered at once: PING with PONG, SET and
  // AUTH with OK, any other with nil (a GET of a key it does not hold).
  void AnswerAtOnce();
  // The commands named `name` (upper case) received so far.
  size_t Received(const std::string& name) const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Sends `text` on `fd`, a byte at a time unless answering at once; false
  // once the client has gone or the stand-in stops.
  bool Answer(int fd, const std::string& text);
  bool Stopping() const;

  const std::chrono::milliseconds byteEvery_;
  int listen_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  bool stopping_ = false, atOnce_ = false;
  std::map<std::string, size_t> received_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace qv::testing
