// The mail settings test against a real SMTP server (aiosmtpd, started by
// the test) with AUTH, on a free port without TLS and on 25, 587 (STARTTLS)
// and 465 (implicit TLS) of a loopback address of its own, with a
// self-signed certificate; and the platform login check.
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "actions/uActionTestFixture.h"
#include "foundation/uFileUtils.h"
#include "foundation/uMD5.h"
#include "testsupport/TestCertificate.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret-pw";

// argv: folder, TLS address, certificate, key, user, password. Prints
// "ok <plain port>" once listening, or "busy" when the address's ports are taken.
const char kSmtpServer[] = R"(
import logging, os, socket, ssl, sys, time
from email import message_from_bytes
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
logging.disable(logging.CRITICAL)
folder, address, cert, key, user, password = sys.argv[1:7]
class Handler:
    def __init__(self, mode):
        self.mode = mode
    async def handle_RCPT(self, server, session, envelope, rcpt, options):
        if rcpt.startswith('refuse'):
            return '550 mailbox unavailable'
        envelope.rcpt_tos.append(rcpt)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        subject = message_from_bytes(envelope.content).get('Subject', '')
        with open(os.path.join(folder, 'mails.txt'), 'a') as f:
            f.write('%s|%s|%s|%s|%s\n' % (envelope.mail_from, ','.join(envelope.rcpt_tos), subject,
                                         'auth' if session.authenticated else 'anon', self.mode))
        return '250 accepted'
def auth(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    return AuthResult(success=ok, handled=False)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
probe = socket.socket()
probe.bind(('127.0.0.1', 0))
port = probe.getsockname()[1]
probe.close()
servers = [Controller(Handler('plain'), hostname='127.0.0.1', port=port, authenticator=auth, auth_require_tls=False)]
try:
    servers.append(Controller(Handler('tls'), hostname=address, port=587, tls_context=context, authenticator=auth,
                              auth_require_tls=True))
    servers.append(Controller(Handler('tls'), hostname=address, port=465, ssl_context=context, authenticator=auth,
                              auth_require_tls=False))
    servers.append(Controller(Handler('plain'), hostname=address, port=25, authenticator=auth,
                              auth_require_tls=False))
    for s in servers:
        s.start()
except Exception:
    print('busy', flush=True)
    sys.exit(0)
print('ok %d' % port, flush=True)
while True:
    time.sleep(3600)
)";

// The SMTP server for the whole process, on 127.0.0.<n> of a free n.
struct SmtpServer {
  SmtpServer() {
    folder = fs::temp_directory_path() / UniqueName("qvsmtp");
    fs::create_directories(folder);
    std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 10 && port.empty(); ++attempt) {
      address = "127.0.0." + std::to_string(std::uniform_int_distribution<int>(2, 250)(random));
      MakeCertificate(folder / "cert.pem", folder / "key.pem", address);
      Poco::Pipe out;
      auto handle = std::make_unique<Poco::ProcessHandle>(Poco::Process::launch(
          "/usr/bin/python3",
          {"-c", kSmtpServer, folder.string(), address, (folder / "cert.pem").string(), (folder / "key.pem").string(),
           kUser, kPassword},
          nullptr, &out, nullptr));
      Poco::PipeInputStream in(out);
      std::string line;
      std::getline(in, line);
      if (line.rfind("ok ", 0) == 0) {
        port = line.substr(3);
        process = std::move(handle);
      } else {
        handle->wait();
      }
    }
  }
  ~SmtpServer() {
    if (process) {
      Poco::Process::kill(*process);
      process->wait();
    }
    fs::remove_all(folder);
  }
  // The mails received so far, one line each: from|to|subject|auth|tls.
  std::string Mails() const {
    std::string text;
    ReadFileText((folder / "mails.txt").string(), text);
    return text;
  }
  void Forget() const { fs::remove(folder / "mails.txt"); }
  fs::path folder;
  std::string address, port;
  std::unique_ptr<Poco::ProcessHandle> process;
};

SmtpServer& Smtp() {
  static SmtpServer server;
  return server;
}

class MailSettingsTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
    Smtp().Forget();
    Exec("CREATE TABLE qvusers (username VARCHAR(30), email VARCHAR(60), password VARCHAR(100))");
    Exec("INSERT INTO qvusers VALUES ('ann', 'Ann@X.org', '" + Md5("ann-pw") + "')");
    dbm->gf.username = "ann";
  }
  static std::string Md5(const std::string& text) {
    auto digest = NewMD5Digest();
    digest->Update(text);
    return LowerCase(digest->AsString());
  }
  void AllowSelfSigned(bool allow) {
    settings.reset();
    settings.load_string(allow ? "<local><qvp_mailallowselfsigned>t</qvp_mailallowselfsigned></local>" : "<local/>");
    dbm->gf.LocalProps = settings.document_element();
  }
  std::string Test(const std::string& host, const std::string& port, const std::string& user = kUser,
                   const std::string& password = kPassword, const std::string& auth = "",
                   const std::string& from = "me@x.org") {
    return engine->TestMailSettings(host, port, user, password, auth, from);
  }
  pugi::xml_document settings;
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
  EXPECT_TRUE(engine->CheckMailLogin("ANN@x.org", "ann-pw"));
  EXPECT_FALSE(engine->CheckMailLogin("ann@x.org' or '1'='1", "ann-pw"));
  EXPECT_FALSE(engine->CheckMailLogin("ann@x.org", Md5("ann-pw")));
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
