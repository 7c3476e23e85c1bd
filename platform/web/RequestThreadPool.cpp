/*
 * Runs jobs on a fixed set of threads fed from one queue. Submit appends a job and wakes a worker,
 * Work takes jobs from the front and runs them outside the lock, and Stop lets the workers drain
 * the queue, cancels what is left and then joins or detaches the threads. They share State under
 * its mutex, and each worker holds a reference to it.
 */
#include "platform/web/RequestThreadPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::web {

struct RequestThreadPool::State {
  std::mutex mutex;
  std::condition_variable wake;      // workers: a job or the stop
  std::condition_variable finished;  // Stop(): a worker ended
  std::deque<Job> queue;
  bool stopping = false;
  bool stopped = false;  // Stop() has run: its threads are joined or detached
  int liveThreads = 0;
  std::vector<std::thread> threads;
};

namespace {

void Work(const std::shared_ptr<RequestThreadPool::State>& keep) {
  auto& state = *keep;
  std::unique_lock lock(state.mutex);
  while (true) {
    state.wake.wait(lock, [&] { return state.stopping || !state.queue.empty(); });
    // The queue can be empty here only when stopping, so a worker ends only after the queued jobs
    // are taken.
    if (state.queue.empty()) break;
    RequestThreadPool::Job job = std::move(state.queue.front());
    state.queue.pop_front();
    lock.unlock();
    job.run();
    lock.lock();
  }
  --state.liveThreads;
  state.finished.notify_all();
}

}  // namespace

RequestThreadPool::RequestThreadPool(int threadCount) : state_(std::make_shared<State>()) {
  // Held throughout, so that no worker can lower liveThreads before it has been counted.
  std::lock_guard lock(state_->mutex);
  for (int i = 0; i < threadCount; ++i) {
    state_->threads.emplace_back([keep = state_] { Work(keep); });
    ++state_->liveThreads;
  }
}

RequestThreadPool::~RequestThreadPool() { Stop(std::chrono::milliseconds::max()); }

bool RequestThreadPool::Submit(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->queue.push_back(std::move(job));
  }
  state_->wake.notify_one();
  return true;
}

bool RequestThreadPool::Stop(std::chrono::milliseconds timeout) {
  std::deque<Job> unstarted;
  bool allEnded;
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(state_->mutex);
    if (state_->stopped) return state_->liveThreads == 0;
    state_->stopping = true;
    state_->stopped = true;
    state_->wake.notify_all();
    auto ended = [&] { return state_->liveThreads == 0; };
    if (timeout == std::chrono::milliseconds::max()) {
      state_->finished.wait(lock, ended);
    } else {
      state_->finished.wait_for(lock, timeout, ended);
    }
    allEnded = ended();
    unstarted.swap(state_->queue);
    threads.swap(state_->threads);
  }
  // Off the lock, so a slow cancel does not hold up workers that are finishing.
  for (Job& job : unstarted) {
    if (job.cancel) job.cancel();
  }
  for (std::thread& thread : threads) {
    if (allEnded) {
      thread.join();
    } else {
      // Destroying a std::thread that is still joinable would end the process.
      thread.detach();
    }
  }
  return allEnded;
}

}  // namespace qv::web
