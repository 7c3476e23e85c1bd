// A fixed set of threads that run the application's requests, one request per
// thread at a time, in the order they arrive. Safe across threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qv::web {

class RequestThreadPool {
 public:
  // A job runs on a pool thread; its cancel runs instead, on the stopping
  // thread, when the pool stops before the job could start.
  struct Job {
    std::function<void()> run;
    std::function<void()> cancel;
  };

  explicit RequestThreadPool(int threadCount);
  // Stops as Stop() would, without a deadline on running jobs.
  ~RequestThreadPool();
  RequestThreadPool(const RequestThreadPool&) = delete;
  RequestThreadPool& operator=(const RequestThreadPool&) = delete;

  // Queues a job; answers false (and runs nothing) once the pool is stopping.
  bool Submit(Job job);
  // Refuses new jobs, lets the threads finish what is queued and running
  // until `timeout`, cancels what has not started by then. Answers true when
  // every thread finished; threads still busy at the deadline are left to end
  // on their own (the pool's state lives as long as they do).
  bool Stop(std::chrono::milliseconds timeout);

  struct State;  // shared with the threads, so that it outlives the pool if they do

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv::web
