// Redis members of TGeneralFunctions, over POCO's Redis client.
#include <Poco/Net/NetException.h>
#include <Poco/Redis/Client.h>
#include <Poco/Redis/Command.h>
#include <Poco/Redis/Exception.h>

#include <fstream>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

constexpr int kDefaultRedisPort = 6379;
const Poco::Timespan kRedisTimeout(5, 0);

struct RedisServer {
  std::string host;
  int port = kDefaultRedisPort;
  std::string password;
};

RedisServer ParseHost(std::string_view hostAndPort, std::string_view pwd) {
  RedisServer s;
  std::string text = Trim(hostAndPort);
  size_t colon = text.rfind(':');
  s.host = text.substr(0, colon);
  if (colon != std::string::npos) {
    try {
      s.port = std::stoi(text.substr(colon + 1));
    } catch (...) {
      throw QvException("Invalid Redis server " + text);
    }
  }
  s.password = pwd;
  return s;
}

// Runs one command on a new connection, after AUTH when a password is given.
template <typename Result>
Result Run(const RedisServer& server, Poco::Redis::Command& command) {
  try {
    Poco::Redis::Client client;
    client.connect(server.host, server.port, kRedisTimeout);
    if (!server.password.empty()) {
      Poco::Redis::Array auth;
      auth << "AUTH" << server.password;
      client.execute<std::string>(auth);
    }
    Result result = client.execute<Result>(command);
    client.disconnect();
    return result;
  } catch (const Poco::Exception& e) {
    throw QvException("Redis server " + server.host + ":" + std::to_string(server.port) + " - " +
                      e.displayText());
  }
}

// The server of a redisconns.xml entry: host ("host[:port]"), port (which
// wins over the host's) and pwd.
RedisServer EntryServer(pugi::xml_node entry) {
  RedisServer s = ParseHost(entry.child("host").text().get(), entry.child("pwd").text().get());
  if (std::string port = Trim(entry.child("port").text().get()); !port.empty()) {
    try {
      s.port = std::stoi(port);
    } catch (...) {
      throw QvException("Invalid Redis port " + port);
    }
  }
  return s;
}

// The entry `name` of redisconns.xml in the services' folder: child elements
// host ("host[:port]"), port and pwd.
RedisServer ServerFromFile(const TGeneralFunctions& gf, std::string_view name) {
  const std::string folder = gf.exepath.empty() ? gf.StartPath : gf.exepath;
  pugi::xml_document doc;
  if (!doc.load_file(JoinPath(folder, "redisconns.xml").c_str()))
    throw QvException("Redis connection file redisconns.xml not found");
  pugi::xml_node entry = TGeneralFunctions::FindNode(doc.document_element(), name);
  if (!entry) throw QvException("Redis connection " + std::string(name) + " not found");
  return EntryServer(entry);
}

std::string Get(const RedisServer& server, std::string_view key) {
  Poco::Redis::Command get = Poco::Redis::Command::get(std::string(key));
  Poco::Redis::BulkString value = Run<Poco::Redis::BulkString>(server, get);
  return value.isNull() ? std::string() : value.value();
}

void Set(const RedisServer& server, std::string_view key, std::string_view value, int timeout) {
  Poco::Redis::Command set = Poco::Redis::Command::set(std::string(key), std::string(value));
  if (timeout > 0) set << "EX" << std::to_string(timeout);
  Run<std::string>(server, set);
}

}  // namespace

std::string TGeneralFunctions::GetValuesFromRedis(std::string_view Hostname,
                                                  std::string_view KeyName,
                                                  std::string_view pwd) const {
  return Get(ParseHost(Hostname, pwd), KeyName);
}

std::string TGeneralFunctions::GetValuesFromRedisConn(std::string_view Hostname,
                                                      std::string_view KeyName) const {
  return Get(ServerFromFile(*this, Hostname), KeyName);
}

void TGeneralFunctions::SetValuesToRedis(std::string_view HostName, std::string_view KeyName,
                                         std::string_view KeyValue, std::string_view pwd,
                                         int timeout) const {
  Set(ParseHost(HostName, pwd), KeyName, KeyValue, timeout);
}

void TGeneralFunctions::SetValuesToRedisConn(std::string_view HostName, std::string_view KeyName,
                                             std::string_view KeyValue) const {
  Set(ServerFromFile(*this, HostName), KeyName, KeyValue, 0);
}

bool TGeneralFunctions::FindConfiguredRedis(std::string_view HostName, int Port, std::string& pwd) const {
  const std::string folder = exepath.empty() ? StartPath : exepath;
  pugi::xml_document doc;
  if (!doc.load_file(JoinPath(folder, "redisconns.xml").c_str())) return false;
  for (pugi::xml_node entry : doc.document_element().children()) {
    if (entry.type() != pugi::node_element) continue;
    RedisServer s;
    try {
      s = EntryServer(entry);
    } catch (const QvException&) {
      continue;  // an entry with a broken port names no server
    }
    if (SameText(Trim(s.host), Trim(HostName)) && s.port == Port) {
      pwd = s.password;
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
  RedisServer server = ParseHost(WebRedisHost, "");
  server.password = ConfiguredRedisPassword(server.host, server.port);
  Set(server, NotifyKey(connectionname, username, Now()), text, 0);
}

}  // namespace qv
