/*
 * Checks how a session object turns a request into a user with a group, roles and variables, and
 * when it refuses to. A fixture seeds one open session, builds request XML as text and, where a
 * test needs one, a session key. The tests open a session object on that request, call
 * ValidateSession and read the outcome from the general functions object of its database manager.
 * An empty return means accepted, while a refusal arrives as an exception. Most tests run once per
 * database engine, and the last one needs no fixture. Tests that write settings files or flip the
 * key switch do so before opening the session, since the session is set up under them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"
#include "session/uSessionTestSupport.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::testing {
namespace {

// Every refusal carries this one text, so an unknown session, a wrong user and a missing key look
// alike to the caller. The tests compare the whole message.
constexpr const char* kRefused = "Session Authentication failed...";

// The seeded row is the server's own record: session s1 belongs to alice, in group sales with the
// roles clerk and viewer. Tests use other values in the request, so an assertion shows which side
// a value came from.
class SessionCheck : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A skip raised in the base SetUp only ends that function, so it has to be checked here before
    // Exec needs a database.
    if (IsSkipped()) return;
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, "
         "pageaccess) values ('s1', 'alice', 'sales', '3', 'clerk,viewer', 'cat1')");
  }
  // The request of a session, its globalvars claiming whatever `claims` says.
  static std::string Request(const std::string& sessionid, const std::string& user,
                             const std::string& claims = "", const std::string& rest = "",
                             const std::string& key = "") {
    // The parts are pasted in unescaped, so callers write markup inside values as entities, such
    // as &lt;br&gt;. `rest` becomes a sibling of globalvars under the root.
    return "<root sessionid='" + sessionid + "' username='" + user + "' appsessionkey='" + key +
           "'><qvprops/><globalvars>" + claims + "</globalvars>" + rest + "</root>";
  }
  // A session key of this server for the session and user, issued now.
  std::string KeyFor(const std::string& sessionid, const std::string& user) const {
    // The key binds session id and user together with the server's secret, the project entry and
    // the current time, so a key made for s1 and alice does not speak for s1 and carol.
    return MakeSessionKey(ServerKeySecret(folder, ""), sessionid, user, project->Entry()->document_element(),
                   KeyTimeId(Now()));
  }
};

// Each claim differs from the seeded row except the username, which has to agree for the session
// to be accepted at all.
TEST_P(SessionCheck, ServerRecordOutweighsTheRequestsClaims) {
  auto s = Opened(Request("s1", "alice",
                          "<username>alice</username><usergroup>admin~7</usergroup>"
                          "<groupno>1</groupno><userroles>default,admin</userroles>"
                          "<pageaccess>all</pageaccess><project>en,sales</project>"));
  EXPECT_EQ(s->ValidateSession(), "");
  TGeneralFunctions& gf = s->dbm->gf;
  EXPECT_EQ(gf.username, "alice");
  EXPECT_EQ(gf.usergroup, "sales");
  EXPECT_EQ(gf.usergroupno, "3");
  EXPECT_EQ(gf.userroles, "clerk,viewer");
  EXPECT_EQ(gf.pageaccess, "cat1");
  // The ses_ fields keep what the request claimed, next to the gf fields that hold the recorded
  // values. Code that decides on rights has to read gf.
  EXPECT_EQ(s->ses_usergroup, "admin~7");
  EXPECT_EQ(s->ses_project, "en,sales");
  // The language is the part of the project value before the comma: "en,sales" gives "en".
  EXPECT_EQ(gf.Applanguage, "en");
  // The session id becomes a folder name in this path, which is why an id such as "../s1" is among
  // the refused cases below. Comparing as paths ignores differences in separators.
  EXPECT_EQ(fs::path(gf.StartPath), fs::path(JoinPath(folder, "Quvex/s1")));
  // None of the session values became an application variable.
  ASSERT_TRUE(gf.AppVars);
  EXPECT_EQ(gf.AppVars->Count(), 0u);
  EXPECT_FALSE(s->XMLDoc->document_element().child("globalvars"));
}

TEST_P(SessionCheck, Refusals) {
  // Both users exist in the users table, so the refusals below cannot be put down to an unknown
  // name.
  Exec("insert into QVUSERS (username, groupno, pageaccess) values ('carol', '1', 'x')");
  Exec("insert into QVUSERS (username, groupno, pageaccess) values ('alice', '3', 'cat1')");
  struct Case {
    std::string name, sessionid, user, claims;
    bool keyed;  // the request presents a key issued for its session id and user
  };
  const Case cases[] = {
      {"unknown session and user", "s2", "mallory", "", false},
      {"no session and no user", "s2", "", "", false},
      {"session of another user", "s1", "mallory", "", false},
      {"claimed in globalvars", "s1", "", "<username>carol</username>", false},
      {"session id naming a folder", "../s1", "carol", "", false},
      // Without a key nothing proves a user: the user tables do not stand in.
      {"no row, no key, a known user", "s2", "carol", "", false},
      {"no row, a known user's key", "s2", "carol", "", true},
      {"key of the session's user, another claimed", "s1", "alice", "<username>carol</username>", true},
      {"key of another user of the session", "s1", "carol", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch is on only while the session is opened. It is back to false before
    // ValidateSession runs, so what it changes must be settled by Opened.
    checkAppKeys = c.keyed;
    auto s = Opened(Request(c.sessionid, c.user, c.claims, "", c.keyed ? KeyFor(c.sessionid, c.user) : ""));
    checkAppKeys = false;
    EXPECT_EQ(Failure([&] { s->ValidateSession(); }), kRefused);
    // A failed validation must not leave the object marked as checked, since a caller could catch
    // the exception and go on using it.
    EXPECT_FALSE(s->CallerChecked());
  }
  // The same key with the session's row there is served, as its own user.
  checkAppKeys = true;
  // The accepted case shows that the keyed refusals above come from the mismatch and not from keys
  // failing in general. The switch stays on for the rest of this test.
  auto s = Opened(Request("s1", "alice", "<username>alice</username>", "", KeyFor("s1", "alice")));
  EXPECT_EQ(s->ValidateSession(), "");
  EXPECT_TRUE(s->CallerChecked());
  EXPECT_EQ(s->dbm->gf.userroles, "clerk,viewer");
  // A claim in another letter case agrees only where the users table's
  // comparison makes it the same user (MariaDB's default collation).
  auto cased = Opened(Request("s1", "alice", "<username>ALICE</username>", "", KeyFor("s1", "alice")));
  if (GetParam() == "postgre") {
    EXPECT_EQ(Failure([&] { cased->ValidateSession(); }), kRefused);
  } else {
    EXPECT_EQ(cased->ValidateSession(), "");
    // The name kept is the recorded "alice", not the claimed spelling "ALICE".
    EXPECT_EQ(cased->dbm->gf.username, "alice");
  }
}

// With no session table to look in, the key alone vouches for the user, and group, roles and page
// access are then read from the user tables.
TEST_P(SessionCheck, WithoutTheOpenSessionsTableAKeysOwnUserIsServed) {
  Exec("drop table qvmconnections");
  Exec("insert into QVUSERS (username, groupno, pageaccess) values ('bob', '4', 'CatB')");
  Exec("insert into QVUSERS (username, groupno, pageaccess) values ('carol', '1', 'x')");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values "
       "('bob', 'g1', null, null)");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values "
       "('bob', 'g2', '2000-01-01', '2000-12-31')");  // expired
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values "
       "('bob', 'g3', null, null)");
  // Carol's group would show up as extra length in bob's groups or roles if rows of another user
  // leaked in.
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values "
       "('carol', 'g9', null, null)");
  Exec("insert into qvusergroups (groupname, userroles) values ('g1', 'r1,r2')");
  Exec("insert into qvusergroups (groupname, userroles) values ('g2', 'r9')");
  Exec("insert into qvusergroups (groupname, userroles) values ('g3', 'r3')");
  Exec("insert into qvusergroups (groupname, userroles) values ('g9', 'default')");
  struct Case {
    std::string condition, groups, roles;
  };
  // The condition is SQL added to the group query and has to bring its own "and". It is stored as
  // XML text, so <> is written with entities. The second case drops g3 and with it the role r3.
  const Case cases[] = {
      {"", "g1,g3", "r1,r2,r3"},
      {"and usergroup &lt;&gt; 'g3'", "g1", "r1,r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    // The settings file is rewritten before each Opened, so each round's session starts from its
    // own condition.
    WriteFile("qvprops.xml", "<root><userlevel_access_condition>" + c.condition +
                                 "</userlevel_access_condition></root>");
    checkAppKeys = true;
    // Roles and variables the request names do not count.
    auto s = Opened(Request("s7", "bob", "<userroles>admin</userroles>",
                            "<uservars><UserRoles>default</UserRoles><USERNAME>carol</USERNAME></uservars>",
                            KeyFor("s7", "bob")));
    checkAppKeys = false;
    s->ValidateSession();
    TGeneralFunctions& gf = s->dbm->gf;
    EXPECT_EQ(gf.username, "bob");
    EXPECT_EQ(gf.usergroupno, "4");
    EXPECT_EQ(gf.pageaccess, "catb");
    EXPECT_EQ(gf.AppVars->Count(), 0u);
    // The order in which groups and roles come back is not fixed, so length and content are
    // checked separately: "g1,g3" and "g3,g1" both have five characters.
    std::string groups = gf.usergroup, roles = gf.userroles;
    EXPECT_EQ(groups.size(), c.groups.size());
    for (const char* g : {"g1", "g3"})
      EXPECT_EQ(groups.find(g) != std::string::npos, c.groups.find(g) != std::string::npos);
    EXPECT_EQ(roles.size(), c.roles.size()) << roles;
    s->MakeInUserRoles();
    // r1 and r2 stay adjacent whatever the order of the groups, because they come from the single
    // stored value "r1,r2".
    EXPECT_NE(gf.inuserroles.find("'r1','r2'"), std::string::npos);
  }
  // Another user named beside bob's key, or no key at all: refused.
  for (const auto& [claims, keyed] : {std::pair<std::string, bool>{"<username>carol</username>", true},
                                      std::pair<std::string, bool>{"", false}}) {
    // The first round has bob's key but claims carol. The second has no key, and with the session
    // table dropped nothing else can prove bob.
    checkAppKeys = keyed;
    auto s = Opened(Request("s7", "bob", claims, "", keyed ? KeyFor("s7", "bob") : ""));
    checkAppKeys = false;
    EXPECT_EQ(Failure([&] { s->ValidateSession(); }), kRefused) << claims;
  }
}

// Whether a read takes a lock is the project's: the request's
// qvp_lockonread is dropped with the other names of the server's.
TEST_P(SessionCheck, SessionVariablesAndTheirSwitches) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "locks on read stored" : "no lock setting stored");
    auto s = Opened(Request(
        "s1", "alice",
        "<appvartypes>cnncnnnc</appvartypes><note>a&lt;br&gt;&lt;br&gt;b&lt;br&gt;c</note>"
        "<millions>T</millions><MILLIONS>T</MILLIONS><qvp_lockonread>TRUE</qvp_lockonread>"
        "<AutoSelectCompatibility>True</AutoSelectCompatibility><QvDecimal>3</QvDecimal>"
        "<last>z</last>",
        "<uservars><u1>v1</u1></uservars>"
        "<dbmemvars>[{\"ratec\":5,\"flagn\":null,\"named\":\"01/02/2024\"}]</dbmemvars>"
        "<configdata>{\"configdata\":{\"Theme\":\"dark&lt;br&gt;mode\"}}</configdata>"));
    TGeneralFunctions& gf = s->dbm->gf;
    gf.AppXML = std::make_unique<pugi::xml_document>();
    // The project setting is planted before validation. The request sends TRUE in both rounds, so
    // only this document can make the results differ.
    gf.AppXML->load_string(stored ? "<root><props><appvars><qvp_lockonread value='True'/></appvars></props></root>"
                                  : "<root><props/></root>");
    s->ValidateSession();
    // In globalvars a double <br> becomes CR LF and a single one CR, while configdata simply loses
    // its <br>. A dbmemvars key ends in its type letter: "ratec" gives rate with type c, and a
    // null value becomes empty text. The eight letters of appvartypes cover the seven globalvars
    // and then u1.
    const std::string expected[] = {"note=a\r\nb\rc", "millions=T", "MILLIONS=T", "QvDecimal=3", "last=z",
                                    "u1=v1",          "rate=5",     "flag=",      "name=01/02/2024", "Theme=darkmode"};
    // Stops the test here on a mismatch, because the loop below indexes both lists by position.
    ASSERT_EQ(gf.AppVars->Count(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ((*gf.AppVars)[i], expected[i]);
    // The letters of the removed qvp_lockonread and AutoSelectCompatibility went with them.
    EXPECT_EQ(gf.AppVarTypes, "cnnnnc" "cnd" "c");
    EXPECT_TRUE(gf.Millions);
    EXPECT_EQ(gf.Qvp_LockOnRead, stored);
    // This name is taken out of the variable list yet still sets its switch from the request,
    // unlike qvp_lockonread.
    EXPECT_TRUE(gf.AutoselectCompatibility);
    EXPECT_EQ(gf.qvdecimal, 3);
    for (const char* gone : {"globalvars", "uservars", "dbmemvars", "configdata"})
      EXPECT_FALSE(s->XMLDoc->document_element().child(gone)) << gone;
  }
}

// One node is cut off in the middle and the other is an array where an object is expected. Neither
// may make the validation fail.
TEST_P(SessionCheck, MalformedJsonNodesRegisterNothing) {
  auto s = Opened(Request("s1", "alice", "",
                          "<dbmemvars>[{\"ac\":</dbmemvars><configdata>[1,2]</configdata>"));
  s->ValidateSession();
  EXPECT_EQ(s->dbm->gf.AppVars->Count(), 0u);
}

TEST_P(SessionCheck, SessionRecordCachedInRedis) {
  const auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  // The node name "cache" here is what the sessioncache setting below refers to, so the two have
  // to stay equal.
  WriteFile("redisconns.xml", "<root><cache><host>" + redis->host + "</host><port>" +
                                  std::to_string(redis->port) + "</port></cache></root>");
  WriteFile("qvprops.xml", "<root><sessioncache>cache</sessioncache></root>");
  // Redis keeps entries beyond a single test, so a fixed id could be answered by an entry of an
  // earlier run or of another engine.
  const std::string sessionid = UniqueName("s");
  Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, "
       "pageaccess) values ('" + sessionid + "', 'dave', 'g', '1', 'r', 'p')");
  // This first validation reads the row and fills the cache that the next steps depend on.
  Opened(Request(sessionid, "dave"))->ValidateSession();
  // Once cached, the session stands without its row until the cache expires.
  Exec("delete from qvmconnections where sessionid = '" + sessionid + "'");
  auto again = Opened(Request(sessionid, "dave"));
  again->ValidateSession();
  EXPECT_EQ(again->dbm->gf.userroles, "r");
  // The cache is keyed by the claimed user too: another claim is not served from it.
  auto other = Opened(Request(sessionid, "erin"));
  EXPECT_EQ(Failure([&] { other->ValidateSession(); }), kRefused);
}

// Without this instantiation the TEST_P cases above would not run. The parameter is the engine's
// name, which Refusals compares with "postgre".
QV_ON_EVERY_ENGINE(SessionCheck);

TEST(SessionObject, InUserRolesAndErrorNode) {
  TNexoCommonObj s;
  s.XMLDoc = std::make_shared<pugi::xml_document>();
  s.CreateDbManager("proj");
  // The list ends at the first empty name, so "a,,b" gives only 'a'. A quote within a role is
  // doubled to keep the SQL literal intact.
  const std::pair<std::string, std::string> cases[] = {
      {"a,b", "'a','b'"}, {"a,,b", "'a'"}, {"", ""}, {"o'k", "'o''k'"}};
  for (const auto& [roles, quoted] : cases) {
    s.dbm->gf.userroles = roles;
    s.MakeInUserRoles();
    EXPECT_EQ(s.dbm->gf.inuserroles, quoted) << roles;
  }
  // A double quote in the message is replaced by ^^dq, so it cannot end the JSON string early.
  EXPECT_EQ(TNexoCommonObj::CreateErrNode("say \"no\""),
            "{\"error\":[{\"msg\":\"say ^^dqno^^dq\"}]}");
}

}  // namespace
}  // namespace qv::testing
