// Redis servers and the connections to them: the entries of redisconns.xml,
// read once and again when the file changes, and a few connections kept
// open per server and process, so that a call does not open one for each
// command. Safe across threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One Redis server: its host, port and password (never traced).
struct TRedisServer {
  std::string host;
  int port = 6379;
  std::string password;
};

// "host[:port]" and a password. Raises QvException for a port that is no number.
TRedisServer ParseRedisHost(std::string_view hostAndPort, std::string_view pwd);

// The entries of redisconns.xml in `folder` (each element: host, "host[:port]",
// port, which wins over the host's, and pwd) with their element names, in
// the file's order; nothing when the file is missing or no XML. An entry
// whose port is no number is left out. The file is read again only when it
// changed (ReadSettledFileText).
struct TRedisEntry {
  std::string name;
  TRedisServer server;
};
std::optional<std::vector<TRedisEntry>> RedisConnEntries(const std::string& folder);
// The first entry of that name (any case); nothing without the file or the
// entry. Raises QvException when that entry's port is no number.
std::optional<TRedisServer> RedisConnEntry(const std::string& folder, std::string_view name);

// How long one Redis command may take, from its connect and login to its
// answer's last byte, in this process (kDefaultRedisDeadlineMs until set; a
// value below 1 ms counts as 1 ms). A server that stops answering, or
// answers a byte at a time, must not hold the calls that use it.
inline constexpr int kDefaultRedisDeadlineMs = 500;
void SetRedisDeadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds RedisDeadline();

class TRedisLink;

// A connection to `server`: one kept from an earlier command when there is
// one (`reused` then true), else a new one, logged in when the server has a
// password, connected and logged in by `deadline`. Raises Poco's exceptions
// when it cannot connect (a Poco::TimeoutException when the deadline
// passed). The caller gives it back with KeepRedisConnection once its
// command succeeded, or drops it: one whose command failed may still get
// that command's answer.
std::unique_ptr<TRedisLink> TakeRedisConnection(const TRedisServer& server, bool& reused,
                                                std::chrono::steady_clock::time_point deadline);
// A command's turn at `server`. A server that let a command run past its
// deadline is not answering: its commands are not sent (Granted() is false)
// and miss at once, so that a paused or dawdling server holds no call after
// the one that learned it, until it answers a PING again. That PING is sent
// off the calls' threads, one at a time, when a command finds the server
// silent and none is under way.
class RedisTurn {
 public:
  explicit RedisTurn(const TRedisServer& server);
  RedisTurn(const RedisTurn&) = delete;
  RedisTurn& operator=(const RedisTurn&) = delete;
  bool Granted() const { return granted_; }
  // The server answered: its commands are sent again as usual.
  void Answered();
  // The command got no answer by its deadline.
  void Silent();

 private:
  std::string server_;
  bool granted_ = true;
};

// Keeps `link` (connected to `server`) for a later command; a few per
// server, the rest are closed.
void KeepRedisConnection(const TRedisServer& server, std::unique_ptr<TRedisLink> link);

}  // namespace qv
