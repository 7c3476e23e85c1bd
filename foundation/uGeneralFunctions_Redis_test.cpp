#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
#include "testsupport/RedisStandIn.h"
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
  for (const std::string& unlisted : {std::string("redis.elsewhere.test:6379"), redis->host + ":1", std::string()}) {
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

// What `command` raises ("" when nothing), as soon as the server answers
// again: a server that let a command time out is asked again only once it
// has answered a PING, which the commands that find it silent send on a
// thread of their own; "timed out" after 10 s of misses.
std::string WhenAnsweringAgain(const std::function<void()>& command, const std::string& skipped) {
  for (int i = 0; i < 200; ++i) {
    const std::string failure = qv::testing::FailureOf(command);
    if (failure != skipped) return failure;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "timed out";
}

// A server that stops answering holds a command no longer than the
// deadline: the command fails, its connection is dropped, the next command
// is not sent at all, and once the server answers again the next command
// gets its own answer, not the one the failed command waited for.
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
  EXPECT_EQ(got, "Redis server " + host + " did not answer within 300 ms");
  EXPECT_EQ(set, "Redis server " + host + " is not answering");
  std::string value;
  EXPECT_EQ(WhenAnsweringAgain([&] { value = gf.GetValuesFromRedis(host, "b", ""); }, set), "");
  SetRedisDeadline(std::chrono::milliseconds(kDefaultRedisDeadlineMs));
  EXPECT_EQ(value, "second");
}

// Once a server has let a command time out, the commands after it are not
// sent: they miss at once, however many come, so a paused cache holds one
// call, not one at a time. When it answers again, every command is sent as
// before.
TEST(GeneralFunctionsRedis, OnceACommandTimedOutTheOthersMissAtOnceUntilTheServerAnswers) {
  qv::testing::OwnRedis redis;
  QV_REQUIRE_SERVER(redis.Up(), "Redis (" + redis.Failure() + ")");
  TGeneralFunctions gf;
  const std::string host = "127.0.0.1:" + std::to_string(redis.Port());
  const std::string waited = "Redis server " + host + " did not answer within 2000 ms";
  const std::string skipped = "Redis server " + host + " is not answering";
  gf.SetValuesToRedis(host, "a", "first", "", 0);
  SetRedisDeadline(std::chrono::milliseconds(2000));
  std::vector<std::string> failures(6);
  std::string first;
  {
    const qv::testing::OwnRedis::Paused paused(redis, std::chrono::seconds(20));
    first = qv::testing::FailureOf([&] { gf.GetValuesFromRedis(host, "a", ""); });
    for (int round = 0; round < 2; ++round) {
      std::vector<std::thread> callers;
      for (std::string& failure : failures)
        callers.emplace_back([&] { failure = qv::testing::FailureOf([&] { gf.GetValuesFromRedis(host, "a", ""); }); });
      for (std::thread& c : callers) c.join();
      EXPECT_EQ(std::count(failures.begin(), failures.end(), skipped), 6) << "round " << round;
    }
  }
  EXPECT_EQ(first, waited);
  std::string value;
  EXPECT_EQ(WhenAnsweringAgain([&] { value = gf.GetValuesFromRedis(host, "a", ""); }, skipped), "");
  SetRedisDeadline(std::chrono::milliseconds(kDefaultRedisDeadlineMs));
  EXPECT_EQ(value, "first");
  gf.SetValuesToRedis(host, "a", "again", "", 0);
  EXPECT_EQ(gf.GetValuesFromRedis(host, "a", ""), "again");
}

// The deadline is the whole command's: a server that sends its answer a
// byte at a time, each byte well within the deadline, fails the command at
// the deadline, and the commands after it are not sent until it answers
// whole again.
TEST(GeneralFunctionsRedis, AnAnswerThatComesAByteAtATimeEndsAtTheDeadline) {
  qv::testing::RedisStandIn server(std::chrono::milliseconds(100));
  ASSERT_NE(server.Port(), 0);
  TGeneralFunctions gf;
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const std::string skipped = "Redis server " + host + " is not answering";
  SetRedisDeadline(std::chrono::milliseconds(300));
  std::string value;
  const std::string first = qv::testing::FailureOf([&] { value = gf.GetValuesFromRedis(host, "a", ""); });
  const std::string later = qv::testing::FailureOf([&] { gf.GetValuesFromRedis(host, "a", ""); });
  const std::string set = qv::testing::FailureOf([&] { gf.SetValuesToRedis(host, "a", "v", "", 0); });
  const size_t gets = server.Received("GET"), sets = server.Received("SET");
  server.AnswerAtOnce();
  const std::string again = WhenAnsweringAgain([&] { value = gf.GetValuesFromRedis(host, "a", ""); }, skipped);
  SetRedisDeadline(std::chrono::milliseconds(kDefaultRedisDeadlineMs));
  EXPECT_EQ(first, "Redis server " + host + " did not answer within 300 ms") << value;
  EXPECT_EQ(later, skipped);
  EXPECT_EQ(set, skipped);
  EXPECT_EQ(gets, 1u);
  EXPECT_EQ(sets, 0u);
  EXPECT_EQ(again, "");
  EXPECT_EQ(value, "");
  EXPECT_NO_THROW(gf.SetValuesToRedis(host, "a", "v", "", 0));
  EXPECT_GE(server.Received("PING"), 1u);
}

TEST(GeneralFunctionsRedis, UnreachableServerRaises) {
  TGeneralFunctions gf;
  EXPECT_THROW(gf.GetValuesFromRedis("127.0.0.1:1", "k", ""), QvException);
  EXPECT_THROW(gf.SetValuesToRedis("127.0.0.1:1", "k", "v", "", 0), QvException);
}

}  // namespace
}  // namespace qv
