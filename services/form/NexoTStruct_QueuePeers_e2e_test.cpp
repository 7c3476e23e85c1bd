// The queue messages of saves, end to end through qvhost on every test
// engine, against a queue peer of the test's own: a post waits as long as
// the project's outside calls do, every post of one message carries one id
// beside its unchanged body, and with two hosts on one project a kept
// message is posted by one host at a time, a claim of a host that died
// taken over once it has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "services/form/FormHostTest.h"
#include "services/form/FormNotifyFixture.h"
#include "testsupport/QueueRecorder.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kIdHeader[] = "X-Message-Id";

class QueuePeersE2E : public FormHostTest {
 protected:
  // The order form with its notification to the queue at `url`, whose posts
  // wait `timeoutMs` (the project's Qvp_RequestTimeOut).
  void NotifyingForm(const std::string& url, int timeoutMs) {
    if (!notifying_) {
      NotifyingOrderForm(
          url, [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
          [&](const std::string& sql) { Exec(sql); });
      notifying_ = true;
    }
    StoreAppVars("<QvRMQAPIURL value=\"" + url + "\"/><Qvp_RequestTimeOut value=\"" + std::to_string(timeoutMs) +
                 "\"/>");
  }
  // Saves a new order `docno` on the host at `port`; its answer.
  std::string SaveOrder(int port, const std::string& docno) {
    const std::string data = "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno>" + docno +
                             "</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
                             "<amount>10</amount><docdate>05/03/2024</docdate><status>Open</status>"
                             "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty></data>";
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        port, "SaveData",
        host::testing::SoapRequest("SaveData", {{"xml", Request("", data)}, {"sxml", ""}}, kFormNamespace),
        "/NexoTStruct", "NexoTStruct", kFormNamespace);
    return host::testing::SoapResult(a.body);
  }
  // The status of every queue row, in the order kept ("a|b").
  std::string States() {
    return project->Rows("select status from QvAPIJobDetails where servicename = 'PushToRMQ' order by starttime, jobid");
  }
  // Waits up to `most` for every queue row to be `status`.
  bool AllBecome(const std::string& status, size_t rows, std::chrono::seconds most) {
    std::string all;
    for (size_t i = 0; i < rows; ++i) all += (i ? "|" : "") + status;
    for (auto until = std::chrono::steady_clock::now() + most; std::chrono::steady_clock::now() < until;) {
      if (States() == all) return true;
      std::this_thread::sleep_for(200ms);
    }
    return States() == all;
  }

 private:
  bool notifying_ = false;
};

// A peer that answers late, or fails a post, gets each post of a message
// with the message's one id and its body unchanged; a peer that answers
// within the project's time-out gets the message once.
TEST_P(QueuePeersE2E, APostWaitsTheProjectsTimeOutAndEveryPostOfAMessageCarriesItsId) {
  struct Case {
    const char* what;
    int timeoutMs;                    // the project's
    std::chrono::milliseconds delay;  // before the peer answers
    int firstStatus;                  // of the peer's first answer (0: 200)
    size_t posts;                     // that reach the peer within the wait
    std::string status;               // of the row at the end
  } const cases[] = {
      {"an answer after 6 s, within a time-out of 10 s", 10000, 6000ms, 0, 1, "Success"},
      {"a failed first post", 10000, 0ms, 500, 2, "Success"},
      {"an answer after 2 s, past a time-out of 500 ms", 500, 2000ms, 0, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("delete from QvAPIJobDetails");
    QueueRecorder peer;
    if (c.firstStatus) peer.AnswerWith(c.firstStatus, "not now");
    peer.OnArrival([&](const std::string&) {
      peer.AnswerWith(0, "{\"status\":\"queued\"}");
      std::this_thread::sleep_for(c.delay);
    });
    NotifyingForm(peer.Url(), c.timeoutMs);
    const std::string saved = Body(SaveOrder(host->Port(), "Q-1"));
    ASSERT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
    // Long enough for a post after a retry's wait.
    const auto posts = peer.PostsWhen(c.posts + 1, 12s);
    EXPECT_GE(posts.size(), c.posts);
    if (c.posts == 1) {
      EXPECT_EQ(posts.size(), 1u) << "the message came again";
    }
    const std::vector<std::string> ids = peer.HeaderOfEach(kIdHeader);
    ASSERT_FALSE(ids.empty());
    EXPECT_FALSE(ids[0].empty());
    for (size_t i = 1; i < posts.size(); ++i) {
      EXPECT_EQ(ids[i], ids[0]) << "post " << i;
      EXPECT_EQ(posts[i].second, posts[0].second) << "post " << i;
    }
    if (!c.status.empty()) {
      EXPECT_TRUE(AllBecome(c.status, 1, 10s)) << States();
    }
  }
}

// Two hosts on one project, the peer refusing for a while: a message kept
// for a retry on one host and read by the other at its first message is
// posted by one of them once the peer takes it, never by both.
TEST_P(QueuePeersE2E, WithTwoHostsEachKeptMessageIsDeliveredOnce) {
  QueueRecorder peer;
  peer.AnswerWith(503, "closed");
  NotifyingForm(peer.Url(), 1000);
  const std::unique_ptr<host::testing::HostProcess> second = StartServiceHost(QV_NEXOTSTRUCT_PATH, folder);
  ASSERT_NE(second->Port(), 0);
  ASSERT_NE(Body(SaveOrder(host->Port(), "TW9-1")).find("{\"save\": \"success\"}"), std::string::npos);
  // The first host has tried it and keeps it for a retry.
  ASSERT_FALSE(peer.PostsWhen(1, 10s).empty());
  ASSERT_NE(Body(SaveOrder(second->Port(), "TW9-2")).find("{\"save\": \"success\"}"), std::string::npos);
  peer.PostsWhen(3, 10s);  // the second host has tried both
  const size_t refused = peer.Posts().size();
  peer.AnswerWith(0, "{\"status\":\"queued\"}");
  ASSERT_TRUE(AllBecome("Success", 2, 30s)) << States();
  // Each host's retry comes due within this: a second delivery would be here.
  peer.PostsWhen(refused + 3, 10s);
  const std::vector<std::string> ids = peer.HeaderOfEach(kIdHeader);
  const std::vector<int> statuses = peer.StatusOfEach();
  std::map<std::string, int> delivered;
  for (size_t i = 0; i < ids.size(); ++i)
    if (statuses[i] == 200) ++delivered[ids[i]];
  EXPECT_EQ(delivered.size(), 2u);
  for (const auto& [id, times] : delivered) EXPECT_EQ(times, 1) << id;
}

// A host that dies while it posts leaves its claim: another host does not
// post the message while the claim holds, and takes it over once it has
// ended; the message keeps its id.
TEST_P(QueuePeersE2E, AClaimOfAHostThatDiedIsTakenOverWhenItEnds) {
  QueueRecorder peer;
  peer.Hold(true);
  NotifyingForm(peer.Url(), 1000);
  ASSERT_NE(Body(SaveOrder(host->Port(), "TK-1")).find("{\"save\": \"success\"}"), std::string::npos);
  for (int i = 0; i < 100 && peer.HeldRequests() == 0; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(peer.HeldRequests(), 1);
  host->Signal(SIGKILL);
  host->WaitExit(10s);
  peer.Hold(false);
  EXPECT_EQ(States(), "Sending 0");
  const std::string kept = project->Rows("select header from QvAPIJobDetails where servicename = 'PushToRMQ'");
  const auto started = std::chrono::steady_clock::now();
  const std::unique_ptr<host::testing::HostProcess> second = StartServiceHost(QV_NEXOTSTRUCT_PATH, folder);
  ASSERT_NE(second->Port(), 0);
  ASSERT_NE(Body(SaveOrder(second->Port(), "TK-2")).find("{\"save\": \"success\"}"), std::string::npos);
  ASSERT_TRUE(AllBecome("Success", 2, 40s)) << States();
  // The dead host's claim lasted 10 s from its post: not taken over before it ended.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
  const std::vector<std::string> ids = peer.HeaderOfEach(kIdHeader);
  ASSERT_EQ(ids.size(), 2u);
  const size_t at = kept.find(std::string(kIdHeader) + "=");
  ASSERT_NE(at, std::string::npos) << kept;
  const std::string id = kept.substr(at + std::string(kIdHeader).size() + 1);
  EXPECT_TRUE(ids[0] == id || ids[1] == id) << kept << " " << ids[0] << " " << ids[1];
}

QV_ON_EVERY_ENGINE(QueuePeersE2E);

}  // namespace
}  // namespace qv::testing
