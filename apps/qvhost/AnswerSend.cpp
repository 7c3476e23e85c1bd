/*
 * Sends an answer's parts over a socket until a deadline, and settles through one atomic owner
 * whether the call or the stop may write. SendAllBefore tries the socket first and looks at the
 * deadline only when it is full.
 */
#include "apps/qvhost/AnswerSend.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qv::host {

AnswerBound::Clock::time_point AnswerBound::Deadline(Clock::time_point start, size_t bytes) const {
  const size_t rate = std::max<size_t>(minBytesPerSecond, 1);
  // Dividing before scaling avoids the product bytes * 1000: 12288 bytes at 8192 a second add 1000
  // + 500 ms.
  return start + timeout + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
}

bool AnswerClaim::TakeForCall() {
  int expected = kFree;
  // A failed exchange puts the present owner in `expected`, so a call that already holds the claim
  // gets true again.
  return owner_.compare_exchange_strong(expected, kCall) || expected == kCall;
}

void AnswerClaim::Release() {
  int expected = kCall;
  owner_.compare_exchange_strong(expected, kFree);
}

bool AnswerClaim::TakeForStop() {
  int expected = kFree;
  return owner_.compare_exchange_strong(expected, kStop);
}

SendOutcome SendAllBefore(int fd, iovec* parts, size_t count, AnswerBound::Clock::time_point deadline) {
  size_t first = 0;
  while (first < count && parts[first].iov_len == 0) ++first;
  while (first < count) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = count - first;
    // Never blocking: a client that takes nothing is waited for in poll, up to the deadline.
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return SendOutcome::Failed;
      // Rounded up, so that a last fraction of a millisecond still waits instead of timing out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - AnswerBound::Clock::now()).count();
      if (left <= 0) return SendOutcome::TimedOut;
      pollfd writable{fd, POLLOUT, 0};
      const int ready = ::poll(&writable, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready < 0 && errno != EINTR) return SendOutcome::Failed;
      continue;
    }
    // With parts of 10 and 20 bytes and 15 sent, the first is passed and the second moves on 5,
    // keeping 15.
    size_t sent = static_cast<size_t>(n);
    while (first < count && sent >= parts[first].iov_len) sent -= parts[first++].iov_len;
    if (first < count) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
      parts[first].iov_len -= sent;
    }
  }
  return SendOutcome::Sent;
}

void ResetOnClose(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace qv::host
