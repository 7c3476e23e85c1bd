// A user's own password change under the policy and an administrator's
// reset, on every test engine; what is stored is a form the login reads.
#include <gtest/gtest.h>

#include <string>

#include "base/uStrUtils.h"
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

QV_ON_EVERY_ENGINE(PasswordChangeTest);

}  // namespace
}  // namespace qv::testing
