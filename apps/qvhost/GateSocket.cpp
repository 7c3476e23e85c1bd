/*
 * Lets a connection's reads start with the bytes the gate has already received, and bounds reads
 * and writes in time. Bytes before taken_ in pending_ are used up; those after it are served
 * before the system is asked for more. Writes first claim the answer, then send under a deadline
 * that grows with the bytes written.
 */
#include "apps/qvhost/GateSocket.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <cstring>

namespace qv::host {

std::string& GateSocketImpl::Pending() {
  // Drops the used bytes, so callers see the next request at position 0. This shifts the string:
  // views into it do not survive.
  if (taken_ > 0) {
    pending_.erase(0, taken_);
    taken_ = 0;
  }
  return pending_;
}

void GateSocketImpl::PutBack(std::string bytes) {
  // Appends only what is not yet taken: "AB" put before "xyCD" with 2 taken gives "ABCD".
  bytes.append(pending_, taken_);
  pending_ = std::move(bytes);
  taken_ = 0;
}

int GateSocketImpl::receiveBytes(void* buffer, int length, int flags) {
  if (taken_ < pending_.size() && length > 0) {
    const size_t n = std::min(pending_.size() - taken_, static_cast<size_t>(length));
    std::memcpy(buffer, pending_.data() + taken_, n);
    // A peek leaves the bytes for the next read.
    if ((flags & MSG_PEEK) == 0) taken_ += n;
    return static_cast<int>(n);
  }
  // Beyond what the gate read (a request it handed over unread): still no
  // longer than the request's deadline.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
  if (deadline_ != Clock::time_point::max()) {
    // Also keeps a zero timeout from reaching the socket, where it would mean waiting without
    // limit.
    if (left.count() <= 0) throw Poco::TimeoutException("The request did not arrive in time");
    setReceiveTimeout(Poco::Timespan(left.count()));
  }
  return StreamSocketImpl::receiveBytes(buffer, length, flags);
}

int GateSocketImpl::sendBytes(const void* buffer, int length, int flags) {
  if (length <= 0) return 0;
  // Claimed before any byte goes out, so that the call and the stopping host do not both write an
  // answer.
  if (!answerClaim.TakeForCall()) throw Poco::Net::NetException("The host has answered for the call");
  if (!answerStart_) answerStart_ = Clock::now();
  // Counted before the deadline is worked out, so this piece's own bytes extend it.
  answerBytes_ += static_cast<size_t>(length);
  iovec part{const_cast<void*>(buffer), static_cast<size_t>(length)};
  switch (SendAllBefore(static_cast<int>(sockfd()), &part, 1, answerBound.Deadline(*answerStart_, answerBytes_))) {
    case SendOutcome::Sent:
      return length;
    case SendOutcome::TimedOut:
      ResetOnClose(static_cast<int>(sockfd()));
      throw Poco::TimeoutException("The client did not take the answer in time");
    case SendOutcome::Failed:
      break;
  }
  error();  // as the library's own send reports errno
  return -1;
}

bool GateSocketImpl::poll(const Poco::Timespan& timeout, int mode) {
  // The socket itself may be silent while pending bytes are ready to read.
  if ((mode & Poco::Net::Socket::SELECT_READ) && taken_ < pending_.size()) return true;
  return StreamSocketImpl::poll(timeout, mode);
}

int GateSocketImpl::available() { return static_cast<int>(pending_.size() - taken_) + StreamSocketImpl::available(); }

void GateSocketImpl::setReceiveTimeout(const Poco::Timespan& timeout) {
  // An unchanged timeout costs no system call.
  if (receiveTimeout_ == timeout) return;
  StreamSocketImpl::setReceiveTimeout(timeout);
  receiveTimeout_ = timeout;
}

Poco::Net::SocketAddress GateSocketImpl::address() {
  if (!address_) address_ = StreamSocketImpl::address();
  return *address_;
}

Poco::Net::SocketAddress GateSocketImpl::peerAddress() {
  if (!peerAddress_) peerAddress_ = StreamSocketImpl::peerAddress();
  return *peerAddress_;
}

const std::string& GateSocketImpl::PeerHost() {
  if (!peerHost_) peerHost_ = peerAddress().host().toString();
  return *peerHost_;
}

const std::string& GateSocketImpl::LocalHost() {
  if (!localHost_) localHost_ = address().host().toString();
  return *localHost_;
}

uint16_t GateSocketImpl::LocalPort() {
  if (!localPort_) localPort_ = address().port();
  return *localPort_;
}

// The cast is unchecked: the socket must have been made with a GateSocketImpl.
GateSocketImpl& GateOf(const Poco::Net::Socket& socket) { return static_cast<GateSocketImpl&>(*socket.impl()); }

}  // namespace qv::host
