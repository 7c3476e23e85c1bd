// The long-call notification on a worker of the test's own process, with the
// project open and the Redis of the test servers named in redisconns.xml.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "services/action/ActionProjectTest.h"
#include "services/action/uNexoActionObj.h"
#include "session/uNexoCommonObj.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

// Runs NotifyLongCall on a hand-built worker, one pass per table row, and checks three results:
// the session key flag, the value stored in Redis and the traced lines. SetUp writes the
// redisconns.xml entry that lets the server be used, so it must finish before a worker pushes an
// answer. The rows vary the timeout, the elapsed time and the server named.
class NexoActionNotify : public ActionProjectTest {
 protected:
  void SetUp() override {
    ActionProjectTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it is
    // tested here before its folder is used.
    if (IsSkipped() || HasFatalFailure()) return;
    redis = RedisServer();
    QV_REQUIRE_SERVER(redis, "Redis");
    SetServicesFolder(folder);
    // The temporary stream closes at the end of this statement, so the entry is on disk before the
    // test body runs.
    std::ofstream(folder + "/redisconns.xml") << "<redisconns><notify><host>" << redis->host << "</host><port>"
                                              << redis->port << "</port><pwd>" << redis->password
                                              << "</pwd></notify></redisconns>";
  }
  std::optional<ServerAddress> redis;
};

TEST_P(NexoActionNotify, ACallOverItsTimeLimitLeavesItsAnswerInTheServersRedisAndTakesNoKey) {
  const std::string port = std::to_string(redis->port);
  const std::string named = "redisserver=\"" + redis->host + "\" redisportno=\"" + port + "\" redispwd=\"wrongpw\"";
  struct Case {
    std::string attributes;
    int elapsedMs;
    // late expects the key flag cleared; pushed expects the answer in Redis. A refused server
    // gives late without pushed, because the flag is cleared before the push is tried.
    bool late, pushed;
  };
  const Case cases[] = {
      // The request's password is not the server's: the entry's is used.
      {"timeout=\"1\" " + named, 1500, true, true},
      {"timeout=\"10\" " + named, 1500, false, false},
      {"timeout=\"1\" " + named, 900, false, false},
      {"timeout=\"0\" " + named, 99000, false, false},
      {"timeout=\"1.5\" " + named, 99000, false, false},
      {"timeout=\"soon\" " + named, 99000, false, false},
      {named, 99000, false, false},
      // A server the request names that redisconns.xml does not hold is
      // never used.
      {"timeout=\"1\" redisserver=\"" + redis->host + "\" redisportno=\"1\"", 1500, true, false},
      {"timeout=\"1\" redisserver=\"localhost.example\" redisportno=\"" + port + "\"", 1500, true, false},
  };
  for (const Case& c : cases) {
    TNexoActionObj w;
    w.XMLDoc = TNexoActionObj::ParseXML(Request(c.attributes));
    w.OpenProject("proj");
    w.dbm->gf.SessionId = "fs1";
    w.NexoCommonObj->ValidateSession();
    std::vector<std::string> lines;
    w.dbm->gf.DoDebug.Msg = [&lines](const std::string& line) { lines.push_back(line); };
    const std::string answer = "{\"msg\":\"" + UniqueName("done") + "\"}";
    const std::string head = w.dbm->Connection->ProjectName + "-admin-notify-";
    const TDateTime before = Now();
    // Backdating the start replaces waiting: 1500 ms counts as 1.5 s, over a limit of 1. It is set
    // last because real time still adds up, and the 900 ms row has only 100 ms to spare.
    w.startTime = std::chrono::steady_clock::now() - std::chrono::milliseconds(c.elapsedMs);
    w.NotifyLongCall(answer);
    const TDateTime after = Now();
    EXPECT_EQ(w.GenerateSessionAppKey, !c.late) << c.attributes;
    std::string stored;
    // The key holds whole seconds, so a call that crosses a tick may be stored under either
    // reading.
    for (TDateTime at : {before, after}) {
      const std::string found =
          w.dbm->gf.GetValuesFromRedis(redis->host + ":" + port, head + FormatDateTime("ddmmyyyyhhnnss", at),
                                       redis->password);
      // Rows run within one second share a key; the unique answer keeps an earlier row's value
      // from counting.
      if (found == answer) stored = found;
    }
    EXPECT_EQ(stored, c.pushed ? answer : "") << c.attributes;
    for (const std::string& line : lines) EXPECT_EQ(line.find("wrongpw"), std::string::npos) << line;
    if (c.late && !c.pushed) {
      ASSERT_FALSE(lines.empty()) << c.attributes;
      // The status is the last line the push traces, whether it succeeded or threw.
      EXPECT_TRUE(lines.back().starts_with("Redis connection : Redis server ")) << lines.back();
      EXPECT_NE(lines.back().find("is not a server of redisconns.xml"), std::string::npos) << lines.back();
    }
    if (c.pushed) {
      EXPECT_EQ(lines.back(), "Redis connection : Connection successful.");
    }
    w.CloseAndGetTimeTaken();
  }
}

QV_ON_EVERY_ENGINE(NexoActionNotify);

}  // namespace
}  // namespace qv::testing
