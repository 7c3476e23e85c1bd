#include <gtest/gtest.h>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSettings.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionTestSupport.h"

namespace qv::testing {
namespace {

constexpr const char* kInvalid = "Invalid username or password";
constexpr const char* kLocked = "Your account is locked. Please contact administrator to unlock.";

class Login : public LoginTest {
 protected:
  std::unique_ptr<TNexoCommonObj> Session(int maxTries = 0) {
    auto s = Opened("<root><qvprops/></root>", "Login");
    s->dbm->gf.pwdmaxlogintry = maxTries;
    return s;
  }
  std::string Tries(const std::string& user) {
    return Value("select logintry from QVUSERS where username = '" + user + "'");
  }
};

TEST_P(Login, EveryRuleAnswersItsMessage) {
  SetFieldEncryptionKey("field key of the tests");
  const std::string plain = "correct horse battery";  // encrypts to more than 32 digits
  const std::string encrypted = TGeneralFunctions().EncryptStr(plain);
  ASSERT_GT(encrypted.size(), 32u);
  struct Case {
    std::string name, stored, set, groups, pwd, seed, loginip, answer;
  };
  const std::string pw = Digest("pw");
  const Case cases[] = {
      {"stored digest sent as it is", pw, "", "g1", pw, "", "", "done"},
      {"seeded digest", pw, "", "g1", Digest("s33d" + pw), "s33d", "", "done"},
      {"digest of another case", pw, "", "g1", UpperCase(pw), "", "", kInvalid},
      {"seeded digest of another seed", pw, "", "g1", Digest("x" + pw), "s33d", "", kInvalid},
      {"wrong password", pw, "", "g1", Digest("px"), "", "", kInvalid},
      {"inactive N", pw, "actflag = 'N'", "g1", pw, "", "", "Inactive User."},
      {"inactive f", pw, "actflag = 'f'", "g1", pw, "", "", "Inactive User."},
      // The password first: a wrong one tells nothing of the user.
      {"inactive, wrong password", pw, "actflag = 'n'", "g1", "bad", "", "", kInvalid},
      {"address restricted, none known", pw, "isip = 't', ipaddr = '10.0.0.1,10.0.0.2'", "g1",
       pw, "", "", "You are trying to login from an unauthenticated ip address..."},
      {"address in the list", pw, "isip = 'T', ipaddr = '10.0.0.1,10.0.0.2'", "g1", pw, "",
       "10.0.0.2", "done"},
      {"address only part of one", pw, "isip = 't', ipaddr = '10.0.0.12'", "g1", pw, "",
       "10.0.0.1", "You are trying to login from an unauthenticated ip address..."},
      {"address list not switched on", pw, "isip = 'f', ipaddr = '10.0.0.12'", "g1", pw, "", "",
       "done"},
      {"no valid group", pw, "", "", pw, "", "", "Login failed ?Userroles expired or not assigned"},
      {"encrypted, digest of the plain", encrypted, "", "g1", Digest(plain), "", "", "done"},
      {"encrypted, seeded digest", encrypted, "", "g1", Digest("q1" + Digest(plain)), "q1", "",
       "done"},
      {"encrypted, wrong", encrypted, "", "g1", Digest("other"), "", "", kInvalid},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = "user" + std::to_string(++n);
    AddUser(user, c.stored, c.set, c.groups);
    auto s = Session();
    s->loginip = c.loginip;
    EXPECT_EQ(s->ValidatePassword(user, c.pwd, c.seed), c.answer);
  }
  auto s = Session();
  EXPECT_EQ(s->ValidatePassword("nobody", pw, ""), kInvalid);
  // A group that ended yesterday is not valid today.
  AddUser("late", pw, "", "");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values ('late', "
       "'g1', null, " + DaysAgo(1) + ")");
  EXPECT_EQ(Session()->ValidatePassword("late", pw, ""),
            "Login failed ?Userroles expired or not assigned");
}

TEST_P(Login, LockOutCounter) {
  const std::string pw = Digest("pw");
  AddUser("bob", pw);
  // Three failures answer the plain message and count; the fourth locks.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Session(3)->ValidatePassword("bob", "bad", ""), attempt <= 3 ? kInvalid : kLocked);
    EXPECT_EQ(Tries("bob"), std::to_string(attempt));
  }
  struct Case {
    std::string name, user, before;  // before: logintry ("" for null)
    int max;
    bool right;
    std::string answer, after;
  };
  const Case cases[] = {
      {"right password at the maximum", "bob", "3", 3, true, "done", "0"},
      {"right password above the maximum", "bob", "4", 3, true, kLocked, "4"},
      {"null counter counts one", "bob", "", 3, false, kInvalid, "1"},
      {"no lock-out leaves the counter", "bob", "7", 0, false, kInvalid, "7"},
      {"no lock-out, right password resets", "bob", "7", 0, true, "done", "0"},
      // The administrator is the row the users table names "admin".
      {"admin is never counted", "admin", "1", 3, false, kInvalid, "1"},
      {"admin failing past the maximum", "admin", "3", 3, false, kLocked, "3"},
      {"admin is never locked on success", "admin", "9", 3, true, "done", "9"},
  };
  AddUser("admin", pw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("update QVUSERS set logintry = " + (c.before.empty() ? "null" : c.before) +
         " where username = '" + c.user + "'");
    EXPECT_EQ(Session(c.max)->ValidatePassword(c.user, c.right ? pw : "bad", ""), c.answer);
    EXPECT_EQ(Tries(c.user), c.after);
  }
}

TEST_P(Login, ExpiryAndForcedChange) {
  const std::string pw = Digest("pw");
  struct Case {
    std::string name;
    int changedDaysAgo;  // -1: no policy row
    std::string change, isfirsttime;
    int maxTries;
    std::string first;
    int within;
  };
  const Case cases[] = {
      {"changed 87 days ago: 4 days left", 87, "", "F", 0, "0", 4},
      {"changed 80 days ago: not yet warned", 80, "", "F", 0, "0", 0},
      {"changed 95 days ago: expired", 95, "", "F", 0, "2", -4},
      {"no policy row: expired", -1, "", "F", 0, "2", 0},
      {"forced change wins over expiry", 95, "Y", "F", 3, "3", -4},
      {"forced change needs the lock-out", 10, "y", "F", 0, "0", 0},
      {"first login: lower-case f", 10, "", "f", 0, "1", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = "exp" + std::to_string(++n);
    AddUser(user, pw, "isfirsttime = '" + c.isfirsttime + "'");
    if (c.changedDaysAgo >= 0)
      Exec("insert into qvuserspwdpolicy (username, pwdchangedate, pwdchange) values ('" + user + "', " + DaysAgo(c.changedDaysAgo) +
           ", '" + c.change + "')");
    auto s = Session(c.maxTries);
    TGeneralFunctions& gf = s->dbm->gf;
    gf.pwdexpdays = 90;
    gf.pwdalterdays = 5;
    EXPECT_EQ(s->ValidatePassword(user, pw, ""), "done");
    EXPECT_EQ(s->firsttimelogin, c.first);
    EXPECT_EQ(gf.pwdexpdayswithin, c.within);
  }
  // The user's own expiry replaces the policy's.
  AddUser("own", pw, "pwdexpdays = 10");
  Exec("insert into qvuserspwdpolicy (username, pwdchangedate, pwdchange) values ('own', " + DaysAgo(20) + ", '')");
  auto s = Session();
  s->dbm->gf.pwdexpdays = 90;
  EXPECT_EQ(s->ValidatePassword("own", pw, ""), "done");
  EXPECT_EQ(s->dbm->gf.pwdexpdays, 10);
  EXPECT_EQ(s->firsttimelogin, "2");
}

TEST_P(Login, WhatASuccessfulLoginLeaves) {
  const std::string pw = Digest("pw");
  AddUser("carol", pw,
          "nickname = 'Caz', mobile = '555', pageaccess = 'CatB', importstruct = 'y', "
          "isuniquehybrid = 't', isfirsttime = null",
          "g2,g1,carol");
  Exec("insert into qvusergroups (groupname, userroles, homepage) values ('carol', 'r9', 'hp9')");
  // The access condition's parameter is a variable of the call's expression engine.
  WriteFile("qvprops.xml", "<root><userlevel_access_condition>and usergroup &lt;&gt; :username"
                           "</userlevel_access_condition></root>");
  // A script computes one application variable; a database function gives memory variables.
  Exec("delete from qvprops where name = 'app'");
  Exec("insert into qvprops (name, blobno, props) values ('app', 1, '<app><props><appvars>"
       "<x>x := 2 + 3</x><y value=\"fixed\"/></appvars></props></app>')");
  Exec("insert into qvpdef_qvvars values ('qvmem_region', 'username', '', '', 'T', 'F', 'F')");
  auto s = Opened("<root><qvprops/></root>", "Login");
  TGeneralFunctions& gf = s->dbm->gf;
  gf.ServiceName = "Login";
  gf.username = "carol";
  EXPECT_EQ(s->ValidatePassword("carol", pw, ""), "done");
  EXPECT_EQ(s->NickName, "Caz");
  EXPECT_EQ(s->MobileNo, "555");
  EXPECT_EQ(s->impaccess, "y");
  EXPECT_EQ(s->isuniquehybrid, "T");
  EXPECT_EQ(s->firsttimelogin, "1");
  EXPECT_EQ(s->webskin, "blue");
  EXPECT_EQ(gf.usergroupno, "5");
  EXPECT_EQ(gf.pageaccess, "catb");
  EXPECT_EQ(gf.usergroup.size(), 5u);  // g1 and g2, not carol
  EXPECT_NE(gf.usergroup.find("g1"), std::string::npos);
  EXPECT_NE(gf.usergroup.find("g2"), std::string::npos);
  EXPECT_NE(s->u_Group.find("'g1'"), std::string::npos);
  EXPECT_EQ(gf.userroles, "r1,r2");
  EXPECT_EQ(s->roleslp, "hp1");
  ASSERT_TRUE(gf.AppVars);
  EXPECT_EQ(gf.AppVars->Values("x"), "5");
  EXPECT_EQ(gf.AppVars->Values("y"), "fixed");
  EXPECT_EQ(gf.AppVars->Values("region"), "north-carol");
  EXPECT_EQ(gf.AppVars->Values("limit"), "7");
}

TEST_P(Login, ExternalLoginQuery) {
  const std::string pw = Digest("pw");
  AddUser("dave", Digest("stored elsewhere"));
  Exec("insert into extpw values ('dave', 'outside')");
  struct Case {
    std::string setting, pwd, answer;
  };
  const std::string query = "select secret from extpw where username = :u";
  const Case cases[] = {
      {"<loginkey enc='no'>" + query + "</loginkey>", " " + Digest("outside") + " ", "done"},
      {"<loginkey enc='no'>" + query + "</loginkey>", pw, kInvalid},
      {"<loginkey>" + query + "</loginkey>", Digest("outside"), kInvalid},
      {"<loginkey>" + query + "</loginkey>", "   ", kInvalid},
      {"<loginkey enc='no'>select secret from extpw where username = :u and 1 = 0</loginkey>",
       Digest("outside"), kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + c.pwd);
    WriteFile("qvprops.xml", "<root>" + c.setting + "</root>");
    EXPECT_EQ(Session()->ValidatePassword("dave", c.pwd, ""), c.answer);
  }
  // The request's own loginkey is never used.
  WriteFile("qvprops.xml", "<root/>");
  auto s = Opened("<root><qvprops><loginkey enc='no'>" + query + "</loginkey></qvprops></root>",
                  "Login");
  EXPECT_EQ(s->ValidatePassword("dave", Digest("outside"), ""), kInvalid);
}

QV_ON_EVERY_ENGINE(Login);

}  // namespace
}  // namespace qv::testing
