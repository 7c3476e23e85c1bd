// The places of an application's requests: at most a fixed number served at
// a time, each on the thread that brings it, the others waiting their turn in
// the order they arrive. A request that finds a place free runs at once on
// its own thread, so that serving it costs no hand-off to another thread and
// no wake-up of one. Safe across threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qv::web {

class RequestPlaces {
 public:
  // A job runs on the calling thread once it has a place; its cancel runs
  // instead, on the stopping thread, when the places stop before the job
  // could start.
  struct Job {
    std::function<void()> run;
    std::function<void()> cancel;
  };

  explicit RequestPlaces(int places);
  // Stops as Stop() would, without a deadline on running jobs.
  ~RequestPlaces();
  RequestPlaces(const RequestPlaces&) = delete;
  RequestPlaces& operator=(const RequestPlaces&) = delete;

  // Runs the job on this thread when it gets a place, or its cancel (on the
  // stopping thread) when the places stop first; returns once either has
  // run. Answers false (and runs nothing) once the places are stopping.
  bool Run(Job job);
  // Refuses new jobs, lets the waiting ones take their places and the
  // running ones finish until `timeout`, cancels what has not started by
  // then. Answers true when no job is left running; jobs still running at
  // the deadline end on their own threads (the state lives as long as they
  // do).
  bool Stop(std::chrono::milliseconds timeout);

 private:
  struct State;  // shared with the running jobs, so that it outlives the object if they do
  std::shared_ptr<State> state_;
};

}  // namespace qv::web
