#include "platform/web/RequestPlaces.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qv::web {

namespace {

// A job waiting for a place, on its caller's stack.
struct Waiter {
  std::condition_variable wake;
  bool admitted = false;  // it holds a place now
  bool done = false;      // its cancel ran
  const std::function<void()>* cancel = nullptr;
};

}  // namespace

struct RequestPlaces::State {
  std::mutex mutex;
  std::condition_variable idle;  // Stop(): no job runs or waits
  int places = 0;
  int running = 0;
  std::deque<Waiter*> waiting;
  bool stopping = false;
  bool stopped = false;  // Stop() has run
};

RequestPlaces::RequestPlaces(int places) : state_(std::make_shared<State>()) {
  state_->places = places < 1 ? 1 : places;
}

RequestPlaces::~RequestPlaces() { Stop(std::chrono::milliseconds::max()); }

bool RequestPlaces::Run(Job job) {
  const std::shared_ptr<State> keep = state_;
  State& state = *keep;
  std::unique_lock lock(state.mutex);
  if (state.stopping) return false;
  if (state.running < state.places && state.waiting.empty()) {
    ++state.running;
  } else {
    Waiter me;
    me.cancel = &job.cancel;
    state.waiting.push_back(&me);
    me.wake.wait(lock, [&] { return me.admitted || me.done; });
    if (me.done) return true;
  }
  lock.unlock();
  job.run();
  lock.lock();
  // The place goes to the first waiter, or back to the free ones.
  if (!state.waiting.empty()) {
    Waiter* next = state.waiting.front();
    state.waiting.pop_front();
    next->admitted = true;
    next->wake.notify_one();
  } else if (--state.running == 0) {
    state.idle.notify_all();
  }
  return true;
}

bool RequestPlaces::Stop(std::chrono::milliseconds timeout) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.stopped) return state.running == 0;
  state.stopping = true;
  state.stopped = true;
  auto ended = [&] { return state.running == 0 && state.waiting.empty(); };
  if (timeout == std::chrono::milliseconds::max()) {
    state.idle.wait(lock, ended);
  } else {
    state.idle.wait_for(lock, timeout, ended);
  }
  std::deque<Waiter*> unstarted;
  unstarted.swap(state.waiting);
  const bool allEnded = state.running == 0;
  // Waiters stay blocked until marked done, so their jobs outlive the cancels.
  lock.unlock();
  for (Waiter* w : unstarted)
    if (*w->cancel) (*w->cancel)();
  lock.lock();
  for (Waiter* w : unstarted) {
    w->done = true;
    w->wake.notify_one();
  }
  return allEnded;
}

}  // namespace qv::web
