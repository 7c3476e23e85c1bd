// Test support: a Redis server of the test's own, for a test that pauses it
// (the others share the one of scripts/test-servers): redis-server on a free
// port of 127.0.0.1, saving nothing, stopped with the object. It is up only
// once the process it started answers, never a server another test left on
// the port. One object per test; not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qv::testing {

class OwnRedis {
 public:
  // Starts the server; Up() tells whether it answers, Failure() why not.
  OwnRedis();
  // The same on `port`, which may be taken already: then it is not up.
  explicit OwnRedis(int port);
  // Lets a paused server go on and stops it (the process this object started).
  ~OwnRedis();
  OwnRedis(const OwnRedis&) = delete;
  OwnRedis& operator=(const OwnRedis&) = delete;

  bool Up() const { return up_; }
  const std::string& Failure() const { return failure_; }
  int Port() const { return port_; }
  // Stops the server's process (SIGSTOP): the system still takes
  // connections for it, but nothing is answered until Resume (SIGCONT).
  void Pause() const;
  void Resume() const;

  // A pause that ends when the object goes or once `most` has passed,
  // whichever comes first, so that a test whose calls wait for the server
  // ends with a failure instead of hanging.
  class Paused {
   public:
    Paused(const OwnRedis& server, std::chrono::milliseconds most);
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

   private:
    const OwnRedis& server_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool ending_ = false;
    std::thread resumer_;
  };

 private:
  // Starts redis-server on `port` and waits until it answers as itself.
  void Start(int port);

  pid_t pid_ = -1;
  int port_ = 0;
  bool up_ = false;
  std::string failure_;
};

}  // namespace qv::testing
