// Who acts, end to end through qvhost serving the three services, on every
// test engine: the user a session key was issued for, never a user the
// request names. A session whose row is gone (a logout, a newer login) is
// refused on every service, whatever globalvars claim, with the Redis
// session cache on or off; a refused caller leaves no call-log or API-log
// row, no trace and no error trace, and gets no next key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "metadata/uQvProvider.h"
#include "services/action/RemoteActionFixture.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"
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
  // One call of `operation` (GetMETAdata, or DoFormLoad of order A-1) of
  // session `session` as `user` with `key`; the answer.
  std::string AsUser(const std::string& operation, const std::string& session, const std::string& user,
                     const std::string& key) {
    const std::string root = "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + key +
                             "\" qvpapp=\"proj\" ";
    if (operation == "GetMETAdata") return Call("GetMETAdata", {{"S", root + "/>"}});
    return FormCall("DoFormLoad",
                    {{"xml", root + "transid=\"fsord\" recordid=\"\"><docno>A-1</docno></root>"}, {"sxml", ""}});
  }
  // True when a DoFormLoad answer holds order A-1.
  static bool LoadedA1(const std::string& answer) { return FieldValue(answer, "qvp_recid1") == "101"; }
  // A password login by SaveData of a new order `docno` naming session
  // `session`; the answer.
  std::string Login(const std::string& session, const std::string& user, const std::string& password,
                    const std::string& docno = "L-1") {
    const std::string order = "<data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno>" + docno +
                              "</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
                              "<amount>5</amount><docdate>05/03/2024</docdate><status>Open</status>"
                              "<remarks>new</remarks><qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item>"
                              "<qty rowno=\"1\">2</qty></data>";
    return FormCall("SaveData", {{"xml", "<root sessionid=\"" + session + "\" username=\"" + user + "\" password=\"" +
                                             password + "\" qvpapp=\"proj\">" + order + "</root>"},
                                 {"sxml", ""}});
  }
  // The host's failed-call lines written since it had written `before`.
  std::string FailureLinesSince(size_t before) {
    const std::string said = host->Output().substr(before);
    std::string lines;
    for (size_t at = said.find(" failed call: "); at != std::string::npos; at = said.find(" failed call: ", at + 1))
      lines += said.substr(at, said.find('\n', at) - at) + "\n";
    return lines;
  }
  // "Admin", another person than admin (PostgreSQL only), with `password`
  // (none when empty) and the role of `group`: "admins" or "guests".
  void AddHer(const std::string& password, const std::string& group) {
    Exec("insert into QVUSERS (username, password, groupno, pageaccess, actflag) values ('Admin', " +
         (password.empty() ? std::string("null") : "'" + Md5Text(password) + "'") + ", " +
         (group == "admins" ? "1" : "3") + ", '', 'T')");
    Exec("insert into QVUSERLEVELGROUPS (username, usergroup, qvusername) values ('Admin', '" + group + "', 'Admin')");
  }
  static std::string Md5Text(const std::string& text) {
    std::shared_ptr<IMD5> digest = NewMD5Digest();
    digest->Update(text);
    return LowerCase(digest->AsString());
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
  EXPECT_EQ(LoggedValue("select username from quvexlog", "stranger"), "stranger");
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

// A key's user and the session's row are one user as the users table
// compares names. On PostgreSQL "Admin" is another person (her own row, a
// role that reaches nothing): a key of hers for admin's live session opens
// nothing, with the session cache off or on. On MariaDB, whose collation
// ignores case, "Admin" and "ADMIN" name admin's row: the session goes on
// under the name the key carries, key after key.
TEST_P(SessionUserE2E, ANameInAnotherLetterCaseIsTheSessionsUserOnlyWhereTheUsersTableSaysSo) {
  const bool postgres = project->dbType == "postgre";
  if (postgres) AddHer("", "guests");
  const auto redis = RedisServer();
  for (const bool cache : {false, true}) {
    if (cache) {
      QV_REQUIRE_SERVER(redis, "Redis");
      CacheSessions(*redis);
      // admin's own call leaves his record in the cache.
      EXPECT_TRUE(LoadedA1(AsUser("DoFormLoad", "fs1", "admin", Key("fs1", "admin"))));
    }
    for (const std::string user : {"Admin", "ADMIN"}) {
      SCOPED_TRACE(user + (cache ? ", cached" : ""));
      const size_t before = host->Output().size();
      const std::string metadata = AsUser("GetMETAdata", "fs1", user, Key("fs1", user));
      const std::string load = AsUser("DoFormLoad", "fs1", user, Key("fs1", user));
      if (postgres) {
        for (const std::string& answer : {metadata, load}) {
          EXPECT_NE(answer.find(kRefused), std::string::npos) << answer.substr(0, 300);
          EXPECT_FALSE(LoadedA1(answer));
          EXPECT_EQ(NextKey(answer), "");
        }
        EXPECT_NE(FailureLinesSince(before).find("cause=\"session check: the session is another user's\""),
                  std::string::npos)
            << FailureLinesSince(before);
        continue;
      }
      EXPECT_NE(metadata.find("MetaData fetched successfully."), std::string::npos) << metadata.substr(0, 300);
      EXPECT_TRUE(LoadedA1(load)) << load.substr(0, 300);
      // The next key is the name's own: the client goes on as it logged in.
      const std::string next = AsUser("DoFormLoad", "fs1", user, NextKey(load));
      EXPECT_TRUE(LoadedA1(next)) << next.substr(0, 300);
    }
  }
}

// A password login names the session id its keys are issued for: one that
// names another user's live session is refused, and no key follows; one that
// names its own user's session, or a session id without a row, logs in.
TEST_P(SessionUserE2E, ALoginNamingAnotherUsersLiveSessionIsRefused) {
  const bool postgres = project->dbType == "postgre";
  Exec("update QVUSERS set password = '" + Md5Text("adm-pw") + "' where username = 'admin'");
  if (postgres) AddHer("her-pw", "admins");
  struct Case {
    std::string session, user, password;
    bool refused;
  } const cases[] = {
      // PostgreSQL: Admin is another person with her own password.
      {"fs1", "Admin", postgres ? "her-pw" : "adm-pw", postgres},
      {"fs1", "admin", "adm-pw", false},
      {"fs7", "Admin", postgres ? "her-pw" : "adm-pw", false},
      // The stranger's live session.
      {"fs3", "admin", "adm-pw", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session + " " + c.user);
    const std::string docno = "L-" + std::to_string(++n);
    const std::string answer = Login(c.session, c.user, Md5Text(c.password), docno);
    if (c.refused) {
      EXPECT_NE(answer.find(kRefused), std::string::npos) << answer.substr(0, 300);
      EXPECT_EQ(NextKey(answer), "");
      EXPECT_EQ(Count("fdhdr where docno = '" + docno + "'"), "0");
    } else {
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer.substr(0, 300);
      EXPECT_NE(NextKey(answer), "");
    }
  }
  // admin's session goes on as his.
  EXPECT_TRUE(LoadedA1(AsUser("DoFormLoad", "fs1", "admin", Key("fs1", "admin"))));
}

// A login runs each of the project's variables' scripts, stored as the
// designer stores them ("l" lines) or as text, and the save it opens reads
// what they give; a variable with a value keeps it.
TEST_P(SessionUserE2E, ALoginRunsTheProjectsVariableScriptsInEitherForm) {
  Exec("update QVUSERS set password = '" + Md5Text("adm-pw") + "' where username = 'admin'");
  StoreAppVars("<x value=\"\"><l>x := {5}</l></x><y value=\"\">y := {6}</y><z value=\"7\"><l>z := {8}</l></z>");
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string open = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>";
    const size_t at = xml.find(open);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, open.size(), "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12><a13>x + {/} + y + {/} + z</a13>"
                                 "<a15>True</a15></remarks>");
  });
  const std::string answer = Login("fs7", "admin", Md5Text("adm-pw"), "V-1");
  EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer.substr(0, 300);
  EXPECT_EQ(Value("select remarks from fdhdr where docno = 'V-1'"), "5/6/7");
}

// Only the user whom the users table names "admin" is spared the count of
// failed logins and the lock. On PostgreSQL "Admin" is another person (a
// clerk): her failures count and lock her out, while admin's do not count.
// On MariaDB, whose collation ignores case, "Admin" is admin.
TEST_P(SessionUserE2E, OnlyTheUsersTablesAdminIsSparedTheLockOut) {
  const bool postgres = project->dbType == "postgre";
  Exec("update QVUSERS set password = '" + Md5Text("adm-pw") + "' where username = 'admin'");
  if (postgres) AddHer("her-pw", "guests");
  Exec("update qvprops set props = '<root><props><pwdsetting><maxlogintry>2</maxlogintry></pwdsetting></props>"
       "</root>' where name = 'app'");
  const std::string invalid = "\"Invalid username or password\"", saved = "{\"save\": \"success\"}",
                    locked = "\"Your account is locked. Please contact administrator to unlock.\"";
  // The counters are Admin's and admin's (one row on MariaDB).
  struct Case {
    std::string user, password, postgresAnswer, postgresTries, mariadbAnswer, mariadbTries;
  } const cases[] = {
      {"Admin", "wrong", invalid, "1/", invalid, "/"},
      {"Admin", "wrong", invalid, "2/", invalid, "/"},
      {"Admin", "wrong", locked, "3/", invalid, "/"},
      {"Admin", postgres ? "her-pw" : "adm-pw", locked, "3/", saved, "/"},
      {"admin", "wrong", invalid, "3/", invalid, "/"},
      {"admin", "adm-pw", saved, "3/", saved, "/"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string session = "lk" + std::to_string(++n);
    SCOPED_TRACE(session + " " + c.user + " " + c.password);
    const std::string answer = Login(session, c.user, Md5Text(c.password), "L-" + session);
    EXPECT_NE(answer.find(postgres ? c.postgresAnswer : c.mariadbAnswer), std::string::npos) << answer.substr(0, 300);
    EXPECT_EQ(Value("select logintry from QVUSERS where username = 'Admin'") + "/" +
                  Value("select logintry from QVUSERS where username = 'admin'"),
              postgres ? c.postgresTries : c.mariadbTries);
  }
}

// On a project without the open-sessions table the key's user is served
// from the user tables, and only while he is active there; when the user
// tables cannot be read either, the call is refused and the host's line
// says why.
TEST_P(SessionUserE2E, WithoutTheSessionsTableOnlyAnActiveUserIsServedAndAMissingTableIsNamed) {
  Exec("drop table qvmconnections");
  EXPECT_NE(AsUser("GetMETAdata", "fs1", "admin", Key("fs1", "admin")).find("MetaData fetched successfully."),
            std::string::npos);
  EXPECT_TRUE(LoadedA1(AsUser("DoFormLoad", "fs1", "admin", Key("fs1", "admin"))));
  struct Case {
    std::string what, statement, cause;
  } const cases[] = {
      {"inactive", "update QVUSERS set actflag = 'F' where username = 'admin'", "the user admin is inactive"},
      {"inactive (n)", "update QVUSERS set actflag = 'n' where username = 'admin'", "the user admin is inactive"},
      {"no user row", "delete from QVUSERLEVELGROUPS where username = 'admin'", ""},
      {"no users table", "drop table QVUSERS", "the users table could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec(c.statement);
    if (c.what == "no user row") Exec("delete from QVUSERS where username = 'admin'");
    const size_t before = host->Output().size();
    for (const std::string operation : {"GetMETAdata", "DoFormLoad"}) {
      const std::string answer = AsUser(operation, "fs1", "admin", Key("fs1", "admin"));
      EXPECT_NE(answer.find(kRefused), std::string::npos) << operation << ": " << answer.substr(0, 300);
      EXPECT_EQ(NextKey(answer), "") << operation;
    }
    const std::string lines = FailureLinesSince(before);
    for (const char* service : {"service=NexoAction ", "service=NexoTStruct "}) {
      const size_t at = lines.find(service);
      ASSERT_NE(at, std::string::npos) << lines;
      const std::string line = lines.substr(at, lines.find('\n', at) - at);
      EXPECT_NE(line.find("cause=\"session check: the open-sessions table could not be read ("), std::string::npos)
          << line;
      EXPECT_NE(line.find(c.cause.empty() ? "the users table has no user admin" : c.cause), std::string::npos)
          << line;
    }
  }
}

// The password login tells an inactive user only to whoever knows his
// password: a wrong one is answered as for any user, and counted.
TEST_P(SessionUserE2E, TheLoginChecksThePasswordBeforeItTellsTheUserIsInactive) {
  Exec("update QVUSERS set password = '" + Md5Text("str-pw") + "', actflag = 'F' where username = 'stranger'");
  Exec("update qvprops set props = '<root><props><pwdsetting><maxlogintry>5</maxlogintry></pwdsetting></props>"
       "</root>' where name = 'app'");
  struct Case {
    std::string password, answer, tries;
  } const cases[] = {
      {"wrong-pw", "Invalid username or password", "1"},
      {"str-pw", "Inactive User.", "1"},
      {"wrong-pw", "Invalid username or password", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string answer = Login("fs9", "stranger", Md5Text(c.password));
    EXPECT_NE(answer.find("\"" + c.answer + "\""), std::string::npos) << answer.substr(0, 300);
    EXPECT_EQ(Value("select logintry from QVUSERS where username = 'stranger'"), c.tries);
  }
}

QV_ON_EVERY_ENGINE(SessionUserE2E);

// Users whose names the users table's comparison takes as equal: on MariaDB
// "anß", "ANS" and "ans" are alike, and so are "BOB" and "bob", "ädmin" and
// "admin", "cy " and "cy"; on PostgreSQL each name is its own. The first of
// each pair, made first, is a clerk (his role reaches neither the order form
// fdord nor the report) with the password "sharp"; the second has the role
// default and his own password. The logins of the form service (SaveData),
// of the report service (GetIView with a password) and the published API's
// key (GetReport) each name the one user a name names: the row of that very
// name, else the only one the comparison finds; none where it finds several
// and none of that very name.
class UserNamesE2E : public SessionUserE2E {
 protected:
  void SetUp() override {
    SessionUserE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("insert into qvusergroups (groupno, groupname, userroles, actflag) values (2, 'clerks', 'clerk', 'T')");
    pugi::xml_document report;
    ASSERT_TRUE(report.load_string(
        "<root><rp cat=\"iview\"><a0>rp</a0><a2>rp</a2><a32>1</a32></rp><sql1 cat=\"sql\"><a1>sql1</a1>"
        "<a2>select docno from fdhdr where docno = 'A-1'</a2><a4>reportsql</a4></sql1><docno cat=\"querycol\">"
        "<a1>sql1</a1><a2>docno</a2><a3>Order no</a3><a4>c</a4><a5>0</a5><a17>70</a17></docno></root>"));
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider(dbm.get()).SetStructure("iviews", "rp", "rp", report, false);
    std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                           << "</sessionkeysecret><publishedapinumber>" << kApiNumber
                                           << "</publishedapinumber></root>";
    host.reset();
    host = StartServiceHost({QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH, QV_NEXOIVIEW_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }
  void AddUser(const std::string& name, const std::string& password, const std::string& group) {
    Exec("insert into QVUSERS (username, password, groupno, pageaccess, actflag) values ('" + name + "', '" +
         Md5Text(password) + "', " + (group == "admins" ? "1" : "2") + ", '', 'T')");
    Exec("insert into QVUSERLEVELGROUPS (username, usergroup, qvusername) values ('" + name + "', '" + group +
         "', '" + name + "')");
  }
  // What a road answered `name` with `password`: "saved by <createdby>",
  // "rows" for the report's row, or the refusal's message.
  std::string Road(const std::string& road, const std::string& name, const std::string& password) {
    static int n = 0;
    const std::string id = std::to_string(++n);
    if (road == "SaveData") {
      const std::string answer = Login("un" + id, name, Md5Text(password), "U-" + id);
      if (answer.find("{\"save\": \"success\"}") != std::string::npos)
        return "saved by " + Value("select createdby from fdhdr where docno = 'U-" + id + "'");
      return Message(answer);
    }
    const std::string body =
        road == "GetIView"
            ? R"({"getiview":{"username":")" + name + R"(","password":")" + Md5Text(password) +
                  R"(","qvpapp":"proj","name":"rp"}})"
            : R"({"getreport":{"token":")" + LowerMd5(std::string(kApiSeed) + kApiNumber + kApiSeed) +
                  R"(","seed":")" + kApiSeed + R"(","userauthkey":")" + MakeUserAuthKey(name) +
                  R"(","project":"proj","name":"rp"}})";
    const host::testing::HttpAnswer a = host::testing::Http(
        host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/" + road, body,
        {{"Content-Type", "application/json"}});
    if (a.status == 200 && a.body.find("\"A-1\"") != std::string::npos) return "rows";
    return Message(a.body);
  }
  // The message of a refusal, in any of the services' forms.
  static std::string Message(const std::string& answer) {
    for (const char* text : {"Invalid username or password", "User does not have access to this structure...",
                             "User does not have access to this report...", "is not a valid user."})
      if (answer.find(text) != std::string::npos) return text;
    return answer.substr(0, 300);
  }
  static constexpr const char* kApiNumber = "813377140512";
  static constexpr const char* kApiSeed = "a1b2c3";
};

TEST_P(UserNamesE2E, APasswordIsCheckedAgainstTheOneUserTheNameNames) {
  const std::string invalid = "Invalid username or password", notValid = "is not a valid user.";
  struct Pair {
    std::string first, second, alike;  // alike: the second in another form the comparison may take
  } const pairs[] = {
      {"anß", "ans", "ANS"}, {"BOB", "bob", "Bob"}, {"ädmin", "admin", "ÄDMIN"}, {"cy ", "cy", "cy  "}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE("\"" + p.first + "\" and \"" + p.second + "\"");
    Exec("delete from QVUSERLEVELGROUPS");
    Exec("delete from QVUSERS");
    AddUser(p.first, "sharp", "clerks");
    AddUser(p.second, "own-pw", "admins");
    struct Case {
      std::string road, name, password, answer;
    } const cases[] = {
        // Her password is not his: he is not she.
        {"SaveData", p.second, "sharp", invalid},
        {"GetIView", p.second, "sharp", invalid},
        // His own password logs him in as himself.
        {"SaveData", p.second, "own-pw", "saved by " + p.second},
        {"GetIView", p.second, "own-pw", "rows"},
        {"GetReport", p.second, "", "rows"},
        // She is herself, with her role.
        {"SaveData", p.first, "sharp", "User does not have access to this structure..."},
        {"GetIView", p.first, "sharp", "User does not have access to this report..."},
        {"GetReport", p.first, "", "User does not have access to this report..."},
        // A name that both rows answer to, neither by its very text, names
        // nobody (on PostgreSQL no row answers to it).
        {"SaveData", p.alike, "own-pw", invalid},
        {"SaveData", p.alike, "sharp", invalid},
        {"GetIView", p.alike, "own-pw", invalid},
        {"GetReport", p.alike, "", notValid},
    };
    for (const Case& c : cases)
      EXPECT_EQ(Road(c.road, c.name, c.password), c.answer) << c.road << " as \"" << c.name << "\" with " << c.password;
  }
}

QV_ON_EVERY_ENGINE(UserNamesE2E);

}  // namespace
}  // namespace qv::testing
