#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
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
  ASSERT_TRUE(WriteFileAtomically(
      JoinPath(gf.exepath, "redisconns.xml"),
      "<redisconns><Cache><host>" + redis->host + "</host><port>" + std::to_string(redis->port) +
          "</port><pwd>" + redis->password + "</pwd></Cache></redisconns>"));
  const std::string key = qv::testing::UniqueName("qvconn");
  gf.SetValuesToRedisConn("cache", key, "via file");
  EXPECT_EQ(gf.GetValuesFromRedisConn("Cache", key), "via file");
  EXPECT_THROW(gf.GetValuesFromRedisConn("nosuch", key), QvException);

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
  fs::remove_all(dir);
}

TEST(GeneralFunctionsRedis, UnreachableServerRaises) {
  TGeneralFunctions gf;
  EXPECT_THROW(gf.GetValuesFromRedis("127.0.0.1:1", "k", ""), QvException);
  EXPECT_THROW(gf.SetValuesToRedis("127.0.0.1:1", "k", "v", "", 0), QvException);
}

}  // namespace
}  // namespace qv
