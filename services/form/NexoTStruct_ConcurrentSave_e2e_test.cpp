// SaveData under load through qvhost, on every test engine: 25 clients save
// new orders of fdord (a header with a generated number and an item grid) at
// once. Each save must be answered as committed, with a record id and an
// order number of its own, and every grid row must be in the database.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

class ConcurrentSaveE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreNumberedOrderForm();
  }
};

TEST_P(ConcurrentSaveE2E, TwentyFiveSimultaneousSavesEachGetTheirOwnIdNumberAndRows) {
  constexpr int kClients = 25;
  // Requests are made before the clients start. Each client has a session
  // of its own, as admin.
  std::vector<std::string> envelopes;
  for (int c = 0; c < kClients; ++c) {
    const std::string tag = "c" + std::to_string(c);
    AddAdminSession(tag);
    const std::string data =
        "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno></docno>"
        "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity><amount>" + std::to_string(100 + c) +
        "</amount><docdate>05/03/2024</docdate><status>Open</status><remarks>" + tag + "</remarks>"
        "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">" + tag + "-bolt</item><qty rowno=\"1\">2</qty>"
        "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">" + tag + "-nut</item><qty rowno=\"2\">5</qty>"
        "<qvp_recid2>0</qvp_recid2><item rowno=\"3\">" + tag + "-pin</item><qty rowno=\"3\">9</qty></data>";
    const std::string request = "<root sessionid=\"" + tag + "\" username=\"admin\" appsessionkey=\"" +
                                Key(tag, "admin") + "\" qvpapp=\"proj\">" + data + "</root>";
    envelopes.push_back(host::testing::SoapRequest("SaveData", {{"xml", request}, {"sxml", ""}}, kFormNamespace));
  }
  const std::vector<std::string> answers =
      host::testing::SoapPostAtOnce(host->Port(), "SaveData", envelopes, "/NexoTStruct", "NexoTStruct", kFormNamespace);

  std::set<std::string> ids;
  for (int c = 0; c < kClients; ++c) {
    const std::string body = Body(answers[c]);
    const std::string tag = "c" + std::to_string(c);
    ASSERT_NE(body.find("{\"save\": \"success\"}"), std::string::npos) << tag << ": " << body;
    const size_t at = body.find("recordid=");
    ASSERT_NE(at, std::string::npos) << body;
    const std::string id = body.substr(at + 9, body.find('"', at) - at - 9);
    ids.insert(id);
    // The answer names the record that holds this client's data and the
    // number stored with it.
    EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = " + id), tag) << body;
    const std::string docno = Value("select docno from fdhdr where fdhdrid = " + id);
    EXPECT_NE(body.find("(Order no-" + docno + ")"), std::string::npos) << docno << " / " << body;
    EXPECT_EQ(project->Rows("select item, fditemsrow from fditems where fdhdrid = " + id + " order by fditemsrow"),
              tag + "-bolt/1|" + tag + "-nut/2|" + tag + "-pin/3");
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
  const std::string mine = " from fdhdr where docno like 'ORD-%'";
  EXPECT_EQ(Value("select count(*)" + mine), std::to_string(kClients));
  EXPECT_EQ(Value("select count(distinct docno)" + mine), std::to_string(kClients));
  // The numbers are the first 25 of the sequence, none skipped or repeated.
  EXPECT_EQ(Value("select min(docno)" + mine), "ORD-0001");
  EXPECT_EQ(Value("select max(docno)" + mine), "ORD-0025");
  const std::string rows = " from fditems where fdhdrid in (select fdhdrid" + mine + ")";
  EXPECT_EQ(Value("select count(*)" + rows), std::to_string(3 * kClients));
  EXPECT_EQ(Value("select count(distinct fditemsid)" + rows), std::to_string(3 * kClients));
  EXPECT_EQ(std::stod(Value("select lastno from sequence where transtype = 'fdord'")), kClients + 1);
  EXPECT_EQ(Value("select count(*) from qverrorlog"), "0");
}

QV_ON_EVERY_ENGINE(ConcurrentSaveE2E);

}  // namespace
}  // namespace qv::testing
