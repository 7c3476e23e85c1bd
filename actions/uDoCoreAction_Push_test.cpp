// Push notifications against a relay on loopback in the test process: the
// relay's document and the legacy form of the form service (with its key
// never logged), device lookups with bound names, the on-click object, the
// status of the answer, the failures, the answer kept in Redis and the
// "notify" of a form's event actions.
#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "testsupport/QueueRecorder.h"

namespace qv::testing {
namespace {

class PushTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../actions/mail");
    Exec("INSERT INTO qv_mobilenotify VALUES ('Ann', 'app', 'tokA')");
    Exec("INSERT INTO qv_mobilenotify VALUES ('bob', 'APP', 'tokB')");
    Exec("INSERT INTO qv_mobilenotify VALUES ('bob', 'other', 'tokX')");
    Exec("INSERT INTO qv_mobilenotify VALUES ('o''hara', 'app', 'tokO')");
    dbm->gf.AppName = "App";
    relay = std::make_unique<QueueRecorder>();
  }
  void TearDown() override {
    relay.reset();
    ActionTest::TearDown();
  }
  std::string Notify(const std::string& to, const std::string& onClick = "") {
    try {
      return engine->Notify(to, "Hi", "Body", onClick);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  std::unique_ptr<QueueRecorder> relay;  // the push relay
};

TEST_P(PushTest, TheRelayGetsTheDevicesOfTheNamedUsers) {
  Var("QvFCMSendMsgURL", relay->Url());
  Var("team", "ann,cid bob");
  Var("recid", "7");
  relay->Answer("{\"message\":\"sent to 2\"}");
  EXPECT_EQ(Notify(":team", "transid=sales^recordid=:recid"), "{\"message\":\"sent to 2\"}");
  EXPECT_EQ(relay->LastBody(),
            "{\"message\":{\"token\":[\"tokA\",\"tokB\"],\"data\":{\"notify_to\":\"ann,cid bob\",\"notify_title\":"
            "\"Hi\",\"notify_body\":\"Body\",\"msg_onclick\":\"{\\\"type\\\":\\\"t\\\",\\\"value\\\":\\\"transid~"
            "sales^recordid~7\\\"}\",\"project_details\":\"{\\\"projectname\\\":\\\"App\\\"}\"}}}");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"sent to 2\"}]}");

  // One user without a device still posts one empty id; a quote in a name is bound.
  engine->msgnode = TDoCoreAction::kMessageOpening;
  Notify("cid", "report=x");
  EXPECT_EQ(relay->LastBody(),
            "{\"message\":{\"token\":[\"\"],\"data\":{\"notify_to\":\"cid\",\"notify_title\":\"Hi\",\"notify_body\":"
            "\"Body\",\"msg_onclick\":\"{}\",\"project_details\":\"{\\\"projectname\\\":\\\"App\\\"}\"}}}");
  EXPECT_EQ(engine->GetFireBaseID("O'Hara"), "tokO");
  EXPECT_EQ(engine->GetMultiUserArray("x' or '1'='1,bob"), std::vector<std::string>{"tokB"});

  // Where the users table holds "ann" beside Ann, Ann's device is not ann's,
  // on MariaDB too, whose collation finds both rows by either name.
  Exec("insert into QVUSERS (username) values ('Ann'), ('ann')");
  EXPECT_EQ(engine->GetFireBaseID("ann"), "");
  EXPECT_EQ(engine->GetFireBaseID("Ann"), "tokA");
}

TEST_P(PushTest, OnClickTextsAndAnswersBecomeObjectsAndStatuses) {
  Var("p", "page 1");
  struct Click {
    const char* text;
    const char* json;
  } clicks[] = {
      {" load=5", "{\"type\":\"h\",\"value\":\"load~5\"}"},
      {"ivname=stock^from=:p", "{\"type\":\"i\",\"value\":\"ivname~stock^from~page 1\"}"},
      {"qvpage_id=12 x=1", "{\"type\":\"p\",\"value\":\"qvpage_id~12^x~1\"}"},
      {"report=x", "{}"},
  };
  for (const Click& c : clicks) EXPECT_EQ(engine->OnClickJSON(c.text), c.json) << c.text;
  struct Status {
    const char* answer;
    const char* relay;
    const char* legacy;
  } statuses[] = {
      {"", "Empty response", ""},
      {"not json", "Invalid JSON format", "Failed to send notification"},
      {"{\"id\":1}", "No message provided", "Failed to send notification"},
      {"[1]", "No message provided", "Failed to send notification"},
      {"{\"message\":\"done\",\"success\":2,\"failure\":1}", "done",
       "2 Notification sent successfully. 1 Failed to send notification"},
      {"{\"success\":0,\"failure\":3}", "No message provided", "3 Failed to send notification"},
  };
  for (const Status& s : statuses) {
    dbm->gf.CallService = "NexoAction";
    EXPECT_EQ(engine->GetNotificationStatus(s.answer), s.relay) << s.answer;
    dbm->gf.CallService = "NexoTStruct";
    EXPECT_EQ(engine->GetNotificationStatus(s.answer), s.legacy) << s.answer;
  }
}

TEST_P(PushTest, FailuresGoToTheMessagesAndRaise) {
  EXPECT_EQ(Notify(" "), "raised: Username not specified...!!!");
  const std::string unset =
      "The Vorn API URL for sending FCM messages is not defined. Please set it in the variable 'QvFCMSendMsgURL'.";
  EXPECT_EQ(Notify("ann"), "raised: " + unset);
  EXPECT_EQ(engine->Error_msg, unset);
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"Username not specified...!!!," + unset + "\"}]}");
  engine->breakonerror = true;
  engine->msgnode = TDoCoreAction::kMessageOpening;
  EXPECT_EQ(Notify("ann"), "raised: " + unset);
  EXPECT_EQ(Messages(), "");
}

TEST_P(PushTest, TheFormServiceSendsTheLegacyFormWithItsKeyNeverLogged) {
  dbm->gf.CallService = "NexoTStruct";
  Var("QvFCMLegacySendURL", relay->Url());
  Var("QvFCMServerKey", "srv-key-123");
  relay->Answer("{\"success\":2,\"failure\":0}");
  Notify("ann,bob", "load=5");
  EXPECT_EQ(relay->LastBody(),
            "{\"registration_ids\":[\"tokA\",\"tokB\"],\"content_available\":true,\"data\":{\"notify_title\":\"Hi\","
            "\"notify_body\":\"Body\",\"msg_onclick\":{\"type\":\"h\",\"value\":\"load~5\"},\"project_details\":"
            "{\"projectname\":\"App\"}}}");
  EXPECT_EQ(relay->LastAuthorization(), "key=srv-key-123");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"2 Notification sent successfully.\"}]}");
  Notify("ann");
  EXPECT_EQ(relay->LastBody().rfind("{\"to\":\"tokA\",\"content_available\":true,", 0), 0u) << relay->LastBody();
  EXPECT_NE(Scalar("SELECT COUNT(*) FROM qvapijobdetails"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM qvapijobdetails WHERE header LIKE '%srv-key%'"), "0");
}

TEST_P(PushTest, TheAnswerIsKeptInRedis) {
  auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  TGeneralFunctions& g = dbm->gf;
  // The key names the project the call names, not the connection's schema.
  g.connectionname = UniqueName("push");
  g.schemaname = "theschema";
  g.username = "ann";
  // The server's own list names the test's Redis with its password; the
  // request's password is never used.
  const std::string folder = g.exepath.empty() ? g.StartPath : g.exepath;
  ASSERT_TRUE(WriteFileAtomically(JoinPath(folder, "redisconns.xml"),
                                  "<redisconns><notify><host>" + redis->host + "</host><port>" +
                                      std::to_string(redis->port) + "</port><pwd>" + redis->password +
                                      "</pwd></notify></redisconns>"));
  const std::string listed = redis->host + ":" + std::to_string(redis->port);
  g.WebRedisPwd = "not the password";
  Var("QvFCMSendMsgURL", relay->Url());
  // The same server under a name the list does not hold gets nothing; the
  // notification itself is sent all the same.
  for (const std::string& named : {std::string("localhost:") + std::to_string(redis->port), listed}) {
    SCOPED_TRACE(named);
    g.WebRedisHost = named;
    const std::string answer = "{\"message\":\"kept by " + named + "\"}";
    relay->Answer(answer);
    const TDateTime before = Now();
    EXPECT_EQ(Notify("ann"), answer);
    const TDateTime after = Now();
    std::string kept;
    for (TDateTime t = before - 1.0 / 86400; t <= after + 1.0 / 86400 && kept.empty(); t += 1.0 / 86400)
      kept = g.GetValuesFromRedis(listed, TGeneralFunctions::NotifyKey(g.connectionname, "ann", t), redis->password);
    EXPECT_EQ(kept, named == listed ? answer : "");
  }
}

QV_ON_EVERY_ENGINE(PushTest);

}  // namespace
}  // namespace qv::testing
