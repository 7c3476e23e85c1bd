#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <Poco/Redis/Array.h>
#include <Poco/Redis/Client.h>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRedisConnections.h"
#include "testsupport/OwnRedis.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(GeneralFunctionsRedis, SetGetAndExpiry) {
  auto redis = qv::testing::RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  TGeneralFunctions gf;
  const std::string host = redis->host + ":" + std::to_string(redis->port);
  const std::string key = qv::testing::UniqueName("qvkey");
  gf.SetValuesToRedis(host, key, "value one", redis->password, 0);
  EXPECT_EQ(gf.GetValuesFromRedis(host, key, redis->password), "value one");
  EXPECT_EQ(gf.GetValuesFromRedis(host, key + "_missing", redis->password), "");

  gf.SetValuesToRedis(host, key, "short lived", redis->password, 1);
  EXPECT_EQ(gf.GetValuesFromRedis(host, key, redis->password), "short lived");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(gf.GetValuesFromRedis(host, key, redis->password), "");
}

TEST(GeneralFunctionsRedis, NamedServersAndNotifications) {
  auto redis = qv::testing::RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  const fs::path dir = fs::path(::testing::TempDir()) / qv::testing::UniqueName("redisconns");
  fs::create_directories(dir);
  TGeneralFunctions gf;
  gf.exepath = dir.string();
  const auto write = [&](int port) {
    ASSERT_TRUE(WriteFileAtomically(JoinPath(gf.exepath, "redisconns.xml"),
                                    "<redisconns><Cache><host>" + redis->host + "</host><port>" + std::to_string(port) +
                                        "</port><pwd>" + redis->password + "</pwd></Cache></redisconns>"));
  };
  write(redis->port);
  const std::string key = qv::testing::UniqueName("qvconn");
  gf.SetValuesToRedisConn("cache", key, "via file");
  EXPECT_EQ(gf.GetValuesFromRedisConn("Cache", key), "via file");
  EXPECT_THROW(gf.GetValuesFromRedisConn("nosuch", key), QvException);
  // The file is read again when it changes.
  write(1);
  EXPECT_THROW(gf.GetValuesFromRedisConn("Cache", key), QvException);
  write(redis->port);
  EXPECT_EQ(gf.GetValuesFromRedisConn("Cache", key), "via file");

  gf.schemaname = "s1";
  gf.username = "u1";
  // The posted answer goes only to a server of redisconns.xml, with the
  // file's password whatever the request sent.
  gf.WebRedisHost = redis->host + ":" + std::to_string(redis->port);
  gf.WebRedisPwd = "not the password";
  EXPECT_NO_THROW(gf.PostResultToRedis(R"({"msg":"saved"})"));
  for (const std::string unlisted : {std::string("redis.elsewhere.test:6379"), redis->host + ":1", std::string()}) {
    gf.WebRedisHost = unlisted;
    try {
      gf.PostResultToRedis("{}");
      ADD_FAILURE() << unlisted << " was written to";
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find("is not a server of redisconns.xml"), std::string::npos) << e.what();
    }
  }
  fs::remove(JoinPath(gf.exepath, "redisconns.xml"));
  EXPECT_EQ(qv::testing::FailureOf([&] { gf.GetValuesFromRedisConn("Cache", key); }),
            "Redis connection file redisconns.xml not found");
  fs::remove_all(dir);
}

// A connection of the test's own, logged in.
std::unique_ptr<Poco::Redis::Client> OwnClient(const std::string& host, int port, const std::string& pwd) {
  auto client = std::make_unique<Poco::Redis::Client>();
  client->connect(host, port);
  if (!pwd.empty()) {
    Poco::Redis::Array auth;
    auth << "AUTH" << pwd;
    client->execute<std::string>(auth);
  }
  return client;
}

// Commands share a kept connection instead of one each; a kept one the
// server closed is replaced without the caller noticing.
TEST(GeneralFunctionsRedis, CommandsReuseTheirConnections) {
  auto redis = qv::testing::RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  TGeneralFunctions gf;
  const std::string host = redis->host + ":" + std::to_string(redis->port);
  const std::string key = qv::testing::UniqueName("qvpooled");
  gf.SetValuesToRedis(host, key, "first", redis->password, 0);
  const std::set<int> held = qv::testing::ConnectionsTo(getpid(), redis->port);
  EXPECT_EQ(held.size(), 1u) << "the command's connection is kept";
  for (int i = 0; i < 50; ++i) {
    gf.SetValuesToRedis(host, key, std::to_string(i), redis->password, 0);
    ASSERT_EQ(gf.GetValuesFromRedis(host, key, redis->password), std::to_string(i));
  }
  EXPECT_EQ(qv::testing::ConnectionsTo(getpid(), redis->port), held);

  // The server drops the kept connection (and only that one: other tests share the server).
  Poco::Redis::Array kill;
  kill << "CLIENT" << "KILL" << "ADDR" << "127.0.0.1:" + std::to_string(*held.begin());
  EXPECT_EQ(OwnClient(redis->host, redis->port, redis->password)->execute<Poco::Int64>(kill), 1);
  EXPECT_EQ(gf.GetValuesFromRedis(host, key, redis->password), "49");
  EXPECT_EQ(qv::testing::ConnectionsTo(getpid(), redis->port).size(), 1u);
}

// A server that stops answering holds a command no longer than the
// deadline: the command fails, its connection is dropped, and once the
// server answers again the next command gets its own answer, not the one
// the failed command waited for.
TEST(GeneralFunctionsRedis, AServerThatStopsAnsweringFailsTheCommandAtTheDeadline) {
  qv::testing::OwnRedis redis;
  QV_REQUIRE_SERVER(redis.Up(), "Redis (" + redis.Failure() + ")");
  TGeneralFunctions gf;
  const std::string host = "127.0.0.1:" + std::to_string(redis.Port());
  gf.SetValuesToRedis(host, "a", "first", "", 0);
  gf.SetValuesToRedis(host, "b", "second", "", 0);
  SetRedisDeadline(std::chrono::milliseconds(300));
  std::string got, set;
  {
    const qv::testing::OwnRedis::Paused paused(redis, std::chrono::seconds(10));
    got = qv::testing::FailureOf([&] { gf.GetValuesFromRedis(host, "a", ""); });
    set = qv::testing::FailureOf([&] { gf.SetValuesToRedis(host, "c", "third", "", 0); });
  }
  SetRedisDeadline(std::chrono::milliseconds(kDefaultRedisDeadlineMs));
  for (const std::string& failure : {got, set})
    EXPECT_EQ(failure, "Redis server " + host + " did not answer within 300 ms");
  EXPECT_EQ(gf.GetValuesFromRedis(host, "b", ""), "second");
}

// Once a server has let a command time out, commands that come while one
// waits for it are not sent: they miss at once, so a paused cache holds one
// call at a time. When it answers again, every command is sent as before.
TEST(GeneralFunctionsRedis, WhileOneCommandWaitsForASilentServerTheOthersMissAtOnce) {
  qv::testing::OwnRedis redis;
  QV_REQUIRE_SERVER(redis.Up(), "Redis (" + redis.Failure() + ")");
  TGeneralFunctions gf;
  const std::string host = "127.0.0.1:" + std::to_string(redis.Port());
  const std::string waited = "Redis server " + host + " did not answer within 2000 ms";
  const std::string skipped = "Redis server " + host + " is not answering; another command is waiting for it";
  gf.SetValuesToRedis(host, "a", "first", "", 0);
  SetRedisDeadline(std::chrono::milliseconds(2000));
  std::vector<std::string> failures(6);
  std::string first;
  {
    const qv::testing::OwnRedis::Paused paused(redis, std::chrono::seconds(20));
    first = qv::testing::FailureOf([&] { gf.GetValuesFromRedis(host, "a", ""); });
    std::vector<std::thread> callers;
    for (std::string& failure : failures)
      callers.emplace_back([&] { failure = qv::testing::FailureOf([&] { gf.GetValuesFromRedis(host, "a", ""); }); });
    for (std::thread& c : callers) c.join();
  }
  SetRedisDeadline(std::chrono::milliseconds(kDefaultRedisDeadlineMs));
  EXPECT_EQ(first, waited);
  // The six start together, well within the one that waits.
  EXPECT_EQ(std::count(failures.begin(), failures.end(), waited), 1);
  EXPECT_EQ(std::count(failures.begin(), failures.end(), skipped), 5);
  EXPECT_EQ(gf.GetValuesFromRedis(host, "a", ""), "first");
  gf.SetValuesToRedis(host, "a", "again", "", 0);
  EXPECT_EQ(gf.GetValuesFromRedis(host, "a", ""), "again");
}

TEST(GeneralFunctionsRedis, UnreachableServerRaises) {
  TGeneralFunctions gf;
  EXPECT_THROW(gf.GetValuesFromRedis("127.0.0.1:1", "k", ""), QvException);
  EXPECT_THROW(gf.SetValuesToRedis("127.0.0.1:1", "k", "v", "", 0), QvException);
}

}  // namespace
}  // namespace qv
