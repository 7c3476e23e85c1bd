// What RemoteDoAction sends beyond its answer, end to end through qvhost on
// every test engine: the approval process's task messages reach the queue
// once, after the commit and never after a rollback; a save naming a process
// task approves only a task of the record it saves; a call over its time
// limit leaves its answer in the Redis server of the server's redisconns.xml
// and gets no session key, one within its limit does neither.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Redis/Client.h>
#include <Poco/Redis/Command.h>

#include "base/uStrUtils.h"
#include "services/action/RemoteActionFixture.h"
#include "services/form/FormNotifyFixture.h"
#include "testsupport/QueueRecorder.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "services/action/uNexoActionObj.h"
#include "session/uKeyIdentity.h"
#include "testsupport/TestEnv.h"
#include "workflow/uQvPEGProcessFixture.h"

namespace qv::testing {
namespace {

using RemoteNotifyE2E = RemoteActionE2E;

TEST_P(RemoteNotifyE2E, ProcessMessagesReachTheQueueOnceAfterTheCommitAndNeverAfterARollback) {
  project->Load("../peg/peg");
  int defs = 0;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  QueueRecorder queue;
  Exec(QueueUrlSetting(queue.Url()));
  StoreForm("pgo", "peg/pgo.xml", [&](std::string& xml) {
    xml.insert(xml.rfind("</root>"), "<actions><saveit localnum=\"1\">" + SaveTask() +
                                         "</saveit><savethenfail localnum=\"1\" breakonerror=\"yes\">" + SaveTask(1) +
                                         Script("x := copytrans({pgo}, 99999, {})", 2) + "</savethenfail></actions>");
  });
  // The task status rows the queue's peer could read when each message came.
  std::mutex m;
  std::vector<std::string> seen;
  queue.OnArrival([&](const std::string&) {
    const std::string statuses = Value("select count(*) from QvActiveTaskStatus");
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(statuses);
  });
  const auto order = [](const std::string& docno) {
    return "<varlist><row><qvp_recid1>0</qvp_recid1><docno>" + docno +
           "</docno><amount>250</amount><region>North</region><remark>r</remark></row></varlist>";
  };
  const std::string saved = Body(Remote("stype=\"tstructs\" sname=\"pgo\" actname=\"saveit\"", order("P1")));
  ASSERT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
  ASSERT_EQ(queue.PostsWhen(1).size(), 1u);
  EXPECT_EQ(NotifyTemplates(queue.Posts()), std::vector<std::string>{"tn_check"});
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], "0") << "the message came before its rows were committed";
  }
  const std::string failed = Body(Remote("stype=\"tstructs\" sname=\"pgo\" actname=\"savethenfail\"", order("P2")));
  EXPECT_TRUE(failed.starts_with("{\"result\":[{\"action\": \"retry\"}]}")) << failed;
  EXPECT_EQ(Value("select count(*) from pgohdr where docno = 'P2'"), "0");
  EXPECT_EQ(Value("select count(*) from QvAPIJobDetails where servicename = 'PushToRMQ'"), "1")
      << "a rolled-back save kept its messages";
  EXPECT_EQ(queue.Posts().size(), 1u) << "a rolled-back save sent its messages";
}

// The clerk holds the task Check of P1 and of P2. His save of P1 through
// the form's action naming P2's task is refused, naming the task, and
// stores nothing; naming P1's own task it approves that one.
TEST_P(RemoteNotifyE2E, ASaveNamingATaskApprovesOnlyATaskOfItsRecord) {
  project->Load("../peg/peg");
  int defs = 0;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  StoreForm("pgo", "peg/pgo.xml", [&](std::string& xml) {
    xml.insert(xml.rfind("</root>"), "<actions><saveit localnum=\"1\">" + SaveTask() + "</saveit></actions>");
  });
  Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs2'");
  const auto order = [](const std::string& id, const std::string& docno, const std::string& amount) {
    return "<varlist><row><qvp_recid1>" + id + "</qvp_recid1><docno>" + docno + "</docno><amount>" + amount +
           "</amount><region>North</region><remark>r</remark></row></varlist>";
  };
  const auto save = [&](const std::string& session, const std::string& id, const std::string& docno,
                        const std::string& amount, const std::string& task) {
    const std::string approval = task.empty() ? "" : " dopegapproval=\"t\" pegtaskid=\"" + task + "\"";
    return Body(Remote("stype=\"tstructs\" sname=\"pgo\" actname=\"saveit\"" + approval, order(id, docno, amount),
                       session));
  };
  const auto check = [&](const std::string& docno) {
    return Value("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = '" + docno + "'");
  };
  ASSERT_NE(save("fs1", "0", "P1", "250", "").find("{\"save\": \"success\"}"), std::string::npos);
  ASSERT_NE(save("fs1", "0", "P2", "300", "").find("{\"save\": \"success\"}"), std::string::npos);
  const std::string p1 = Value("select pgohdrid from pgohdr where docno = 'P1'");
  const std::string foreign = save("fs2", p1, "P1", "999", check("P2"));
  EXPECT_NE(foreign.find("The task " + check("P2") + " does not belong to this record."), std::string::npos) << foreign;
  EXPECT_EQ(foreign.find("{\"save\": \"success\"}"), std::string::npos) << foreign;
  EXPECT_EQ(project->Rows("select docno, amount from pgohdr order by docno"), "P1/250.00|P2/300.00");
  EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where taskname = 'Check'"), "0");
  const std::string own = save("fs2", p1, "P1", "260", check("P1"));
  ASSERT_NE(own.find("{\"save\": \"success\"}"), std::string::npos) << own;
  EXPECT_EQ(project->Rows("select keyvalue from QvActiveTaskStatus where taskname = 'Check'"), "P1");
  EXPECT_EQ(project->Rows("select docno, amount from pgohdr order by docno"), "P1/260.00|P2/300.00");
}

class RemoteRedisE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    redis = RedisServer();
    QV_REQUIRE_SERVER(redis, "Redis");
    // The server's own list of Redis servers names the test's.
    std::ofstream(folder + "/redisconns.xml")
        << "<root><notify><host>" << redis->host << "</host><port>" << redis->port << "</port><pwd>"
        << redis->password << "</pwd></notify></root>";
    const std::string sleep = GetParam() == "postgre" ? "select pg_sleep(1.3) as s" : "select sleep(1.3) as s";
    // A script keeping the request's customer under its remarks in Redis,
    // and one logging what Redis holds under them.
    StoreOrderForm("<slow localnum=\"1\">" + Script("x := firesql(q1, {" + sleep + "})") + "</slow>" +
                   "<put localnum=\"1\">" + Script("settoredis({notify},remarks,customer)") + "</put>" +
                   "<get localnum=\"1\">" + Script("got := getfromredis({notify},remarks)") +
                   Script("x := firesql(q1, {insert into rdredis (v) values (:got)})", 2) + "</get>");
    Exec("create table rdredis (v text)");
  }
  std::string Slow(const std::string& limit, const std::string& server) {
    return Remote(FormAction("slow") + " timeout=\"" + limit + "\" redisserver=\"" + server + "\" redisportno=\"" +
                      std::to_string(redis->port) + "\" redispwd=\"ignored\"",
                  OrderRow("R-1"));
  }
  // A client of the test's Redis, logged in.
  std::unique_ptr<Poco::Redis::Client> Client() const {
    auto client = std::make_unique<Poco::Redis::Client>(redis->host, redis->port);
    if (!redis->password.empty()) {
      Poco::Redis::Array auth;
      auth << "AUTH" << redis->password;
      client->execute<std::string>(auth);
    }
    return client;
  }
  // The notification keys of user admin.
  Poco::Redis::Array NotifyKeys(Poco::Redis::Client& client) const {
    Poco::Redis::Array keys;
    keys << "KEYS" << "*-admin-notify-*";
    return client.execute<Poco::Redis::Array>(keys);
  }
  // The values of the notification keys of user admin, which it removes.
  std::vector<std::string> Notified() {
    const std::unique_ptr<Poco::Redis::Client> owned = Client();
    Poco::Redis::Client& client = *owned;
    const Poco::Redis::Array found = NotifyKeys(client);
    std::vector<std::string> values;
    keys_.clear();
    for (size_t i = 0; !found.isNull() && i < found.size(); ++i) {
      keys_.push_back(found.get<Poco::Redis::BulkString>(i).value());
      Poco::Redis::Command get = Poco::Redis::Command::get(found.get<Poco::Redis::BulkString>(i).value());
      values.push_back(client.execute<Poco::Redis::BulkString>(get).value());
      Poco::Redis::Command del = Poco::Redis::Command::del(found.get<Poco::Redis::BulkString>(i).value());
      client.execute<Poco::Int64>(del);
    }
    return values;
  }
  // What Redis holds under `key` ("" for nothing).
  std::string Held(const std::string& key) const {
    return TGeneralFunctions().GetValuesFromRedis(redis->host + ":" + std::to_string(redis->port), key,
                                                  redis->password);
  }
  std::optional<ServerAddress> redis;
  std::vector<std::string> keys_;  // the keys Notified found
};

TEST_P(RemoteRedisE2E, ACallOverItsLimitLeavesItsAnswerInRedisAndGetsNoKey) {
  Notified();
  const std::string within = Slow("30", redis->host);
  EXPECT_TRUE(within.starts_with("{\"appsessionkey\"")) << within;
  EXPECT_TRUE(Notified().empty());

  const std::string over = Slow("1", redis->host);
  EXPECT_FALSE(over.starts_with("{\"appsessionkey\"")) << over;
  EXPECT_EQ(Notified(), std::vector<std::string>{over});
  // The key begins with the project the call names, not the connection's
  // database user.
  ASSERT_EQ(keys_.size(), 1u);
  EXPECT_TRUE(keys_[0].starts_with("proj-admin-notify-")) << keys_[0];
  EXPECT_EQ(keys_[0].size(), std::string("proj-admin-notify-").size() + 14) << keys_[0];

  // A server the server does not list gets nothing.
  const std::string elsewhere = Slow("1", "redis.elsewhere.test");
  EXPECT_FALSE(elsewhere.starts_with("{\"appsessionkey\"")) << elsewhere;
  EXPECT_TRUE(Notified().empty());
}

// A call that names no Redis server answers into the one the session cache
// uses, which every host of the project shares, not each machine's own.
TEST_P(RemoteRedisE2E, ACallNamingNoServerAnswersIntoTheSessionCachesRedis) {
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><sessioncache>notify</sessioncache></root>";
  Notified();
  const std::string over = Remote(FormAction("slow") + " timeout=\"1\"", OrderRow("R-2"));
  EXPECT_FALSE(over.starts_with("{\"appsessionkey\"")) << over;
  EXPECT_EQ(Notified(), std::vector<std::string>{over});
}

// A script's Redis keys lie in a space of the project's own: no key it
// names reaches the session cache's entries, whose forged row would make a
// clerk the administrator, nor another user's long-call answer.
TEST_P(RemoteRedisE2E, AScriptsRedisKeysNeverReachTheServersOwn) {
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><sessioncache>notify</sessioncache></root>";
  Exec("INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', 'fdord', 't', '<root></root>', 1)");
  Notified();
  // Admin's long call leaves its answer; his calls and the clerk's are cached.
  const std::string over = Slow("1", redis->host);
  EXPECT_FALSE(over.starts_with("{\"appsessionkey\"")) << over;
  Body(Remote(FormAction("get"), "<varlist><row><remarks>none</remarks></row></varlist>", "fs2"));
  const std::unique_ptr<Poco::Redis::Client> client = Client();
  const Poco::Redis::Array found = NotifyKeys(*client);
  ASSERT_FALSE(found.isNull());
  ASSERT_EQ(found.size(), 1u);
  const std::string answerKey = found.get<Poco::Redis::BulkString>(0).value();
  const std::string keyProject = KeyProjectOf(project->Entry()->document_element());
  const std::string adminRow = SessionCacheKey(keyProject, "fs1", "admin");
  const std::string clerkRow = SessionCacheKey(keyProject, "fs2", "clerk");
  ASSERT_NE(Held(adminRow), "");
  const std::string clerkCached = Held(clerkRow);
  ASSERT_NE(clerkCached, "");

  const auto row = [](const std::string& key, const std::string& value = "x") {
    return "<varlist><row><remarks>" + key + "</remarks><customer>" + value + "</customer></row></varlist>";
  };
  // The clerk reads what the server keeps under its keys: nothing.
  for (const std::string& key : {adminRow, answerKey}) {
    SCOPED_TRACE(key);
    Exec("delete from rdredis");
    const std::string answer = Body(Remote(FormAction("get"), row(key), "fs2"));
    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    EXPECT_EQ(Trim(Value("select v from rdredis")), "") << answer;  // an empty value is bound as a blank
  }
  // The clerk writes his own cached session row: it stays the server's.
  const std::string forged = Body(Remote(FormAction("put"), row(clerkRow, "forged"), "fs2"));
  EXPECT_EQ(forged.find("error"), std::string::npos) << forged;
  EXPECT_EQ(Held(clerkRow), clerkCached);
  EXPECT_EQ(Held(adminRow).find("forged"), std::string::npos);
  EXPECT_EQ(Held(answerKey), over);
  // What scripts keep they share, under the project's own space.
  const std::string shared = UniqueName("shared");
  EXPECT_EQ(Body(Remote(FormAction("put"), row(shared, "kept"), "fs2")).find("error"), std::string::npos);
  Exec("delete from rdredis");
  Body(Remote(FormAction("get"), row(shared)));
  EXPECT_EQ(Value("select v from rdredis"), "kept");
  EXPECT_EQ(Held("qvscript:4:proj:" + shared), "kept");
  EXPECT_EQ(Held(shared), "");
  for (const std::string& key : {answerKey, "qvscript:4:proj:" + shared, "qvscript:4:proj:" + clerkRow}) {
    Poco::Redis::Command del = Poco::Redis::Command::del(key);
    client->execute<Poco::Int64>(del);
  }
}

TEST(NotifyKey, NamesTheProjectTheUserAndTheMomentToTheSecond) {
  EXPECT_EQ(TGeneralFunctions::NotifyKey("sales", "admin1", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)),
            "sales-admin1-notify-05032024140709");
}

QV_ON_EVERY_ENGINE(RemoteNotifyE2E);
QV_ON_EVERY_ENGINE(RemoteRedisE2E);

}  // namespace
}  // namespace qv::testing
