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
  void TearDown() override {
    host.reset();
    if (admin_) {
      try {
        admin_->Execute(dropOther_);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "dropping the second database: " << e.what();
      }
    }
    ActionHostTest::TearDown();
  }
  // A second database of the server, holding the platform tables and no
  // session, dropped with the test (PostgreSQL: the dbuser's schema in the
  // database "postgres"; MariaDB: a database of its own). Answers its name
  // as a dbcon names it; `own` is the project's own database so named.
  std::string OtherDatabase(std::string& own) {
    const bool postgres = project->dbType == "postgre";
    ServerAddress server = *(postgres ? PgServer() : MyServer());
    qv::sql::ConnectionSpec spec;
    spec.engine = postgres ? qv::sql::Engine::Postgres : qv::sql::Engine::MySql;
    spec.host = server.host;
    spec.port = server.port;
    spec.user = server.user;
    spec.password = server.password;
    spec.database = postgres ? "postgres" : server.database;
    admin_ = qv::sql::CreateConnection(spec.engine);
    admin_->Connect(spec);
    const std::string other = postgres ? project->schema : UniqueName("qvdb");
    admin_->Execute(postgres ? "CREATE SCHEMA " + other : "CREATE DATABASE " + other);
    dropOther_ = postgres ? "DROP SCHEMA " + other + " CASCADE" : "DROP DATABASE " + other;
    if (postgres) {
      spec.options["options"] = "-c search_path=" + other + ",public";
    } else {
      spec.database = other;
    }
    std::unique_ptr<qv::sql::Connection> raw = qv::sql::CreateConnection(spec.engine);
    raw->Connect(spec);
    for (const std::string& statement : SqlScriptFileStatements(
             TestDataDir() + "/schema/platform_" + (postgres ? "postgres" : "mysql") + ".sql"))
      raw->Execute(statement);
    const std::string entry = project->EntryXml("p");
    const size_t at = entry.find(";database=");
    own = postgres ? entry.substr(at + 10, entry.find("</dbcon>") - at - 10) : project->schema;
    return spec.database;
  }
  // Entry `name` of the project with `dbcon` in place of its database pair.
  std::string EntryWith(const std::string& name, const std::string& dbcon) const {
    std::string entry = project->EntryXml(name);
    const size_t database = entry.find(";database=");
    if (database != std::string::npos) entry.erase(database, entry.find("</dbcon>") - database);
    entry.insert(entry.find("</dbcon>"), dbcon);
    return entry;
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
  // GetIView of the report service for session `session` on `project`.
  std::string Report(const std::string& session, const std::string& project) {
    return host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
                               R"({"getiview":{"s":")" + session + R"(","qvpapp":")" + project +
                                   R"(","name":"nosuch"}})",
                               {{"Content-Type", "application/json"}})
        .body;
  }

 private:
  std::unique_ptr<qv::sql::Connection> admin_;
  std::string dropOther_;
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
  CacheSessions(*redis);
  // proj3: the same dbuser on another database of the server.
  std::string ownDatabase;
  const std::string entry = EntryWith("proj3", ";database=" + OtherDatabase(ownDatabase));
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

// Two entries whose dbcon hold the same pairs in another order reach two
// databases, since the last of a key's aliases wins: what one entry's
// session key or cached session holds is not taken on the other.
TEST_P(KeyBindingE2E, EntriesWhosePairsReachTwoDatabasesShareNoKeyOrSession) {
  const auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  CacheSessions(*redis);
  std::string own;
  const std::string other = OtherDatabase(own);
  // projA reaches the project's database, projB the other.
  std::ofstream(folder + "/qvapps.xml") << "<connections>"
                                        << EntryWith("projA", ";database=" + other + ";dbname=" + own)
                                        << EntryWith("projB", ";dbname=" + own + ";database=" + other)
                                        << "</connections>";
  pugi::xml_document apps;
  ASSERT_TRUE(apps.load_file((folder + "/qvapps.xml").c_str()));
  auto keyOf = [&](const char* entry) {
    return MakeSessionKey(kKeySecret, "fs1", "admin", apps.document_element().child(entry), KeyTimeId(Now()));
  };
  // The session's call on projA leaves its record in the cache.
  const std::string next = NextKey(As("DoFormLoad", "fs1", "admin", keyOf("projA"), "projA"));
  ASSERT_FALSE(next.empty());
  for (const std::string& key : {next, keyOf("projB")}) {
    for (const std::string operation : {"DoFormLoad", "GetMETAdata"}) {
      const std::string answer = As(operation, "fs1", "admin", key, "projB");
      EXPECT_NE(answer.find(kRefused), std::string::npos) << operation << ": " << answer.substr(0, 300);
    }
  }
  EXPECT_NE(Report("fs1", "projB").find("Disconnected because you have logged into another session."),
            std::string::npos);
  EXPECT_FALSE(NextKey(As("DoFormLoad", "fs1", "admin", next, "projA")).empty());
}

QV_ON_EVERY_ENGINE(KeyBindingE2E);

}  // namespace
}  // namespace qv::testing
