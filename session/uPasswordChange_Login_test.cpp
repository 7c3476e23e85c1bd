// A password the provider's password change sets is the one the login
// takes: the new one logs in, the old one no longer, in both stored forms.
#include <gtest/gtest.h>

#include <string>

#include "database/uDBManager.h"
#include "foundation/uSettings.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionTestSupport.h"

namespace qv::testing {
namespace {

class PasswordChangeLogin : public LoginTest {};

TEST_P(PasswordChangeLogin, TheNewPasswordLogsInAndTheOldOneNoLonger) {
  SetFieldEncryptionKey("field key of the tests");
  struct Case {
    std::string user;
    bool aes;
    std::string request;  // the new password's element
  };
  const Case cases[] = {
      {"dora", false, "<md5pwd>" + Digest("new-pass-1") + "</md5pwd>"},  // a digest, as clients send it
      {"emil", false, "<md5pwd>new-pass-1</md5pwd>"},                   // a clear text is made a digest
      {"fred", true, "<pwd>new-pass-1</pwd>"},                          // encrypted (32 digits)
      {"gina", true, "<pwd>a much longer new pass</pwd>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    AddUser(c.user, Digest("old-pass-1"));
    auto session = Opened("<root><qvprops/></root>", "Login");
    TDBManager& dbm = *session->dbm;
    dbm.gf.username = c.user;
    dbm.gf.pwd_AES = c.aes;
    TQvProvider provider(&dbm);
    auto request = ParseXmlText("<r>" + c.request + "<oldpwd>old-pass-1</oldpwd></r>");
    EXPECT_EQ(provider.ChangePassword(c.user, request->document_element(), "F"), "Password is changed successfully");
    const std::string fresh = c.user == "gina" ? "a much longer new pass" : "new-pass-1";
    EXPECT_EQ(Opened("<root><qvprops/></root>", "Login")->ValidatePassword(c.user, Digest(fresh), ""), "done");
    EXPECT_EQ(Opened("<root><qvprops/></root>", "Login")->ValidatePassword(c.user, Digest("old-pass-1"), ""),
              "Invalid username or password");
  }
}

QV_ON_EVERY_ENGINE(PasswordChangeLogin);

}  // namespace
}  // namespace qv::testing
