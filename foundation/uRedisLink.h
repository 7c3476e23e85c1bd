// One connection to a Redis server whose command has one deadline for all of
// its bytes: the connect, the command sent and every read of the reply, so
// that a server that answers a byte at a time holds a command no longer
// than one that answers nothing. POCO's Redis types read and write the
// protocol; the socket under them is this unit's. Not safe across threads:
// one command at a time.
#pragma once

#include <Poco/Exception.h>
#include <Poco/Redis/Array.h>
#include <Poco/Redis/Error.h>
#include <Poco/Redis/Exception.h>
#include <Poco/Redis/Type.h>

#include <chrono>
#include <memory>
#include <string>

namespace Poco::Net {
class StreamSocket;
}
namespace Poco::Redis {
class RedisInputStream;
class RedisOutputStream;
}  // namespace Poco::Redis

namespace qv {

class TRedisLink {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `host`:`port` by `deadline`. Raises Poco::TimeoutException
  // when the deadline passed, Poco's net exceptions when it cannot connect.
  TRedisLink(const std::string& host, int port, Clock::time_point deadline);
  ~TRedisLink();
  TRedisLink(const TRedisLink&) = delete;
  TRedisLink& operator=(const TRedisLink&) = delete;

  // Sends `command` and reads its whole reply by `deadline`. Raises
  // Poco::Redis::RedisException for an error reply and when the reply did
  // not all come (the server closed, or the deadline passed: the caller
  // tells by the clock), Poco::BadCastException for a reply of another
  // type than T (Int64, std::string, BulkString or Array).
  template <typename T>
  T Execute(const Poco::Redis::Array& command, Clock::time_point deadline) {
    const Poco::Redis::RedisType::Ptr reply = Exchange(command, deadline);
    if (reply->type() == Poco::Redis::RedisTypeTraits<Poco::Redis::Error>::TypeId) {
      const auto* error = dynamic_cast<const Poco::Redis::Type<Poco::Redis::Error>*>(reply.get());
      throw Poco::Redis::RedisException(error ? error->value().getMessage() : "error");
    }
    const auto* typed = dynamic_cast<const Poco::Redis::Type<T>*>(reply.get());
    if (!typed || reply->type() != Poco::Redis::RedisTypeTraits<T>::TypeId) throw Poco::BadCastException();
    return typed->value();
  }
  // False once a command failed on the way: what is left on the connection
  // may be that command's answer.
  bool Usable() const { return usable_; }

 private:
  Poco::Redis::RedisType::Ptr Exchange(const Poco::Redis::Array& command, Clock::time_point deadline);

  class DeadlineSocket;
  DeadlineSocket* impl_ = nullptr;  // owned by socket_
  std::unique_ptr<Poco::Net::StreamSocket> socket_;
  std::unique_ptr<Poco::Redis::RedisInputStream> input_;
  std::unique_ptr<Poco::Redis::RedisOutputStream> output_;
  bool usable_ = true;
};

}  // namespace qv
