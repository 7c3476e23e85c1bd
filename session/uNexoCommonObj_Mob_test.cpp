#include <gtest/gtest.h>

#include <filesystem>

#include "base/uJson.h"

#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"
#include "session/uSessionTestSupport.h"

namespace fs = std::filesystem;

namespace qv::testing {
namespace {

constexpr const char* kInvalid = "Invalid username or password";
constexpr const char* kLocked = "Your account is locked. Please contact administrator to unlock.";

using ReportLogins = LoginTest;

TEST_P(ReportLogins, SessionCheckOfTheReportService) {
  const std::string pw = Digest("pw");
  AddUser("Erin", pw);
  Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, "
       "pageaccess, project, appvars) values ('m1', 'frank', 'g1,g2', '4', 'r1', 'cat', "
       "'de,proj', 'a=1\nb=x`cn`ignored')");
  Exec("insert into qvmconnections (sessionid, username, project, appvars) values ('m2', "
       "'gina', 'proj', 'only=1')");
  struct Case {
    std::string name, attributes, answer;
  };
  const Case cases[] = {
      {"login", "username='Erin' password='" + pw + "' sessionid='m1'", ""},
      {"failed login", "username='Erin' password='bad'", "{\"error\":\"" + std::string(kInvalid) + "\"}"},
      {"password without a user is a session check", "password='" + pw + "' sessionid='m1'", ""},
      {"no session", "", "{\"error\":\"Invalid Session\"}"},
      {"unknown session", "sessionid='zz'",
       "{\"error\":\"Disconnected because you have logged into another session.\"}"},
      {"session row without types", "sessionid='m2'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Opened("<root " + c.attributes + "><qvprops/></root>", "Get IView");
    TGeneralFunctions& gf = s->dbm->gf;
    gf.MobileWSFlag = true;
    gf.Applanguage = "en";
    EXPECT_EQ(s->ValidateSessionForMob(), c.answer);
    if (c.name == "login") {
      EXPECT_EQ(gf.username, "Erin");  // as stored
      EXPECT_EQ(gf.SessionId, "");
      EXPECT_EQ(fs::path(gf.StartPath), fs::path(JoinPath(folder, "MobileLog/Erin")));
      EXPECT_TRUE(fs::is_directory(gf.StartPath));
      ASSERT_TRUE(s->JObject);
      EXPECT_EQ(s->JObject->count("password"), 0u);
    } else if (c.name.rfind("password without", 0) == 0) {
      EXPECT_EQ(gf.username, "frank");
      EXPECT_EQ(gf.usergroup, "g1,g2");
      EXPECT_EQ(gf.usergroupno, "4");
      EXPECT_EQ(gf.Applanguage, "de");
      EXPECT_EQ(gf.AppVars->Text(), "a=1\nb=x\n");
      EXPECT_EQ(gf.AppVarTypes, "cn");
      EXPECT_EQ(gf.DoDebug.Qvp_logfname, "m1.txt");
      EXPECT_EQ(fs::path(gf.StartPath), fs::path(JoinPath(folder, "MobileLog/m1")));
    } else if (c.name == "session row without types") {
      EXPECT_EQ(gf.Applanguage, "en");
      EXPECT_EQ(gf.AppVars->Text(), "only=1\n");
      EXPECT_EQ(gf.AppVarTypes, "");
    }
  }
  // Two sessions' checks in turn on one thread: each call is its own
  // session's user, folder and log line.
  for (const auto& [session, user] : {std::pair{"m1", "frank"}, {"m2", "gina"}, {"m1", "frank"}}) {
    SCOPED_TRACE(session);
    auto s = Opened("<root sessionid='" + std::string(session) + "'><qvprops/></root>", "Get IView");
    TGeneralFunctions& gf = s->dbm->gf;
    gf.MobileWSFlag = true;
    EXPECT_EQ(s->ValidateSessionForMob(), "");
    EXPECT_EQ(gf.username, user);
    EXPECT_EQ(fs::path(gf.StartPath), fs::path(JoinPath(folder, "MobileLog/" + std::string(session))));
    const std::string logged = gf.connectionname + "\\" + user;
    EXPECT_TRUE(gf.Qvp_logstr.ends_with(": " + logged)) << gf.Qvp_logstr;
  }
  // Checks in a row under two services folders: each start path is in the
  // folder set when it is made.
  const std::string other = folder + "_other";
  for (const std::string& set : {other, folder, other, folder}) {
    SCOPED_TRACE(set);
    auto s = Opened("<root sessionid='m1'><qvprops/></root>", "Get IView");
    s->dbm->gf.MobileWSFlag = true;
    SetServicesFolder(set);
    EXPECT_EQ(s->ValidateSessionForMob(), "");
    EXPECT_EQ(fs::path(s->dbm->gf.StartPath), fs::path(JoinPath(set, "MobileLog/m1")));
    SetServicesFolder(folder);
  }
}

TEST_P(ReportLogins, MobilePasswordTwin) {
  const std::string pw = Digest("pw");
  AddUser("Hank", pw);
  Exec("delete from qvprops where name = 'app'");
  Exec("insert into qvprops (name, blobno, maxlogintry) values ('app', 1, 3)");
  auto login = [&](const std::string& user, const std::string& pwd, int policyTries = 0) {
    auto s = Opened("<root><qvprops/></root>", "Login");
    s->dbm->gf.pwdmaxlogintry = policyTries;
    const std::string answer = s->ValidateMobPassword(user, pwd, "");
    if (answer == "done") {
      EXPECT_EQ(s->dbm->gf.username, "Hank");
    }
    return answer;
  };
  // Without a policy the properties row's maximum counts, and locks before the password.
  for (int attempt = 1; attempt <= 3; ++attempt) EXPECT_EQ(login("hank", "bad"), kInvalid);
  EXPECT_EQ(Value("select logintry from QVUSERS where username = 'Hank'"), "3");
  EXPECT_EQ(login("HANK", pw), kLocked);
  Exec("update QVUSERS set logintry = 2 where username = 'Hank'");
  EXPECT_EQ(login("hAnK", pw), "done");
  EXPECT_EQ(Value("select logintry from QVUSERS where username = 'Hank'"), "0");
  // With a policy the full rules run: the lock message comes with the failure past the maximum.
  Exec("update QVUSERS set logintry = 3 where username = 'Hank'");
  EXPECT_EQ(login("hank", "bad", 3), kLocked);
  Exec("update QVUSERS set logintry = 4 where username = 'Hank'");
  EXPECT_EQ(login("hank", pw, 3), kLocked);
  Exec("update QVUSERS set logintry = 0, actflag = 'N' where username = 'Hank'");
  EXPECT_EQ(login("hank", pw), "Inactive User.");
  EXPECT_EQ(login("hank", "bad"), kInvalid);
  EXPECT_EQ(login("nobody", pw), kInvalid);
  Exec("update QVUSERS set actflag = 'T' where username = 'Hank'");
  Exec("delete from QVUSERLEVELGROUPS");
  EXPECT_EQ(login("hank", pw), "Login failed. Userroles expired or not assigned");
}

TEST_P(ReportLogins, OpenSessionForGivenGroups) {
  struct Case {
    std::string groups, answer, usergroup, roles;
  };
  const Case cases[] = {
      {"g1", "done", "g1", "r1"},
      {"g1,,g2", "done", "g1", "r1"},
      {"g2,g1", "done", "g2,g1", "r1,r2"},
      {",g1", "Open Seesion failed ?Userroles expired or not assigned", "", ""},
      {"", "Open Seesion failed ?Userroles expired or not assigned", "", ""},
      {"x') or ('1'='1", "done", "x') or ('1'='1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    auto s = Opened("<root><qvprops/></root>", "OpenSessionForFlutter");
    EXPECT_EQ(s->OpenSessionForFlutter(c.groups), c.answer);
    EXPECT_EQ(s->dbm->gf.usergroup, c.usergroup);
    EXPECT_EQ(s->dbm->gf.userroles, c.roles);
  }
}

TEST_P(ReportLogins, RestApiUsers) {
  AddUser("Ivy", Digest("pw"), "nickname = 'Iv'", "g2,g1");
  AddUser("old", Digest("pw"), "actflag = 'F'");
  AddUser("gone", Digest("pw"), "", "");
  // No "Quvex" folder yet: the user's folder is made with its parents.
  auto key = [](const std::string& name) { return MakeUserAuthKey(name, "27"); };
  struct Case {
    std::string name, key, answer;
  };
  const Case cases[] = {
      {"user", key("Ivy"), "done"},
      {"letter in the key", "41a", "The username '' is not a valid user."},
      {"blank in the key", key("Ivy") + " ", "The username '' is not a valid user."},
      {"digits after the key", key("Ivy") + "99", "The username '' is not a valid user."},
      {"empty key", "", "The username '' is not a valid user."},
      {"unknown user", key("zed"), "The username 'zed' is not a valid user."},
      {"inactive", key("old"), "The username old belongs to an inactive user."},
      {"no valid group", key("gone"),
       "User roles are either expired or not assigned for the user gone."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Opened("<root><qvprops/></root>", "getreport");
    s->dbm->gf.MobileWSFlag = true;
    s->enableAPILogging = true;
    EXPECT_EQ(s->ValidateAppUser(c.key), c.answer);
    if (c.answer != "done") continue;
    TGeneralFunctions& gf = s->dbm->gf;
    EXPECT_EQ(gf.username, "Ivy");
    EXPECT_EQ(s->NickName, "Iv");
    EXPECT_EQ(gf.userroles, "r1,r2");
    EXPECT_EQ(gf.inuserroles, "'r1','r2'");
    EXPECT_EQ(s->roleslp, "hp1");
    EXPECT_EQ(fs::path(gf.StartPath), fs::path(JoinPath(folder, "Quvex/Ivy")));
    EXPECT_TRUE(fs::is_directory(gf.StartPath));
  }
}

QV_ON_EVERY_ENGINE(ReportLogins);

TEST(ReportEscapes, DecodedInOrder) {
  struct Case {
    std::string text, decoded;
  };
  const Case cases[] = {
      {"a&perc;b&equalto;c", "a%b=c"},
      {"&gt;&lt;&apos;&quot;", "><'\""},
      {"&amp;lt;", "&lt;"},
      {"&amp;quot;", "\""},
      {"x&amp;y&perc;&perc;", "x&y%%"},
      {"plain; perc; lt;", "plain; perc; lt;"},
      {"&", "&"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TNexoCommonObj::ReplaceSepcialCharsInJSON(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace qv::testing
