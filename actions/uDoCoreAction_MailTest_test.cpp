// The mail settings test against a real SMTP server (aiosmtpd, started by
// the test) with AUTH, on a free port without TLS and on 25, 587 (STARTTLS)
// and 465 (implicit TLS) of a loopback address of its own, with a
// self-signed certificate; and the platform login check.
#include <gtest/gtest.h>

#include "actions/uMailServerTestFixture.h"
#include "foundation/uMD5.h"

namespace qv::testing {
namespace {

constexpr const char* kUser = SmtpTestServer::kUser;
constexpr const char* kPassword = SmtpTestServer::kPassword;

class MailSettingsTest : public MailServerTest {
 protected:
  void SetUp() override {
    MailServerTest::SetUp();
    if (IsSkipped()) return;
    Exec("drop table if exists qvusers");
    Exec("CREATE TABLE qvusers (username VARCHAR(30), email VARCHAR(60), password VARCHAR(100), logintry NUMERIC(3))");
    Exec("INSERT INTO qvusers VALUES ('ann', 'Ann@X.org', '" + Md5("ann-pw") + "', null)");
    // Another user of ann's address: his password is not ann's.
    Exec("INSERT INTO qvusers VALUES ('bob', 'ann@x.org', '" + Md5("bob-pw") + "', null)");
    dbm->gf.username = "ann";
  }
  static std::string Md5(const std::string& text) {
    auto digest = NewMD5Digest();
    digest->Update(text);
    return LowerCase(digest->AsString());
  }
  std::string Test(const std::string& host, const std::string& port, const std::string& user = kUser,
                   const std::string& password = kPassword, const std::string& auth = "",
                   const std::string& from = "me@x.org") {
    return engine->TestMailSettings(host, port, user, password, auth, from);
  }
};

TEST_P(MailSettingsTest, TheServersLoginDecidesAndTheTestMailGoesToTheSender) {
  const std::string port = Smtp().port;
  EXPECT_EQ(Test(" 127.0.0.1 ", port), "Test mail has been sent to me@x.org");
  EXPECT_EQ(Smtp().Mails(), "me@x.org|me@x.org|Test Mail|auth|plain\n");
  Smtp().Forget();
  struct Case {
    const char* user;
    const char* password;
    const char* from;
    const char* answer;
    const char* mails;
  } cases[] = {
      {kUser, "wrong", "me@x.org", "Connection failed. : SMTP authentication failed.", ""},
      {kUser, "", "me@x.org", "Test mail has been sent to me@x.org", "me@x.org|me@x.org|Test Mail|anon|plain\n"},
      {kUser, kPassword, "refuse@x.org", "Error in sending mail through SMTP.", ""},
      {kUser, kPassword, " ", "Connection failed. : EmailId is not available for login user ann", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Test("127.0.0.1", port, c.user, c.password, "", c.from), c.answer) << c.password << c.from;
    EXPECT_EQ(Smtp().Mails(), c.mails) << c.answer;
    Smtp().Forget();
  }
  EXPECT_EQ(Test("127.0.0.1", "2x5"), "Connection failed. : '2x5' is not a valid integer value");
  // No port is the standard one, without TLS.
  EXPECT_EQ(Test(Smtp().address, ""), "Test mail has been sent to me@x.org");
  EXPECT_EQ(Smtp().Mails(), "me@x.org|me@x.org|Test Mail|auth|plain\n");
}

TEST_P(MailSettingsTest, ThePlatformLoginReplacesTheServersUnderAuth) {
  const std::string port = Smtp().port;
  EXPECT_EQ(Test("127.0.0.1", port, "ann@x.ORG", "ann-pw", "true"), "Test mail has been sent to me@x.org");
  // The server was not asked to authenticate.
  EXPECT_EQ(Smtp().Mails(), "me@x.org|me@x.org|Test Mail|anon|plain\n");
  EXPECT_EQ(Test("127.0.0.1", port, "ann@x.org", "ANN-PW", "true"), "Connection failed. : Invalid email/password.");
  EXPECT_EQ(engine->CheckMailLogin("ANN@x.org", "ann-pw"), "");
  for (const auto& [mail, password] : std::initializer_list<std::pair<const char*, std::string>>{
           {"ann@x.org' or '1'='1", "ann-pw"}, {"ann@x.org", Md5("ann-pw")}, {"ann@x.org", "bob-pw"}})
    EXPECT_EQ(engine->CheckMailLogin(mail, password), "Invalid email/password.") << mail << " " << password;
}

// The mail login counts failures as the password login does: only the user
// whom the users table names "admin" is spared. On PostgreSQL "Admin" is
// another person, whose failures count; on MariaDB she is admin.
TEST_P(MailSettingsTest, OnlyTheUsersTablesAdminIsSparedTheCountOfFailures) {
  const bool postgres = GetParam() == "postgre";
  Exec("INSERT INTO qvusers VALUES ('admin', 'adm@x.org', '" + Md5("adm-pw") + "', null)");
  if (postgres) Exec("INSERT INTO qvusers VALUES ('Admin', 'adm@x.org', '" + Md5("her-pw") + "', null)");
  dbm->gf.pwdmaxlogintry = 5;
  auto tries = [&] {
    return Scalar("select logintry from qvusers where username = 'Admin'") + "/" +
           Scalar("select logintry from qvusers where username = 'admin'");
  };
  for (const std::string user : {"Admin", "admin"}) {
    SCOPED_TRACE(user);
    dbm->gf.username = user;
    EXPECT_EQ(engine->CheckMailLogin("adm@x.org", "wrong"), "Invalid email/password.");
  }
  EXPECT_EQ(tries(), postgres ? "1/<null>" : "<null>/<null>");
}

TEST_P(MailSettingsTest, TheTlsPortsCheckThePeersCertificate) {
  const std::string& address = Smtp().address;
  for (const char* port : {"587", "465"}) {
    AllowSelfSigned(false);
    const std::string refused = Test(address, port);
    EXPECT_EQ(refused.rfind("Connection failed. : ", 0), 0u) << port << ": " << refused;
    EXPECT_EQ(Smtp().Mails(), "") << port;
    AllowSelfSigned(true);
    EXPECT_EQ(Test(address, port), "Test mail has been sent to me@x.org") << port;
    EXPECT_EQ(Smtp().Mails(), "me@x.org|me@x.org|Test Mail|auth|tls\n") << port;
    Smtp().Forget();
  }
}

QV_ON_ONE_ENGINE(MailSettingsTest);

}  // namespace
}  // namespace qv::testing
