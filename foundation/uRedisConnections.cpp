#include "foundation/uRedisConnections.h"

#include <Poco/Redis/Array.h>
#include <Poco/Redis/Client.h>

#include <Poco/Exception.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uSettledFileCache.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Connections kept per server, servers kept at most, and how long an unused
// connection is kept (a server may close idle ones).
constexpr size_t kKeptPerServer = 8;
constexpr size_t kMaxServers = 32;
constexpr auto kIdleLimit = std::chrono::seconds(60);

// The port of `text`; raises `failure` when it is no number.
int PortNumber(const std::string& text, const std::string& failure) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    throw QvException(failure);
  }
}

TRedisServer EntryServer(pugi::xml_node entry) {
  TRedisServer s = ParseRedisHost(entry.child("host").text().get(), entry.child("pwd").text().get());
  if (const std::string port = Trim(entry.child("port").text().get()); !port.empty())
    s.port = PortNumber(port, "Invalid Redis port " + port);
  return s;
}

// The entries of the parsed file, in its order; an entry whose port is no
// number carries why instead of its server.
struct TParsedEntry {
  std::string name;
  std::optional<TRedisServer> server;
  std::string broken;
};

// The entries of redisconns.xml in `folder`; nothing without the file or
// when it is no XML.
std::optional<std::vector<TParsedEntry>> ParsedEntries(const std::string& folder) {
  const std::shared_ptr<const TSettledXml> file = ReadSettledXmlFile(JoinPath(folder, "redisconns.xml"));
  if (!file || !file->parsed) return std::nullopt;
  std::vector<TParsedEntry> entries;
  for (pugi::xml_node entry : file->doc.document_element().children()) {
    if (entry.type() != pugi::node_element) continue;
    try {
      entries.push_back({entry.name(), EntryServer(entry), {}});
    } catch (const QvException& e) {
      entries.push_back({entry.name(), std::nullopt, e.Message()});
    }
  }
  return entries;
}

struct TKept {
  std::unique_ptr<Poco::Redis::Client> client;
  Clock::time_point since;
};

std::atomic<long long> deadlineMs{kDefaultRedisDeadlineMs};

// What is left until `deadline`, at least a millisecond; raises
// Poco::TimeoutException when nothing is.
Poco::Timespan Left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) throw Poco::TimeoutException("no answer in time");
  return Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(left, 1000));
}

std::mutex keptLock;
std::map<std::string, std::vector<TKept>> kept;  // by server
// Servers that let a command time out, by server: whether a command waits
// for one now. Held under keptLock.
std::map<std::string, bool> silent;

std::string ServerKey(const TRedisServer& server) {
  return LowerCase(Trim(server.host)) + "\n" + std::to_string(server.port) + "\n" + server.password;
}

}  // namespace

TRedisServer ParseRedisHost(std::string_view hostAndPort, std::string_view pwd) {
  TRedisServer s;
  const std::string text = Trim(hostAndPort);
  const size_t colon = text.rfind(':');
  s.host = text.substr(0, colon);
  if (colon != std::string::npos) s.port = PortNumber(text.substr(colon + 1), "Invalid Redis server " + text);
  s.password = pwd;
  return s;
}

std::optional<std::vector<TRedisEntry>> RedisConnEntries(const std::string& folder) {
  const std::optional<std::vector<TParsedEntry>> parsed = ParsedEntries(folder);
  if (!parsed) return std::nullopt;
  std::vector<TRedisEntry> entries;
  for (const TParsedEntry& entry : *parsed)
    if (entry.server) entries.push_back({entry.name, *entry.server});
  return entries;
}

std::optional<TRedisServer> RedisConnEntry(const std::string& folder, std::string_view name) {
  const std::optional<std::vector<TParsedEntry>> parsed = ParsedEntries(folder);
  if (!parsed) return std::nullopt;
  for (const TParsedEntry& entry : *parsed) {
    if (!SameText(entry.name, name)) continue;
    if (!entry.server) throw QvException(entry.broken);
    return entry.server;
  }
  return std::nullopt;
}

void SetRedisDeadline(std::chrono::milliseconds deadline) { deadlineMs = std::max<long long>(deadline.count(), 1); }

std::chrono::milliseconds RedisDeadline() { return std::chrono::milliseconds(deadlineMs.load()); }

void WaitRedisUntil(Poco::Redis::Client& client, Clock::time_point deadline) {
  client.setReceiveTimeout(Left(deadline));
}

std::unique_ptr<Poco::Redis::Client> TakeRedisConnection(const TRedisServer& server, bool& reused,
                                                         Clock::time_point deadline) {
  reused = false;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    auto it = kept.find(ServerKey(server));
    if (it != kept.end()) {
      std::vector<TKept>& idle = it->second;
      while (!idle.empty()) {
        TKept last = std::move(idle.back());
        idle.pop_back();
        if (Clock::now() - last.since < kIdleLimit && last.client->isConnected()) {
          reused = true;
          return std::move(last.client);
        }
      }
    }
  }
  auto client = std::make_unique<Poco::Redis::Client>();
  client->connect(server.host, server.port, Left(deadline));
  if (!server.password.empty()) {
    Poco::Redis::Array auth;
    auth << "AUTH" << server.password;
    WaitRedisUntil(*client, deadline);
    client->execute<std::string>(auth);
  }
  return client;
}

RedisTurn::RedisTurn(const TRedisServer& server) : server_(ServerKey(server)) {
  std::lock_guard<std::mutex> hold(keptLock);
  const auto it = silent.find(server_);
  if (it == silent.end()) return;
  granted_ = waiting_ = !it->second;
  it->second = true;
}

RedisTurn::~RedisTurn() {
  if (!waiting_) return;
  std::lock_guard<std::mutex> hold(keptLock);
  if (const auto it = silent.find(server_); it != silent.end()) it->second = false;
}

void RedisTurn::Answered() {
  std::lock_guard<std::mutex> hold(keptLock);
  silent.erase(server_);
  waiting_ = false;
}

void RedisTurn::Silent() {
  std::lock_guard<std::mutex> hold(keptLock);
  const auto it = silent.find(server_);
  // Commands to many servers a script names must not grow this without bound.
  if (it == silent.end()) {
    if (silent.size() < kMaxServers) silent.emplace(server_, false);
  } else if (waiting_) {
    it->second = false;
  }
  waiting_ = false;
}

void KeepRedisConnection(const TRedisServer& server, std::unique_ptr<Poco::Redis::Client> client) {
  if (!client || !client->isConnected()) return;
  std::lock_guard<std::mutex> hold(keptLock);
  const std::string key = ServerKey(server);
  auto it = kept.find(key);
  if (it == kept.end()) {
    if (kept.size() >= kMaxServers) return;
    it = kept.emplace(key, std::vector<TKept>()).first;
  }
  if (it->second.size() >= kKeptPerServer) return;
  it->second.push_back({std::move(client), Clock::now()});
}

}  // namespace qv
