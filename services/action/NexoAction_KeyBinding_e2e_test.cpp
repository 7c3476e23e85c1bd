// Whose session a key opens, end to end through qvhost serving the three
// services, on every test engine: a key the server issued opens only the
// session, the user and the connection entry it was issued for, however
// their names join; with the session cache on, a session cached for one
// entry of qvapps.xml is not taken for another that names the same dbuser
// on another database.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "services/action/ActionHostTest.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

constexpr const char* kRefused = "Session Authentication failed...";

class KeyBindingE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host.reset();
    host = StartServiceHost({QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH, QV_NEXOIVIEW_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }
  // An open session of `user`, with every right.
  void OpenSession(const std::string& session, const std::string& user) {
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "values ('" + session + "', '" + user + "', 'admin', '1', 'default', '', 'proj')");
  }
  static std::string Root(const std::string& session, const std::string& user, const std::string& key,
                          const std::string& project, const std::string& rest) {
    return "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + key +
           "\" qvpapp=\"" + project + "\" " + rest + "/>";
  }
  // One call of `operation` (DoFormLoad of fsord, or GetMETAdata) as the
  // session and user given, with `key`; its answer.
  std::string As(const std::string& operation, const std::string& session, const std::string& user,
                 const std::string& key, const std::string& project = "proj") {
    if (operation == "GetMETAdata") return Call("GetMETAdata", {{"S", Root(session, user, key, project, "")}});
    const std::string request = Root(session, user, key, project, "transid=\"fsord\" recordid=\"\"");
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), "DoFormLoad",
        host::testing::SoapRequest("DoFormLoad", {{"xml", request}, {"sxml", ""}}, kFormNamespace), "/NexoTStruct",
        "NexoTStruct", kFormNamespace);
    return host::testing::SoapResult(a.body);
  }
  // The key an answer hands out; "" when none.
  static std::string NextKey(const std::string& answer) {
    const std::string head = "{\"appsessionkey\":[{\"value\":\"";
    if (!answer.starts_with(head)) return {};
    return answer.substr(head.size(), answer.find('"', head.size()) - head.size());
  }
  // GetIView of the report service for session `session` on `project`.
  std::string Report(const std::string& session, const std::string& project) {
    return host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
                               R"({"getiview":{"s":")" + session + R"(","qvpapp":")" + project +
                                   R"(","name":"nosuch"}})",
                               {{"Content-Type", "application/json"}})
        .body;
  }
};

// A key the server handed to one session passes for no other session and
// user whose names join to the same text.
TEST_P(KeyBindingE2E, AKeyOpensOnlyTheSessionAndUserItWasIssuedTo) {
  struct Case {
    std::string session, user;  // the key's
    std::string asSession, asUser;  // who presents it
  } cases[] = {
      {"s7jo", "ann", "s7", "joann"},
      {"s7", "joann", "s7jo", "ann"},
      {"fs1a", "dmin", "fs1", "admin"},
  };
  OpenSession("s7jo", "ann");
  OpenSession("s7", "joann");
  OpenSession("fs1a", "dmin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session + "/" + c.user + " as " + c.asSession + "/" + c.asUser);
    const std::string issued = NextKey(As("DoFormLoad", c.session, c.user, Key(c.session, c.user)));
    ASSERT_FALSE(issued.empty());
    for (const std::string operation : {"DoFormLoad", "GetMETAdata"}) {
      const std::string answer = As(operation, c.asSession, c.asUser, issued);
      EXPECT_NE(answer.find(kRefused), std::string::npos) << operation << ": " << answer.substr(0, 300);
    }
    // Its own session still takes it.
    const std::string own = As("DoFormLoad", c.session, c.user, issued);
    EXPECT_FALSE(NextKey(own).empty()) << own.substr(0, 300);
  }
}

// Two entries of qvapps.xml with one dbuser on two databases: what the
// session cache holds of a session of one does not open the other, nor
// does its key, on any service.
TEST_P(KeyBindingE2E, ASessionOfOneEntryIsNotTakenOnAnotherWithTheSameDbuser) {
  const auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  std::ofstream(folder + "/redisconns.xml") << "<root><cache><host>" << redis->host << "</host><port>"
                                             << redis->port << "</port><pwd>" << redis->password
                                             << "</pwd></cache></root>";
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><sessioncache>cache</sessioncache></root>";
  // proj3: the same dbuser on a database of the same server that holds no
  // session of it.
  std::string other = project->EntryXml("proj3");
  const auto server = project->dbType == "postgre" ? PgServer() : MyServer();
  ASSERT_TRUE(server);
  const std::string elsewhere = project->dbType == "postgre" ? "postgres" : server->database;
  const size_t database = other.find(";database=");
  if (database != std::string::npos) {
    other.erase(database, other.find("</dbcon>") - database);
  }
  other.insert(other.find("</dbcon>"), ";database=" + elsewhere);
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << other
                                        << "</connections>";
  // The session's call on proj leaves its record in the cache.
  EXPECT_NE(Report("fs1", "proj").find("The selected iview is not available"), std::string::npos);
  const std::string key = NextKey(As("DoFormLoad", "fs1", "admin", Key("fs1", "admin")));
  ASSERT_FALSE(key.empty());
  for (const std::string operation : {"DoFormLoad", "GetMETAdata"}) {
    const std::string answer = As(operation, "fs1", "admin", key, "proj3");
    EXPECT_NE(answer.find(kRefused), std::string::npos) << operation << ": " << answer.substr(0, 300);
  }
  const std::string report = Report("fs1", "proj3");
  EXPECT_EQ(report.find("The selected iview is not available"), std::string::npos) << report.substr(0, 300);
  EXPECT_NE(report.find("error"), std::string::npos) << report.substr(0, 300);
  // On its own entry the session goes on.
  EXPECT_FALSE(NextKey(As("DoFormLoad", "fs1", "admin", key)).empty());
}

QV_ON_EVERY_ENGINE(KeyBindingE2E);

}  // namespace
}  // namespace qv::testing
