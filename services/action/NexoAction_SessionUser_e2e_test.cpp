// Who acts, end to end through qvhost serving the three services, on every
// test engine: the user a session key was issued for, never a user the
// request names. A session whose row is gone (a logout, a newer login) is
// refused on every service, whatever globalvars claim, with the Redis
// session cache on or off; a refused caller leaves no call-log or API-log
// row, no trace and no error trace, and gets no next key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "foundation/uGeneralFunctions.h"
#include "services/action/RemoteActionFixture.h"
#include "session/uKeyIdentity.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused = "Session Authentication failed...";

class SessionUserE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The users' tables know both users: admin (role default, every right)
    // and the stranger, whose role reaches nothing.
    Exec("insert into qvusergroups (groupno, groupname, userroles, actflag) values (1, 'admins', 'default', 'T')");
    Exec("insert into qvusergroups (groupno, groupname, userroles, actflag) values (3, 'guests', 'guest', 'T')");
    for (const char* user : {"admin", "stranger"}) {
      Exec(std::string("insert into QVUSERS (username, groupno, pageaccess, actflag) values ('") + user + "', " +
           (std::string(user) == "admin" ? "1" : "3") + ", '', 'T')");
      Exec(std::string("insert into QVUSERLEVELGROUPS (username, usergroup, qvusername) values ('") + user + "', '" +
           (std::string(user) == "admin" ? "admins" : "guests") + "', '" + user + "')");
    }
    host.reset();
    host = StartServiceHost({QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH, QV_NEXOIVIEW_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }
  // Every file and folder below the services' folder but its own settings.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(entry.path(), folder).string();
      if (name.find('/') == std::string::npos && entry.is_regular_file()) continue;
      names.insert(name);
    }
    return names;
  }
  // The stranger's request with his key, `extra` attributes and children.
  std::string StrangerRequest(const std::string& attributes, const std::string& children) {
    return "<root sessionid=\"fs3\" username=\"stranger\" appsessionkey=\"" + Key("fs3", "stranger") +
           "\" qvpapp=\"proj\" trace=\"true\" " + attributes + ">" + children + "</root>";
  }
  // One call of `operation` as the stranger; the answer.
  std::string AsStranger(const std::string& operation, const std::string& claims) {
    if (operation == "GetIView") {
      const std::string name = claims.empty() ? "" : R"("username":"admin",)";
      const host::testing::HttpAnswer a = host::testing::Http(
          host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
          R"({"getiview":{"s":"fs3",)" + name + R"("qvpapp":"proj","name":"nosuch","trace":"true",)"
          R"("saverequest":"true","savereponce":"true"}})",
          {{"Content-Type", "application/json"}});
      return a.body;
    }
    if (operation == "DoFormLoad")
      return FormCall("DoFormLoad", {{"xml", StrangerRequest("transid=\"fsord\" recordid=\"\"", claims + "<docno>A-1</docno>")},
                                 {"sxml", ""}});
    if (operation == "RemoteDoAction")
      return Call("RemoteDoAction", {{"S", StrangerRequest(FormAction("saveorder"), claims + OrderRow("Z-1"))}, {"sxml", ""}});
    if (operation == "GetMETAdata") return Call("GetMETAdata", {{"S", StrangerRequest("", claims)}});
    return Call("WriteDefinition", {{"S", StrangerRequest("transid=\"fsord\" stype=\"t\"", claims)}, {"sxml", "<root/>"}});
  }
  // One call of the form service.
  std::string FormCall(const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, host::testing::SoapRequest(operation, params, kFormNamespace), "/NexoTStruct",
        "NexoTStruct", kFormNamespace);
    return host::testing::SoapResult(a.body);
  }
  // The rows the calls may leave: call logs, API log, saved orders.
  std::string Traces() {
    return Count("quvexlog") + "/" + Count("qvmwslog") + "/" + Count("QvRequest") + "/" + Count("QvResponse") + "/" +
           Count("fdhdr where docno = 'Z-1'");
  }
};

TEST_P(SessionUserE2E, AnEndedSessionActsAsNobodyWhateverTheRequestClaims) {
  const std::string admin = "<globalvars><username>admin</username></globalvars>";
  const std::string roles = "<globalvars><userroles>default</userroles></globalvars>"
                            "<uservars><UserRoles>default</UserRoles><UserName>admin</UserName></uservars>";
  const char* const operations[] = {"DoFormLoad", "RemoteDoAction", "GetMETAdata", "WriteDefinition", "GetIView"};
  struct Case {
    std::string what, claims;
    bool rowThere;
  } cases[] = {
      {"ended, nothing claimed", "", false},
      {"ended, admin claimed", admin, false},
      {"ended, admin's roles claimed", roles, false},
      {"open, admin claimed", admin, true},
  };
  const std::set<std::string> files = Tree();
  const std::string before = Traces();
  for (const Case& c : cases) {
    if (c.rowThere) {
      Exec("INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
           "VALUES ('fs3', 'stranger', 'guests', '3', 'guest', '', 'proj')");
    } else {
      Exec("delete from qvmconnections where sessionid = 'fs3'");
    }
    for (const std::string operation : operations) {
      SCOPED_TRACE(c.what + ": " + operation);
      if (c.rowThere && operation == "GetIView") continue;  // the report service names the row's user
      const std::string answer = AsStranger(operation, c.claims);
      if (operation == "GetIView") {
        EXPECT_NE(answer.find("Disconnected because you have logged into another session."), std::string::npos)
            << answer;
      } else {
        EXPECT_NE(answer.find(kRefused), std::string::npos) << answer.substr(0, 300);
        EXPECT_FALSE(answer.starts_with("{\"appsessionkey\"")) << "a key followed the refusal";
      }
      EXPECT_EQ(Traces(), before);
      EXPECT_EQ(Tree(), files);
    }
  }
  // With his row there and nothing claimed, the key serves its own user:
  // the stranger, whom the form refuses.
  const std::string own = AsStranger("DoFormLoad", "");
  EXPECT_NE(own.find("User does not have access to this structure..."), std::string::npos) << own;
  EXPECT_EQ(Value("select username from quvexlog"), "stranger");
}

// The cache holds a session's record under the key's own user: a claim
// neither reads another user's record nor leaves one.
TEST_P(SessionUserE2E, TheSessionCacheIsKeyedByTheKeysUser) {
  const auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  std::ofstream(folder + "/redisconns.xml") << "<root><cache><host>" << redis->host << "</host><port>"
                                             << redis->port << "</port></cache></root>";
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><sessioncache>cache</sessioncache></root>";
  const std::string redisHost = redis->host + ":" + std::to_string(redis->port);
  const std::string project = KeyProjectOf(this->project->Entry()->document_element());
  auto cached = [&](const std::string& user) { return SessionCacheKey(project, "fs3", user); };
  TGeneralFunctions g;
  // The open session's first call caches the stranger's record.
  EXPECT_NE(AsStranger("DoFormLoad", "").find("User does not have access to this structure..."), std::string::npos);
  EXPECT_NE(g.GetValuesFromRedis(redisHost, cached("stranger"), ""), "");
  Exec("delete from qvmconnections where sessionid = 'fs3'");
  for (const std::string operation : {"DoFormLoad", "RemoteDoAction", "WriteDefinition"}) {
    SCOPED_TRACE(operation);
    const std::string answer = AsStranger(operation, "<globalvars><username>admin</username></globalvars>");
    EXPECT_NE(answer.find(kRefused), std::string::npos) << answer.substr(0, 300);
  }
  EXPECT_EQ(g.GetValuesFromRedis(redisHost, cached("admin"), ""), "");
  EXPECT_EQ(Count("fdhdr where docno = 'Z-1'"), "0");
}

// A traced RemoteDoAction that fails before its session was accepted keeps
// no error trace of it, however often it comes.
TEST_P(SessionUserE2E, ARefusedTracedActionLeavesNoErrorTrace) {
  const std::set<std::string> files = Tree();
  Exec("delete from qvmconnections where sessionid = 'fs3'");
  for (int i = 0; i < 5; ++i) {
    const std::string ended = AsStranger("RemoteDoAction", "");
    EXPECT_NE(ended.find(kRefused), std::string::npos) << ended.substr(0, 300);
    const std::string request = "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + Key("fs1", "admin") +
                                "\" qvpapp=\"nosuch\" trace=\"true\" " + FormAction("saveorder") + ">" +
                                OrderRow("Z-2") + "</root>";
    const std::string unknown = Call("RemoteDoAction", {{"S", request}, {"sxml", ""}});
    EXPECT_NE(unknown.find("Specified project not available"), std::string::npos) << unknown.substr(0, 300);
  }
  EXPECT_EQ(Tree(), files);
  EXPECT_EQ(Count("quvexlog"), "0");
}

QV_ON_EVERY_ENGINE(SessionUserE2E);

}  // namespace
}  // namespace qv::testing
