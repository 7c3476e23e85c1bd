// A client connection's socket together with what the gate has read of it
// ahead of the request threads: a request thread's reads take those bytes
// first, and only then the socket, within the request's deadline; its writes
// (the answers POCO's response writes) go within the answer's bound. The
// gate and the request thread that holds the connection use it in turn,
// never at once.
#pragma once

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/qvhost/AnswerSend.h"
#include "apps/qvhost/RequestFraming.h"

namespace qv::host {

class GateSocketImpl : public Poco::Net::StreamSocketImpl {
 public:
  using Clock = std::chrono::steady_clock;
  explicit GateSocketImpl(poco_socket_t fd) : StreamSocketImpl(fd) {}

  // The bytes read and not yet taken; the gate appends to them.
  std::string& Pending();
  // Puts `bytes` back in front of the pending ones (what a request thread
  // read beyond its request).
  void PutBack(std::string bytes);
  // Takes the first `n` pending bytes (a request served from them).
  void Take(size_t n) { taken_ += n; }
  // Reads beyond the pending bytes fail after this.
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  // The gate has answered the request's "Expect: 100-continue".
  bool continueSent = false;
  // How long the client may take to take an answer written through sendBytes.
  AnswerBound answerBound;
  // Who writes the answer of the request being served.
  AnswerClaim answerClaim;
  // An answer begins: its deadline starts with its first byte and grows
  // with the bytes at the bound's rate.
  void BeginAnswer() {
    answerStart_.reset();
    answerBytes_ = 0;
  }
  // The last framing of the pending bytes and their head, of which a
  // request thread serves a whole plain request.
  RequestFrame frame;
  RequestHead head;

  using StreamSocketImpl::receiveBytes;
  int receiveBytes(void* buffer, int length, int flags = 0) override;
  using StreamSocketImpl::sendBytes;
  // Sends all of `buffer` by the answer's deadline; past it the connection
  // is to be reset, and Poco::TimeoutException is thrown.
  int sendBytes(const void* buffer, int length, int flags = 0) override;
  bool poll(const Poco::Timespan& timeout, int mode) override;
  int available() override;
  // Each request of a connection asks these again; they do not change
  // while it is open, so the system is asked once.
  void setReceiveTimeout(const Poco::Timespan& timeout) override;
  Poco::Net::SocketAddress address() override;
  Poco::Net::SocketAddress peerAddress() override;
  // The client's host and the host and port it came in on, as a request
  // gives them to the service: made once for the connection.
  const std::string& PeerHost();
  const std::string& LocalHost();
  uint16_t LocalPort();

 private:
  std::optional<Poco::Timespan> receiveTimeout_;
  std::optional<Poco::Net::SocketAddress> address_;
  std::optional<Poco::Net::SocketAddress> peerAddress_;
  std::optional<std::string> peerHost_, localHost_;
  std::optional<uint16_t> localPort_;
  std::string pending_;
  size_t taken_ = 0;
  std::optional<Clock::time_point> answerStart_;
  size_t answerBytes_ = 0;
  Clock::time_point deadline_ = Clock::time_point::max();
};

// The gate's part of a connection's socket (every connection of the host has one).
GateSocketImpl& GateOf(const Poco::Net::Socket& socket);

}  // namespace qv::host
