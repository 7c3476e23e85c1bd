// Writing an answer to a client within a bound: a client that does not take
// its answer holds the request thread, and its service's place, no longer
// than the answer's deadline, after which its connection is dropped. Free
// functions and a plain record; safe across threads.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace qv::host {

// How long a client may take to take an answer: a time of its own, and as
// long again as the answer's bytes take at a least rate.
struct AnswerBound {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds timeout{10000};
  size_t minBytesPerSecond = 8192;

  // The deadline of `bytes` of an answer begun at `start`.
  Clock::time_point Deadline(Clock::time_point start, size_t bytes) const;
};

enum class SendOutcome {
  Sent,      // every byte went
  TimedOut,  // the client had not taken them at the deadline
  Failed,    // the socket failed (errno says why)
};

// Who writes the answer of the request a connection is serving: its request
// thread, or the stop that answers for a call that did not end in time.
// The first to take it writes. Safe across threads.
class AnswerClaim {
 public:
  // The request thread's, before each write: false once the stop has taken it.
  bool TakeForCall();
  // The call's answer is done with: the next request's answer is free again.
  void Release();
  // The stop's: true when the request thread has written nothing of it yet.
  bool TakeForStop();

 private:
  enum : int { kFree, kCall, kStop };
  std::atomic<int> owner_{kFree};
};

// Sends the `count` parts whole on `fd` (blocking or not), waiting for the
// client to take them until `deadline`; the parts are moved past what went.
SendOutcome SendAllBefore(int fd, iovec* parts, size_t count, AnswerBound::Clock::time_point deadline);

// Makes the close of `fd` a reset, which drops what the client did not take
// instead of leaving it to the system to send on.
void ResetOnClose(int fd);

}  // namespace qv::host
