// Redis members of TGeneralFunctions, over POCO's Redis client.
#include <Poco/Net/NetException.h>
#include <Poco/Redis/Command.h>
#include <Poco/Redis/Exception.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRedisConnections.h"
#include "foundation/uRedisLink.h"

namespace qv {

namespace {

// Runs one command on a kept connection to the server, or a new one, within
// the process's Redis deadline: from the connect to the answer's last byte.
// A kept connection the server has closed in the meantime fails: the
// command (a get or a set, which may run twice) is then sent once more on a
// new one, within the same deadline. A server that has not answered by the
// deadline is not asked again until it answers a PING; its connection,
// which may still get the answer, is dropped.
template <typename Result>
Result Run(const TRedisServer& server, Poco::Redis::Command& command) {
  const std::chrono::milliseconds bound = RedisDeadline();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::string name = "Redis server " + server.host + ":" + std::to_string(server.port);
  RedisTurn turn(server);
  if (!turn.Granted()) throw QvException(name + " is not answering");
  for (int attempt = 1;; ++attempt) {
    bool reused = false;
    try {
      std::unique_ptr<TRedisLink> link = TakeRedisConnection(server, reused, deadline);
      Result result = link->Execute<Result>(command, deadline);
      turn.Answered();
      KeepRedisConnection(server, std::move(link));
      return result;
    } catch (const Poco::Exception& e) {
      // A read cut by the deadline reaches here as whatever the reply's
      // reader makes of the missing bytes.
      if (std::chrono::steady_clock::now() >= deadline) {
        turn.Silent();
        throw QvException(name + " did not answer within " + std::to_string(bound.count()) + " ms");
      }
      if (reused && attempt == 1) continue;
      throw QvException(name + " - " + e.displayText());
    }
  }
}

// The entry `name` of redisconns.xml in the services' folder.
TRedisServer ServerFromFile(const TGeneralFunctions& gf, std::string_view name) {
  const std::string folder = gf.exepath.empty() ? gf.StartPath : gf.exepath;
  if (const std::optional<TRedisServer> entry = RedisConnEntry(folder, name)) return *entry;
  // Only a failed lookup asks why: no file, or no such entry in it.
  if (!RedisConnEntries(folder)) throw QvException("Redis connection file redisconns.xml not found");
  throw QvException("Redis connection " + std::string(name) + " not found");
}

std::string Get(const TRedisServer& server, std::string_view key) {
  Poco::Redis::Command get = Poco::Redis::Command::get(std::string(key));
  Poco::Redis::BulkString value = Run<Poco::Redis::BulkString>(server, get);
  return value.isNull() ? std::string() : value.value();
}

void Set(const TRedisServer& server, std::string_view key, std::string_view value, int timeout) {
  Poco::Redis::Command set = Poco::Redis::Command::set(std::string(key), std::string(value));
  if (timeout > 0) set << "EX" << std::to_string(timeout);
  Run<std::string>(server, set);
}

}  // namespace

std::string TGeneralFunctions::GetValuesFromRedis(std::string_view Hostname,
                                                  std::string_view KeyName,
                                                  std::string_view pwd) const {
  return Get(ParseRedisHost(Hostname, pwd), KeyName);
}

std::string TGeneralFunctions::GetValuesFromRedisConn(std::string_view Hostname,
                                                      std::string_view KeyName) const {
  return Get(ServerFromFile(*this, Hostname), KeyName);
}

void TGeneralFunctions::SetValuesToRedis(std::string_view HostName, std::string_view KeyName,
                                         std::string_view KeyValue, std::string_view pwd,
                                         int timeout) const {
  Set(ParseRedisHost(HostName, pwd), KeyName, KeyValue, timeout);
}

void TGeneralFunctions::SetValuesToRedisConn(std::string_view HostName, std::string_view KeyName,
                                             std::string_view KeyValue) const {
  Set(ServerFromFile(*this, HostName), KeyName, KeyValue, 0);
}

std::string TGeneralFunctions::ScriptRedisKey(std::string_view key) const {
  // The length keeps a project's name and the key apart whatever either holds.
  return "qvscript:" + std::to_string(connectionname.size()) + ":" + connectionname + ":" + std::string(key);
}

bool TGeneralFunctions::FindConfiguredRedis(std::string_view HostName, int Port, std::string& pwd) const {
  const std::optional<std::vector<TRedisEntry>> entries = RedisConnEntries(exepath.empty() ? StartPath : exepath);
  for (const TRedisEntry& entry : entries.value_or(std::vector<TRedisEntry>())) {
    if (SameText(Trim(entry.server.host), Trim(HostName)) && entry.server.port == Port) {
      pwd = entry.server.password;
      return true;
    }
  }
  return false;
}

std::string TGeneralFunctions::ConfiguredRedisPassword(std::string_view HostName, int Port) const {
  std::string pwd;
  if (!FindConfiguredRedis(HostName, Port, pwd))
    throw QvException("Redis server " + Trim(HostName) + ":" + std::to_string(Port) +
                      " is not a server of redisconns.xml");
  return pwd;
}

std::string TGeneralFunctions::NotifyKey(std::string_view project, std::string_view user, double at) {
  return std::string(project) + "-" + std::string(user) + "-notify-" + FormatDateTime("ddmmyyyyhhnnss", at);
}

void TGeneralFunctions::PostResultToRedis(std::string_view text) const {
  // The project the call names, which the client knows, as for a long call's
  // answer; the schema is the server's. The server must be one of the
  // server's own, with its password; the request's redispwd is never used.
  TRedisServer server = ParseRedisHost(WebRedisHost, "");
  server.password = ConfiguredRedisPassword(server.host, server.port);
  Set(server, NotifyKey(connectionname, username, Now()), text, 0);
}

}  // namespace qv
