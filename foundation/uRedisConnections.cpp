#include "foundation/uRedisConnections.h"

#include <Poco/Exception.h>
#include <Poco/Redis/Array.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uRedisLink.h"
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
  std::unique_ptr<TRedisLink> link;
  Clock::time_point since;
};

std::atomic<long long> deadlineMs{kDefaultRedisDeadlineMs};

// What the process keeps of its servers. Never destroyed: a PING of a silent
// server may still be under way on its own thread as the process ends.
struct TServers {
  std::mutex lock;
  std::map<std::string, std::vector<TKept>> kept;  // by server
  // Servers that let a command time out, by server: whether a PING is under
  // way to learn when one answers again.
  std::map<std::string, bool> silent;
};

TServers& Servers() {
  static TServers* servers = new TServers;
  return *servers;
}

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

std::unique_ptr<TRedisLink> TakeRedisConnection(const TRedisServer& server, bool& reused, Clock::time_point deadline) {
  reused = false;
  {
    TServers& servers = Servers();
    std::lock_guard<std::mutex> hold(servers.lock);
    auto it = servers.kept.find(ServerKey(server));
    if (it != servers.kept.end()) {
      std::vector<TKept>& idle = it->second;
      while (!idle.empty()) {
        TKept last = std::move(idle.back());
        idle.pop_back();
        if (Clock::now() - last.since < kIdleLimit && last.link->Usable()) {
          reused = true;
          return std::move(last.link);
        }
      }
    }
  }
  auto link = std::make_unique<TRedisLink>(server.host, server.port, deadline);
  if (!server.password.empty()) {
    Poco::Redis::Array auth;
    auth << "AUTH" << server.password;
    link->Execute<std::string>(auth, deadline);
  }
  return link;
}

namespace {

// Whether `server` answers a PING within the deadline; on the thread of the
// PING, which then tells the servers' record.
void Probe(const TRedisServer& server, const std::string& key) {
  bool answered = false;
  try {
    const Clock::time_point deadline = Clock::now() + RedisDeadline();
    bool reused = false;
    std::unique_ptr<TRedisLink> link = TakeRedisConnection(server, reused, deadline);
    Poco::Redis::Array ping;
    ping << "PING";
    answered = link->Execute<std::string>(ping, deadline) == "PONG";
    if (answered) KeepRedisConnection(server, std::move(link));
  } catch (...) {
    // Not answering yet: the next command that finds it silent asks again.
  }
  TServers& servers = Servers();
  std::lock_guard<std::mutex> hold(servers.lock);
  const auto it = servers.silent.find(key);
  if (it == servers.silent.end()) return;
  if (answered) {
    servers.silent.erase(it);
  } else {
    it->second = false;
  }
}

}  // namespace

RedisTurn::RedisTurn(const TRedisServer& server) : server_(ServerKey(server)) {
  TServers& servers = Servers();
  std::lock_guard<std::mutex> hold(servers.lock);
  const auto it = servers.silent.find(server_);
  if (it == servers.silent.end()) return;
  granted_ = false;
  if (it->second) return;  // a PING is under way
  try {
    std::thread([server, key = server_] { Probe(server, key); }).detach();
    it->second = true;
  } catch (const std::system_error&) {
    // No thread now: a later command asks.
  }
}

void RedisTurn::Answered() {
  TServers& servers = Servers();
  std::lock_guard<std::mutex> hold(servers.lock);
  servers.silent.erase(server_);
}

void RedisTurn::Silent() {
  TServers& servers = Servers();
  std::lock_guard<std::mutex> hold(servers.lock);
  // Commands to many servers a script names must not grow this without bound.
  if (servers.silent.size() < kMaxServers) servers.silent.emplace(server_, false);
}

void KeepRedisConnection(const TRedisServer& server, std::unique_ptr<TRedisLink> link) {
  if (!link || !link->Usable()) return;
  TServers& servers = Servers();
  std::lock_guard<std::mutex> hold(servers.lock);
  const std::string key = ServerKey(server);
  auto it = servers.kept.find(key);
  if (it == servers.kept.end()) {
    if (servers.kept.size() >= kMaxServers) return;
    it = servers.kept.emplace(key, std::vector<TKept>()).first;
  }
  if (it->second.size() >= kKeptPerServer) return;
  it->second.push_back({std::move(link), Clock::now()});
}

}  // namespace qv
