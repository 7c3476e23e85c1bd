// Whose session a key opens, end to end through qvhost serving the three
// services, on every test engine: a key the server issued opens only the
// session, the user and the connection entry it was issued for, however
// their names join; with the session cache on, a session cached for one
// entry of qvapps.xml is not taken for another that names the same dbuser
// on another database.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "database/uSqlScript.h"
#include "platform/sql/SqlConnection.h"
#include "services/action/ActionHostTest.h"
#include "session/uKeyIdentity.h"
#include "testsupport/TestData.h"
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
  // proj3: the same dbuser on another database of the server, holding the
  // platform tables and no session.
  const bool postgres = project->dbType == "postgre";
  ServerAddress server = *(postgres ? PgServer() : MyServer());
  qv::sql::ConnectionSpec spec;
  spec.engine = postgres ? qv::sql::Engine::Postgres : qv::sql::Engine::MySql;
  spec.host = server.host;
  spec.port = server.port;
  spec.user = server.user;
  spec.password = server.password;
  spec.database = postgres ? "postgres" : server.database;
  std::unique_ptr<qv::sql::Connection> admin = qv::sql::CreateConnection(spec.engine);
  admin->Connect(spec);
  // PostgreSQL: the dbuser's schema in the other database; MariaDB: a
  // database of its own, which the entry names.
  const std::string other = postgres ? project->schema : UniqueName("qvdb");
  admin->Execute(postgres ? "CREATE SCHEMA " + other : "CREATE DATABASE " + other);
  struct Drop {
    qv::sql::Connection& admin;
    std::string statement;
    ~Drop() { admin.Execute(statement); }
  } drop{*admin, postgres ? "DROP SCHEMA " + other + " CASCADE" : "DROP DATABASE " + other};
  if (postgres) {
    spec.options["options"] = "-c search_path=" + other + ",public";
  } else {
    spec.database = other;
  }
  {
    std::unique_ptr<qv::sql::Connection> raw = qv::sql::CreateConnection(spec.engine);
    raw->Connect(spec);
    for (const std::string& statement : SqlScriptFileStatements(
             TestDataDir() + "/schema/platform_" + (postgres ? "postgres" : "mysql") + ".sql"))
      raw->Execute(statement);
  }
  std::string entry = project->EntryXml("proj3");
  const size_t database = entry.find(";database=");
  if (database != std::string::npos) entry.erase(database, entry.find("</dbcon>") - database);
  entry.insert(entry.find("</dbcon>"), ";database=" + spec.database);
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << entry << "</connections>";

  // The session's calls on proj leave its record in the cache.
  EXPECT_NE(Report("fs1", "proj").find("The selected iview is not available"), std::string::npos);
  const std::string key = NextKey(As("DoFormLoad", "fs1", "admin", Key("fs1", "admin")));
  ASSERT_FALSE(key.empty());
  for (const std::string operation : {"DoFormLoad", "GetMETAdata"}) {
    const std::string answer = As(operation, "fs1", "admin", key, "proj3");
    EXPECT_NE(answer.find(kRefused), std::string::npos) << operation << ": " << answer.substr(0, 300);
  }
  // Nor does a key of proj3's own: the cache's record of the session on
  // proj is not taken for proj3, which has none.
  pugi::xml_document apps;
  ASSERT_TRUE(apps.load_file((folder + "/qvapps.xml").c_str()));
  const std::string own =
      MakeSessionKey(kKeySecret, "fs1", "admin", apps.document_element().child("proj3"), KeyTimeId(Now()));
  for (const std::string operation : {"DoFormLoad", "GetMETAdata"}) {
    const std::string answer = As(operation, "fs1", "admin", own, "proj3");
    EXPECT_NE(answer.find(kRefused), std::string::npos) << operation << ": " << answer.substr(0, 300);
  }
  // The report service asks no key: proj3 has no session fs1.
  const std::string report = Report("fs1", "proj3");
  EXPECT_NE(report.find("Disconnected because you have logged into another session."), std::string::npos)
      << report.substr(0, 300);
  // On its own entry the session goes on.
  EXPECT_FALSE(NextKey(As("DoFormLoad", "fs1", "admin", key)).empty());
}

QV_ON_EVERY_ENGINE(KeyBindingE2E);

}  // namespace
}  // namespace qv::testing
