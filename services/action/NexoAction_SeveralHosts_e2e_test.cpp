// Two qvhost processes over one database and one services folder, calls
// alternating between them as a round-robin balancer sends them, on every
// test engine: a form loaded on one and saved on the other with the key the
// first answered, a RemoteDoAction on the second after a load on the first,
// and 20 saves at once split over both, each with its own record id and
// number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "services/action/RemoteActionFixture.h"
#include "session/uKeyIdentity.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

class SeveralHostsE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A host of its own, started as the first was: same folder, same database.
    second = StartHost();
    ASSERT_NE(second->Port(), 0);
  }
  void TearDown() override {
    second.reset();
    RemoteActionE2E::TearDown();
  }
  // A form-service call on the host at `port`.
  static std::string FormCall(int port, const std::string& operation,
                              const std::vector<std::pair<std::string, std::string>>& params) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        port, operation, host::testing::SoapRequest(operation, params, kFormNamespace), "/NexoTStruct", "NexoTStruct",
        kFormNamespace);
    return host::testing::SoapResult(a.body);
  }
  // An action-service call on the host at `port`.
  static std::string ActionCall(int port, const std::string& operation,
                                const std::vector<std::pair<std::string, std::string>>& params) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        port, operation, host::testing::SoapRequest(operation, params, kActionNamespace), "/NexoAction", "NexoAction",
        kActionNamespace);
    return host::testing::SoapResult(a.body);
  }
  // The next key an answer hands the client; "" when it has none.
  static std::string AnsweredKey(const std::string& answer) {
    const std::string mark = "{\"appsessionkey\":[{\"value\":\"";
    if (!answer.starts_with(mark)) return {};
    return answer.substr(mark.size(), answer.find('"', mark.size()) - mark.size());
  }
  // A request of session fs1 (admin) carrying `key`.
  static std::string WithKey(const std::string& key, const std::string& attributes, const std::string& children) {
    return "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key + "\" qvpapp=\"proj\" " + attributes +
           ">" + children + "</root>";
  }
  // A new order of fdord as SaveData takes it.
  static std::string OrderData(const std::string& docno, const std::string& remarks) {
    return "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno>" + docno +
           "</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity><amount>100</amount>"
           "<docdate>05/03/2024</docdate><status>Open</status><remarks>" + remarks +
           "</remarks><qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty></data>";
  }
  int First() const { return host->Port(); }
  int Second() const { return second->Port(); }

  std::unique_ptr<host::testing::HostProcess> second;
};

TEST_P(SeveralHostsE2E, AKeyOneHostAnsweredIsTakenByTheOther) {
  // Loaded on the first host; the save on the second presents the key the
  // load answered, and the save's own next key goes back to the first.
  const std::string opened =
      FormCall(First(), "DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\" act=\"open\"")}, {"sxml", ""}});
  const std::string loadKey = AnsweredKey(opened);
  ASSERT_FALSE(loadKey.empty()) << opened;
  const std::string saved = FormCall(Second(), "SaveData",
                                     {{"xml", WithKey(loadKey, "", OrderData("H-1", "from two hosts"))}, {"sxml", ""}});
  EXPECT_NE(Body(saved).find("{\"save\": \"success\"}"), std::string::npos) << saved;
  EXPECT_EQ(Value("select remarks from fdhdr where docno = 'H-1'"), "from two hosts");
  const std::string saveKey = AnsweredKey(saved);
  ASSERT_FALSE(saveKey.empty()) << saved;

  // A RemoteDoAction on the second host after a load on the first, with the
  // key the load answered.
  const std::string loaded = FormCall(
      First(), "DoFormLoad", {{"xml", WithKey(saveKey, "transid=\"fdord\" recordid=\"\"", "<docno>H-1</docno>")}, {"sxml", ""}});
  EXPECT_EQ(FieldValue(loaded, "remarks"), "from two hosts") << loaded;
  const std::string actionKey = AnsweredKey(loaded);
  ASSERT_FALSE(actionKey.empty()) << loaded;
  const std::string acted =
      ActionCall(Second(), "RemoteDoAction", {{"S", WithKey(actionKey, FormAction("saveorder"), OrderRow("H-2"))}, {"sxml", ""}});
  EXPECT_NE(Body(acted).find("{\"save\": \"success\"}"), std::string::npos) << acted;
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'H-2'"), "1");
  // The action's next key is good on the first host again.
  const std::string back = AnsweredKey(acted);
  ASSERT_FALSE(back.empty()) << acted;
  EXPECT_EQ(FieldValue(FormCall(First(), "DoFormLoad",
                                {{"xml", WithKey(back, "transid=\"fdord\" recordid=\"\"", "<docno>H-2</docno>")}, {"sxml", ""}}),
                       "docno"),
            "H-2");
}

TEST_P(SeveralHostsE2E, SavesAtOnceOverBothHostsGetIdsAndNumbersOfTheirOwn) {
  StoreNumberedOrderForm();
  constexpr int kClients = 20;
  std::vector<std::string> firstEnvelopes, secondEnvelopes;
  for (int c = 0; c < kClients; ++c) {
    const std::string tag = "h" + std::to_string(c);
    AddAdminSession(tag);
    const std::string request = "<root sessionid=\"" + tag + "\" username=\"admin\" appsessionkey=\"" +
                                Key(tag, "admin") + "\" qvpapp=\"proj\">" + OrderData("", tag) + "</root>";
    (c % 2 ? secondEnvelopes : firstEnvelopes)
        .push_back(host::testing::SoapRequest("SaveData", {{"xml", request}, {"sxml", ""}}, kFormNamespace));
  }
  auto atOnce = [](int port, const std::vector<std::string>& envelopes) {
    return std::async(std::launch::async, [port, &envelopes] {
      return host::testing::SoapPostAtOnce(port, "SaveData", envelopes, "/NexoTStruct", "NexoTStruct", kFormNamespace);
    });
  };
  auto onFirst = atOnce(First(), firstEnvelopes);
  auto onSecond = atOnce(Second(), secondEnvelopes);
  std::vector<std::string> answers = onFirst.get();
  for (std::string& a : onSecond.get()) answers.push_back(std::move(a));

  std::set<std::string> ids;
  for (const std::string& answer : answers) {
    const std::string body = Body(answer);
    ASSERT_NE(body.find("{\"save\": \"success\"}"), std::string::npos) << body;
    const size_t at = body.find("recordid=");
    ASSERT_NE(at, std::string::npos) << body;
    ids.insert(body.substr(at + 9, body.find('"', at) - at - 9));
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
  const std::string mine = " from fdhdr where docno like 'ORD-%'";
  EXPECT_EQ(Value("select count(*)" + mine), std::to_string(kClients));
  EXPECT_EQ(Value("select count(distinct docno)" + mine), std::to_string(kClients));
  EXPECT_EQ(Value("select count(distinct fdhdrid)" + mine), std::to_string(kClients));
  EXPECT_EQ(Value("select min(docno)" + mine), "ORD-0001");
  EXPECT_EQ(Value("select max(docno)" + mine), "ORD-0020");
}

// What the hosts keep of the settings files is read again when a file
// changes: a connection entry changed under both hosts is used by both at
// their next call, and so is its repair.
TEST_P(SeveralHostsE2E, AChangedConnectionsFileIsUsedByBothHostsAtOnce) {
  const auto load = [&](int port) {
    return FormCall(port, "DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\"", "<docno>A-1</docno>")}, {"sxml", ""}});
  };
  for (int port : {First(), Second()}) ASSERT_EQ(FieldValue(load(port), "docno"), "A-1");
  const std::string apps = folder + "/qvapps.xml";
  ASSERT_TRUE(WriteFileAtomically(apps, "<connections>" + project->EntryXml("proj", "not the password") + "</connections>"));
  for (int port : {First(), Second()})
    EXPECT_NE(load(port).find("Error in getting connection"), std::string::npos) << port;
  ASSERT_TRUE(WriteFileAtomically(apps, "<connections>" + project->EntryXml("proj") + "</connections>"));
  for (int port : {First(), Second()}) EXPECT_EQ(FieldValue(load(port), "docno"), "A-1") << port;
}

// With the session cache, each host keeps its Redis connection between
// calls instead of opening one for each; redisconns.xml changed under both
// hosts is used by both at their next call.
TEST_P(SeveralHostsE2E, EachHostKeepsItsSessionCacheConnection) {
  const auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  const auto cacheAt = [&](int port) {
    ASSERT_TRUE(WriteFileAtomically(folder + "/redisconns.xml",
                                    "<root><cache><host>" + redis->host + "</host><port>" + std::to_string(port) +
                                        "</port><pwd>" + redis->password + "</pwd></cache></root>"));
  };
  cacheAt(redis->port);
  ASSERT_TRUE(WriteFileAtomically(folder + "/qvprops.xml", "<root><sessionkeysecret>" + kKeySecret +
                                                               "</sessionkeysecret><sessioncache>cache</sessioncache></root>"));
  const auto load = [&](int port) {
    return FieldValue(FormCall(port, "DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\"", "<docno>A-1</docno>")},
                                                     {"sxml", ""}}),
                      "docno");
  };
  TGeneralFunctions gf;
  const std::string address = redis->host + ":" + std::to_string(redis->port);
  pugi::xml_document apps;
  ASSERT_TRUE(apps.load_file((folder + "/qvapps.xml").c_str()));
  const std::string key = SessionCacheKey(KeyProjectOf(apps.document_element().child("proj")), "fs1", "admin");
  gf.SetValuesToRedis(address, key, "", redis->password, 0);
  for (int port : {First(), Second()}) ASSERT_EQ(load(port), "A-1");
  EXPECT_NE(gf.GetValuesFromRedis(address, key, redis->password), "");
  // A host's connections to Redis, less this test's own, which the hosts it
  // started hold too (a child inherits its parent's sockets).
  const auto held = [&](pid_t pid) {
    std::set<int> ports = ConnectionsTo(pid, redis->port);
    for (int own : ConnectionsTo(getpid(), redis->port)) ports.erase(own);
    return ports;
  };
  const std::set<int> first = held(host->Pid()), second = held(this->second->Pid());
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second.size(), 1u);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(load(i % 2 ? Second() : First()), "A-1");
  EXPECT_EQ(held(host->Pid()), first);
  EXPECT_EQ(held(this->second->Pid()), second);

  // A cache the file no longer names is not used; the calls go on.
  cacheAt(1);
  gf.SetValuesToRedis(address, key, "", redis->password, 0);
  for (int port : {First(), Second()}) EXPECT_EQ(load(port), "A-1");
  EXPECT_EQ(gf.GetValuesFromRedis(address, key, redis->password), "");
  cacheAt(redis->port);
  EXPECT_EQ(load(Second()), "A-1");
  EXPECT_NE(gf.GetValuesFromRedis(address, key, redis->password), "");
}

// Neither host serves a form definition it kept from an earlier call once
// the stored one changed (another host's publish): the rule the new one adds
// holds on both at their next call, and its removal too.
TEST_P(SeveralHostsE2E, AChangedDefinitionIsServedNewByBothHosts) {
  int order = 0;
  const auto save = [&](int port) {
    return Body(ActionCall(port, "RemoteDoAction",
                           {{"S", Request(FormAction("saveorder"), OrderRow("D-" + std::to_string(++order), ""))},
                            {"sxml", ""}}));
  };
  // The form service's own save reads the definition itself (the action
  // hands over the one it read): both keep their hosts' builds.
  const auto saveData = [&](int port) {
    return Body(FormCall(port, "SaveData",
                         {{"xml", Request("", OrderData("E-" + std::to_string(++order), ""))}, {"sxml", ""}}));
  };
  const std::string success = "{\"save\": \"success\"}";
  const std::string refused = "Remarks* cannot be left empty.";
  for (int round = 0; round < 2; ++round)
    for (int port : {First(), Second()}) {
      ASSERT_NE(save(port).find(success), std::string::npos) << port;
      ASSERT_NE(saveData(port).find(success), std::string::npos) << port;
    }
  StoreOrderForm("", true);
  for (int port : {First(), Second()})
    for (const std::string& answer : {save(port), saveData(port)}) {
      EXPECT_NE(answer.find(refused), std::string::npos) << port << ": " << answer;
      EXPECT_EQ(answer.find(success), std::string::npos) << port << ": " << answer;
    }
  StoreOrderForm();
  for (int port : {First(), Second()}) {
    EXPECT_NE(save(port).find(success), std::string::npos) << port;
    EXPECT_NE(saveData(port).find(success), std::string::npos) << port;
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where docno like 'D-%'"), "6");
  EXPECT_EQ(Value("select count(*) from fdhdr where docno like 'E-%'"), "6");
}

// What a call learns of the schema it learns anew, in its own statements:
// an attachment table made after both hosts loaded a form that had none
// answers its attachment at each host's next load, and a column added under
// both hosts after their saves is one their next saves fill (a new row's
// number columns start at 0).
TEST_P(SeveralHostsE2E, AnAttachmentTableMadeIsReadByBothHostsAtTheirNextLoad) {
  const auto load = [&](int port) {
    return FormCall(port, "DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>")},
                                          {"sxml", ""}});
  };
  for (int round = 0; round < 2; ++round)
    for (int port : {First(), Second()}) {
      const std::string answer = load(port);
      ASSERT_EQ(FieldValue(answer, "docno"), "A-1") << answer;
      EXPECT_EQ(answer.find("\"attachment\""), std::string::npos) << answer;
    }
  Exec("create table fsordattach (recordid varchar(30), recid varchar(100), filename varchar(100), blobno numeric(3))");
  Exec("insert into fsordattach values ('101', '101$made.pdf', 'made.pdf', 1)");
  for (int port : {First(), Second()}) {
    const std::string answer = load(port);
    EXPECT_NE(answer.find("{\"attachment\":[{\"att\":\"made.pdf\"}]}"), std::string::npos) << port << ": " << answer;
  }
}

TEST_P(SeveralHostsE2E, AColumnAddedIsFilledByBothHostsAtTheirNextSave) {
  const auto save = [&](int port, const std::string& docno) {
    const std::string answer = FormCall(port, "SaveData", {{"xml", Request("", OrderData(docno, "column"))}, {"sxml", ""}});
    EXPECT_NE(Body(answer).find("{\"save\": \"success\"}"), std::string::npos) << answer;
  };
  for (int round = 0; round < 2; ++round)
    for (int port : {First(), Second()}) save(port, "C-" + std::to_string(port) + "-" + std::to_string(round));
  Exec("alter table fdhdr add qvcount numeric(5)");
  save(First(), "C-first");
  save(Second(), "C-second");
  EXPECT_EQ(project->Rows("select docno, qvcount from fdhdr where docno in ('C-first', 'C-second') order by docno"),
            "C-first/0|C-second/0");
}

// Each call reads the application properties anew in its first statement
// (a process keeps only their parsed form, by their text): decimals the
// properties set for a field that takes them, changed under both hosts as
// a save of the properties form stores them, hold at each host's next load,
// and going back to the old text too.
TEST_P(SeveralHostsE2E, ChangedApplicationPropertiesHoldAtBothHostsNextCall) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string field = "<amount cat=\"field\">";
    xml.replace(xml.find(field), field.size(), "<amount cat=\"field\" customdecimal=\"T\">");
  });
  // The decimals of the amount a load of order A-1 shows.
  const auto decimals = [&](int port) {
    const std::string shown = FieldValue(
        FormCall(port, "DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\"", "<docno>A-1</docno>")},
                                      {"sxml", ""}}),
        "amount");
    const size_t point = shown.find('.');
    return point == std::string::npos ? 0 : shown.size() - point - 1;
  };
  const struct {
    const char* props;
    size_t decimals;
  } steps[] = {
      {"<root><props/></root>", 2},
      {"<root><props><qvdecimal>4</qvdecimal></props></root>", 4},
      {"<root><props/></root>", 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.props);
    Exec(std::string("update qvprops set props = '") + step.props + "' where name = 'app'");
    for (int round = 0; round < 2; ++round)
      for (int port : {First(), Second()}) EXPECT_EQ(decimals(port), step.decimals) << port;
  }
}

QV_ON_EVERY_ENGINE(SeveralHostsE2E);

}  // namespace
}  // namespace qv::testing
