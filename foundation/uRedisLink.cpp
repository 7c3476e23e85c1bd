#include "foundation/uRedisLink.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Redis/RedisStream.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace qv {

// A socket whose every read and write waits no later than the command's
// deadline, however the bytes come.
class TRedisLink::DeadlineSocket : public Poco::Net::StreamSocketImpl {
 public:
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

  using StreamSocketImpl::receiveBytes;
  using StreamSocketImpl::sendBytes;
  int receiveBytes(void* buffer, int length, int flags = 0) override {
    WaitFor(POLLIN);
    return StreamSocketImpl::receiveBytes(buffer, length, flags);
  }
  int sendBytes(const void* buffer, int length, int flags = 0) override {
    WaitFor(POLLOUT);
    return StreamSocketImpl::sendBytes(buffer, length, flags);
  }

 private:
  // Until the socket is ready for `events`; raises Poco::TimeoutException
  // once the deadline has passed.
  void WaitFor(short events) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) throw Poco::TimeoutException("no answer in time");
      // Rounded up, so that a wait that times out ends past the deadline.
      pollfd ready{static_cast<int>(sockfd()), events, 0};
      const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>((left + 999) / 1000, 60000)));
      if (n > 0) return;
      if (n < 0 && errno != EINTR) throw Poco::Net::NetException("poll failed");
    }
  }

  Clock::time_point deadline_ = Clock::time_point::max();
};

TRedisLink::TRedisLink(const std::string& host, int port, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) throw Poco::TimeoutException("no answer in time");
  const Poco::Net::SocketAddress address(host, static_cast<Poco::UInt16>(port));
  impl_ = new DeadlineSocket;
  socket_ = std::make_unique<Poco::Net::StreamSocket>(impl_);
  socket_->connect(address, Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(left, 1000)));
  input_ = std::make_unique<Poco::Redis::RedisInputStream>(*socket_);
  output_ = std::make_unique<Poco::Redis::RedisOutputStream>(*socket_);
}

TRedisLink::~TRedisLink() {
  // The streams use the socket: they go first.
  output_.reset();
  input_.reset();
  try {
    if (socket_) socket_->close();
  } catch (...) {
    // Closed already.
  }
}

Poco::Redis::RedisType::Ptr TRedisLink::Exchange(const Poco::Redis::Array& command, Clock::time_point deadline) {
  impl_->SetDeadline(deadline);
  // Whatever goes wrong from here leaves the connection unfit for another command.
  usable_ = false;
  const std::string text = command.toString();
  output_->write(text.data(), static_cast<std::streamsize>(text.size()));
  output_->flush();
  if (!*output_) throw Poco::Redis::RedisException("The command could not be sent");
  const int marker = input_->get();
  if (marker == -1) throw Poco::Redis::RedisException("Lost connection to Redis server");
  Poco::Redis::RedisType::Ptr reply = Poco::Redis::RedisType::createRedisType(static_cast<char>(marker));
  if (reply.isNull()) throw Poco::Redis::RedisException("Invalid Redis type returned");
  reply->read(*input_);
  if (!*input_) throw Poco::Redis::RedisException("Lost connection to Redis server");
  usable_ = true;
  return reply;
}

}  // namespace qv
