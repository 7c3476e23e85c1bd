// The session cache is a helper the calls can do without, end to end through
// qvhost serving the form and action services, on every test engine: while
// its Redis does not answer, or answers a byte at a time, the calls read
// their sessions from the database, only the first of them after a wait,
// and once it answers again the calls use it again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uGeneralFunctions.h"
#include "services/action/RemoteActionFixture.h"
#include "session/uKeyIdentity.h"
#include "testsupport/OwnRedis.h"
#include "testsupport/RedisStandIn.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

class SessionCacheE2E : public RemoteActionE2E {
 protected:
  // One call as admin of session fs1: a DoFormLoad of A-1 (its docno) or the
  // action service's GetMETAdata (its answer).
  std::string Load() {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), "DoFormLoad",
        host::testing::SoapRequest("DoFormLoad",
                                   {{"xml", Request("transid=\"fdord\" recordid=\"\"", "<docno>A-1</docno>")}, {"sxml", ""}},
                                   kFormNamespace),
        "/NexoTStruct", "NexoTStruct", kFormNamespace);
    return FieldValue(host::testing::SoapResult(a.body), "docno");
  }
  std::string MetaData() { return Body(Call("GetMETAdata", {{"S", Request("")}})); }
};

TEST_P(SessionCacheE2E, APausedCacheStallsNoCall) {
  OwnRedis redis;
  QV_REQUIRE_SERVER(redis.Up(), "Redis (" + redis.Failure() + ")");
  std::ofstream(folder + "/redisconns.xml") << "<root><cache><host>127.0.0.1</host><port>" << redis.Port()
                                             << "</port></cache></root>";
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><sessioncache>cache</sessioncache></root>";
  const std::string metaData = MetaData();
  ASSERT_NE(metaData.find("MetaData fetched successfully."), std::string::npos) << metaData.substr(0, 300);
  ASSERT_EQ(Load(), "A-1");
  const std::string address = "127.0.0.1:" + std::to_string(redis.Port());
  const std::string key = SessionCacheKey(KeyProjectOf(project->Entry()->document_element()), "fs1", "admin");
  TGeneralFunctions gf;
  ASSERT_NE(gf.GetValuesFromRedis(address, key, ""), "") << "the session was cached";

  // 25 clients, each making two rounds of calls of both services; the
  // longest round of each client.
  struct Outcome {
    std::string load, metaData;
    std::chrono::milliseconds longest{0};
  };
  const auto clientsCalling = [&] {
    std::vector<Outcome> outcomes(25);
    std::vector<std::thread> clients;
    for (Outcome& o : outcomes) {
      clients.emplace_back([&, &o = o] {
        for (int call = 0; call < 2; ++call) {
          const auto start = std::chrono::steady_clock::now();
          o.load = Load();
          o.metaData = MetaData();
          o.longest = std::max(o.longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start));
        }
      });
    }
    for (std::thread& c : clients) c.join();
    return outcomes;
  };
  // The same calls with the cache answering: how long they take on this
  // machine now (GetMETAdata reads the catalogue, which a database server
  // busy with other work answers slowly).
  std::chrono::milliseconds usual{0};
  for (const Outcome& o : clientsCalling()) usual = std::max(usual, o.longest);

  // Paused until the calls end, for up to 20 s: a call that waited for the
  // cache would take about that long; one that did not takes about as long
  // as usual, a read of the session row and a deadline or two more, each of
  // them slower on a busy machine.
  std::optional<OwnRedis::Paused> paused(std::in_place, redis, 20s);
  const std::vector<Outcome> outcomes = clientsCalling();
  paused.reset();
  const std::chrono::milliseconds bound = std::min<std::chrono::milliseconds>(2 * usual + 3s, 15s);
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.load, "A-1");
    EXPECT_NE(o.metaData.find("MetaData fetched successfully."), std::string::npos) << o.metaData.substr(0, 300);
    EXPECT_LT(o.longest, bound) << "usually " << usual.count() << " ms";
  }
  // The cache serves again, on new connections, once it has answered the
  // host's PING, which a call that finds it silent sends on a thread of its own.
  gf.SetValuesToRedis(address, key, "", "", 0);
  bool cachedAgain = false;
  for (int i = 0; i < 100 && !cachedAgain; ++i) {
    EXPECT_EQ(Load(), "A-1");
    cachedAgain = gf.GetValuesFromRedis(address, key, "") != "";
    if (!cachedAgain) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(cachedAgain) << "the session was not cached again";
}

// A cache that answers a byte at a time, each byte well within the
// deadline, costs the first call one deadline: the calls after it send it
// nothing, neither the read nor the write of the session after the miss.
TEST_P(SessionCacheE2E, ACacheThatAnswersAByteAtATimeHoldsOnlyTheFirstCommand) {
  RedisStandIn redis(400ms);
  ASSERT_NE(redis.Port(), 0);
  std::ofstream(folder + "/redisconns.xml") << "<root><cache><host>127.0.0.1</host><port>" << redis.Port()
                                             << "</port></cache></root>";
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><sessioncache>cache</sessioncache></root>";
  for (int call = 0; call < 3; ++call) EXPECT_EQ(Load(), "A-1") << call;
  EXPECT_NE(MetaData().find("MetaData fetched successfully."), std::string::npos);
  EXPECT_EQ(redis.Received("GET"), 1u);
  EXPECT_EQ(redis.Received("SET"), 0u);
}

QV_ON_EVERY_ENGINE(SessionCacheE2E);

}  // namespace
}  // namespace qv::testing
