// RemoteDoAction under load through qvhost, on every test engine: 25
// clients run the order form's save action at once; every save must be
// committed and answered as such, each with a record of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

using ConcurrentRemoteE2E = RemoteActionE2E;

TEST_P(ConcurrentRemoteE2E, TwentyFiveSimultaneousSaveActionsAllCommitWithRecordsOfTheirOwn) {
  constexpr int kClients = 25;
  std::vector<std::string> envelopes;
  for (int c = 0; c < kClients; ++c) {
    const std::string tag = "c" + std::to_string(c);
    AddAdminSession(tag);
    const std::string request = "<root sessionid=\"" + tag + "\" username=\"admin\" appsessionkey=\"" +
                                Key(tag, "admin") + "\" qvpapp=\"proj\" " + FormAction("saveorder") + ">" +
                                OrderRow("K-" + tag, tag) + "</root>";
    envelopes.push_back(
        host::testing::SoapRequest("RemoteDoAction", {{"S", request}, {"sxml", ""}}, kActionNamespace));
  }
  const std::vector<std::string> answers = host::testing::SoapPostAtOnce(host->Port(), "RemoteDoAction", envelopes,
                                                                         "/NexoAction", "NexoAction", kActionNamespace);

  std::set<std::string> ids;
  for (int c = 0; c < kClients; ++c) {
    const std::string tag = "c" + std::to_string(c);
    const std::string body = Body(answers[c]);
    ASSERT_TRUE(body.ends_with("{\"result\":[{\"save\": \"success\"}]}")) << tag << ": " << body;
    const size_t at = body.find("recordid=");
    ASSERT_NE(at, std::string::npos) << body;
    const std::string id = body.substr(at + 9, body.find('"', at) - at - 9);
    ids.insert(id);
    // The answer names the record that holds this client's values.
    EXPECT_EQ(project->Rows("select docno, remarks from fdhdr where fdhdrid = " + id), "K-" + tag + "/" + tag);
    EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = " + id), "2");
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(Value("select count(*) from fdhdr where docno like 'K-%'"), std::to_string(kClients));
}

QV_ON_EVERY_ENGINE(ConcurrentRemoteE2E);

}  // namespace
}  // namespace qv::testing
