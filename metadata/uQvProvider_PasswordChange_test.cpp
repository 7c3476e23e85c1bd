// A user's own password change under the policy and an administrator's
// reset, on every test engine; what is stored is a form the login reads.
#include <gtest/gtest.h>

#include <string>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uSettings.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

std::string Md5(const std::string& text) {
  auto digest = NewMD5Digest();
  digest->Update(text);
  return LowerCase(digest->AsString());
}

class PasswordChangeTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/users");
    Exec("update qvusers set password = '" + Md5("old-pass") + "', logintry = 3 where username = 'alice'");
    Exec("update qvuserspwdpolicy set prevpwds = '" + Md5("p1") + "," + Md5("p2") + "," + Md5("p3") +
         "' where username = 'alice'");
    TGeneralFunctions& g = dbm->gf;
    g.pwdminchars = 8;
    g.pwdalphanum = true;
    g.pwdprevnos = 3;
    g.username = "alice";
    g.userroles = "clerk";
  }
  std::string Change(const std::string& request, const std::string& first = "F") {
    try {
      return provider->ChangePassword("Alice", ParseXmlText(request)->document_element(), first);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::string Stored() { return Scalar("select password from qvusers where username = 'alice'"); }
  std::string Policy() {
    return Rows("select pwdchange, case when pwdchangedate is null then 'no date' else 'dated' end, prevpwds "
                "from qvuserspwdpolicy where lower(username) = 'alice'");
  }
};

TEST_P(PasswordChangeTest, TheOwnChangePassesThePolicyAndStoresADigest) {
  KeepTrace();
  const std::string history = Md5("p1") + "," + Md5("p2") + "," + Md5("p3");
  struct Case {
    std::string request, answer;
  };
  const Case cases[] = {
      {"<r><md5pwd> short1 </md5pwd><oldpwd>old-pass</oldpwd></r>", "Password should be minimum 8 characters"},
      {"<r><md5pwd>not-alpha!</md5pwd><oldpwd>old-pass</oldpwd></r>", "Password should be Alpha Numeric"},
      {"<r><md5pwd>goodpass1</md5pwd><oldpwd>wrong</oldpwd></r>", "Incorrect old password."},
      // A digest in capitals is the stored lower-case one.
      {"<r><md5pwd>" + UpperCase(Md5("p2")) + "</md5pwd><oldpwd>old-pass</oldpwd></r>",
       "New password should not be same as last 3 passwords"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Change(c.request), c.answer);
    EXPECT_EQ(Stored(), Md5("old-pass"));
    EXPECT_EQ(Policy(), "N|no date|" + history + ";");
  }
  // A clear text received is stored as its digest, which joins the history.
  EXPECT_EQ(Change("<r><md5pwd>goodpass1</md5pwd><oldpwd>old-pass</oldpwd></r>"), "Password is changed successfully");
  EXPECT_EQ(Stored(), Md5("goodpass1"));
  EXPECT_EQ(Policy(), "N|dated|" + Md5("p2") + "," + Md5("p3") + "," + Md5("goodpass1") + ";");
  EXPECT_EQ(Rows("select isfirsttime, logintry from qvusers where username = 'alice'"), "F|3;");
  // A digest received is stored as it is, lower-cased.
  EXPECT_EQ(Change("<r><md5pwd>" + UpperCase(Md5("newer-pass")) + "</md5pwd><oldpwd>goodpass1</oldpwd></r>"),
            "Password is changed successfully");
  EXPECT_EQ(Stored(), Md5("newer-pass"));
  // A stored digest in capitals is not the old password's.
  Exec("update qvusers set password = '" + UpperCase(Md5("old2")) + "' where username = 'alice'");
  EXPECT_EQ(Change("<r><md5pwd>goodpass9</md5pwd><oldpwd>old2</oldpwd></r>"), "Incorrect old password.");
  for (const auto& line : dbm->gf.DoDebug.tracefile.Items())
    for (const std::string& secret : {std::string("goodpass"), Md5("goodpass1"), Md5("p2"), std::string("old-pass")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_P(PasswordChangeTest, OnlyTheAdministratorResetsAndTheHistoryStays) {
  const std::string history = Md5("p1") + "," + Md5("p2") + "," + Md5("p3");
  const std::string reset = "<r><md5pwd>" + Md5("p2") + "</md5pwd><changebyadmin>YES</changebyadmin></r>";
  EXPECT_EQ(Change(reset, "T"), "Only the administrator may reset another user's password");
  EXPECT_EQ(Stored(), Md5("old-pass"));
  for (const auto& [user, roles] : {std::pair<std::string, std::string>{"admin", "clerk"}, {"boss", "x,default"}}) {
    SCOPED_TRACE(user);
    dbm->gf.username = user;
    dbm->gf.userroles = roles;
    Exec("update qvusers set logintry = 3 where username = 'alice'");
    EXPECT_EQ(Change(reset, "T"), "Password is reset");  // no policy, no old password
    EXPECT_EQ(Stored(), Md5("p2"));
    EXPECT_EQ(Rows("select isfirsttime, logintry from qvusers where username = 'alice'"), "T|0;");
    EXPECT_EQ(Policy(), "Y|no date|" + history + ";");
  }
  dbm->gf.username = "boss";
  dbm->gf.userroles = "nodefault";
  EXPECT_EQ(Change(reset, "T"), "Only the administrator may reset another user's password");
}

TEST_P(PasswordChangeTest, InTheEncryptionModeTheStoredFormIsEncrypted) {
  SetFieldEncryptionKey("field key of the tests");
  dbm->gf.pwd_AES = true;
  dbm->gf.pwdprevnos = 0;
  EXPECT_EQ(Change("<r><pwd>clearpass9</pwd><oldpwd>old-pass</oldpwd></r>"), "Password is changed successfully");
  EXPECT_EQ(Stored(), dbm->gf.EncryptStr("clearpass9"));
  // An encrypted value received is kept as it is; its clear text meets the policy.
  const std::string encrypted = dbm->gf.EncryptStr("other99x");
  EXPECT_EQ(Change("<r><pwd>" + dbm->gf.EncryptStr("short") + "</pwd><oldpwd>clearpass9</oldpwd></r>"),
            "Password should be minimum 8 characters");
  EXPECT_EQ(Change("<r><pwd>" + encrypted + "</pwd><oldpwd>clearpass9</oldpwd></r>"), "Password is changed successfully");
  EXPECT_EQ(Stored(), encrypted);
  EXPECT_EQ(Policy(), "N|dated|;");  // no history kept without the policy
}

// A name in another letter case is the user's only where the users table
// says so. On PostgreSQL, whose users table holds "Alice" beside alice and
// "Admin" beside admin (other persons), Alice's change leaves alice's
// password and policy row alone, and Admin resets no one's password. On
// MariaDB, whose collation ignores case, the names are alice and admin.
TEST_P(PasswordChangeTest, ANameInAnotherLetterCaseIsTheUserOnlyWhereTheUsersTableSaysSo) {
  const bool postgres = GetParam() == "postgre";
  const std::string history = Md5("p1") + "," + Md5("p2") + "," + Md5("p3");
  Exec("insert into qvusers (username, password) values ('admin', 'x')");
  if (postgres) {
    Exec("insert into qvusers (username, password) values ('Alice', '" + Md5("old-pass") + "')");
    Exec("insert into qvusers (username, password) values ('Admin', 'y')");
  }
  struct Case {
    std::string user, request, first, answer, postgresAlice, mariadbAlice;
  } const cases[] = {
      {"Alice", "<r><md5pwd>goodpass1</md5pwd><oldpwd>old-pass</oldpwd></r>", "F", "Password is changed successfully",
       Md5("old-pass") + "|N|no date|" + history, Md5("goodpass1") + "|N|dated|" + Md5("p2") + "," + Md5("p3") + "," +
                                                     Md5("goodpass1")},
      {"Admin", "<r><md5pwd>" + Md5("p9") + "</md5pwd><changebyadmin>yes</changebyadmin></r>", "T",
       postgres ? "Only the administrator may reset another user's password" : "Password is reset",
       Md5("old-pass") + "|N|no date|" + history, Md5("p9") + "|Y|dated|" + Md5("p2") + "," + Md5("p3") + "," +
                                                     Md5("goodpass1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    dbm->gf.username = c.user;
    EXPECT_EQ(Change(c.request, c.first), c.answer);
    EXPECT_EQ(Stored() + "|" +
                  Rows("select pwdchange, case when pwdchangedate is null then 'no date' else 'dated' end, prevpwds "
                       "from qvuserspwdpolicy where username = 'alice'"),
              (postgres ? c.postgresAlice : c.mariadbAlice) + ";");
  }
  if (postgres) {
    EXPECT_EQ(Scalar("select password from qvusers where username = 'Alice'"), Md5("goodpass1"));
  }
}

// Access, which cannot run here: the statements with its own lower-case
// function and every value bound (whether this engine runs them does not
// count).
TEST_P(PasswordChangeTest, AccessGetsItsOwnStatements) {
  SetDialectStrings(dbm->gf, "access", false);
  try {
    provider->CheckOldPwd("old-pass", "Alice");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(provider->x->GetSqlText(), "select password from qvusers where lcase(username) = lcase(:uname)");
  dbm->gf.username = "admin";
  Change("<r><md5pwd>" + Md5("p9") + "</md5pwd><changebyadmin>yes</changebyadmin></r>", "T");
  EXPECT_EQ(provider->x->GetSqlText(),
            "update qvusers set password = :pwd,isfirsttime = :first,logintry = '0' where lcase(username) = "
            "lcase(:uname)");
}

QV_ON_EVERY_ENGINE(PasswordChangeTest);

}  // namespace
}  // namespace qv::testing
