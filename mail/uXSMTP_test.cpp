// The mail sender against a real SMTP server (aiosmtpd on loopback, with
// AUTH, STARTTLS and implicit TLS): the transport each port chooses, the
// login that never goes out in clear, the messages read back with the MIME
// reader (headers, charset, parts), placeholders, the workflow's HTML and
// the failures that send nothing.
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <sstream>

#include "actions/uMailServerTestFixture.h"
#include "mail/uXSMTP.h"
#include "mail/uXSMTPTestFixture.h"

namespace qv::testing {
namespace {

constexpr const char* kUser = SmtpTestServer::kUser;
constexpr const char* kPassword = SmtpTestServer::kPassword;

class MailSenderTest : public MailServerTest {
 protected:
  void SetUp() override {
    MailServerTest::SetUp();
    if (IsSkipped()) return;
    AllowSelfSigned(true);
    Server("127.0.0.1", Smtp().port);
    dbm->gf.MailFrom = "me@x.org";
    dbm->gf.DoDebug.SetActive(true);
    dbm->gf.DoDebug.Msg = [this](const std::string& line) { trace += line + "\n"; };
  }
  void Server(const std::string& host, const std::string& port, const std::string& user = "",
              const std::string& password = "") {
    TGeneralFunctions& g = dbm->gf;
    g.MailHost = host;
    g.MailPort = port;
    g.MailUserId = user;
    g.MailPassword = password;
  }
  // A form mail's node: the children given, then msoutlook unless given.
  static std::string Node(const std::string& children, const std::string& outlook = "false") {
    return "<mail>" + children + (outlook.empty() ? "" : "<msoutlook>" + outlook + "</msoutlook>") + "</mail>";
  }
  static std::string Mail(const std::string& to = "to@x.org", const std::string& subject = "Hello",
                          const std::string& body = "<IO>Line one</IO>") {
    return "<mailto>" + to + "</mailto><cc></cc><subject>" + subject + "</subject><body>" + body + "</body>";
  }
  // The sender's answer, or "raised: " and its message.
  std::string Send(const std::string& node, const std::function<void(TXSMTP&)>& setup = {}) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(node.c_str())) << node;
    TXSMTP sender;
    sender.Qvpro = provider.get();
    sender.Parser = engine->CoreParser;
    sender.StructName = "sorder";
    sender.StructType = "tstruct";
    if (setup) setup(sender);
    try {
      return sender.SendMail(doc.document_element());
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  Received Only() {
    const std::vector<std::string> messages = Smtp().Messages();
    EXPECT_EQ(messages.size(), 1u);
    return Received(messages.empty() ? std::string() : messages.back());
  }
  std::string trace;
};

TEST_P(MailSenderTest, ThePortChoosesTheTransportAndTheLoginNeverGoesInClear) {
  const std::string& tls = Smtp().address;
  const std::string& plain = Smtp().port;
  struct Case {
    std::string host, port, user, password, authVar, answer, mail, logins;
  } cases[] = {
      {"127.0.0.1", plain, "", "", "", "", "me@x.org|to@x.org|Hello|anon|plain\n", ""},
      // A plain port that offers no STARTTLS: the login is refused before it is sent.
      {"127.0.0.1", plain, kUser, kPassword, "",
       "raised: The SMTP server does not offer STARTTLS: the mail login is not sent unencrypted", "", ""},
      {tls, "2525", kUser, kPassword, "", "", "me@x.org|to@x.org|Hello|auth|starttls\n", "LOGIN tls\n"},
      {tls, "587", kUser, kPassword, "", "", "me@x.org|to@x.org|Hello|auth|tls\n", "LOGIN tls\n"},
      {tls, "465", kUser, kPassword, "", "", "me@x.org|to@x.org|Hello|auth|tls\n", "LOGIN tls\n"},
      // No port is 25, plain; no login without a password or under transparent auth.
      {tls, "", "", "", "", "", "me@x.org|to@x.org|Hello|anon|plain\n", ""},
      {tls, "2525", kUser, "", "", "", "me@x.org|to@x.org|Hello|anon|starttls\n", ""},
      {tls, "465", kUser, kPassword, "True", "", "me@x.org|to@x.org|Hello|anon|tls\n", ""},
      {tls, "587", kUser, "wrong", "", "raised: SMTP authentication failed", "", "LOGIN tls\n"},
      {"127.0.0.1", "2x5", "", "", "", "raised: '2x5' is not a valid integer value", "", ""},
  };
  for (const Case& c : cases) {
    Server(c.host, c.port, c.user, c.password);
    Var("transparent_mailauth", c.authVar);
    EXPECT_EQ(Send(Node(Mail())), c.answer) << c.port << " " << c.password;
    EXPECT_EQ(Smtp().Mails(), c.mail) << c.port << " " << c.password;
    EXPECT_EQ(Smtp().Conversation(), c.logins) << c.port << " " << c.password;
    Smtp().Forget();
  }
  // The password reaches no trace line; the server and user do.
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
  EXPECT_NE(trace.find("Host=" + tls + " port=587 user=tester\n"), std::string::npos) << trace;

  // TLS checks the peer's certificate unless self-signed peers are allowed.
  AllowSelfSigned(false);
  for (const char* port : {"465", "587"}) {
    Server(tls, port, kUser, kPassword);
    EXPECT_EQ(Send(Node(Mail())).rfind("raised: ", 0), 0u) << port;
    EXPECT_EQ(Smtp().Mails(), "") << port;
  }
  EXPECT_EQ(Smtp().Conversation(), "");
}

TEST_P(MailSenderTest, AFormMailReadsBackWithItsHeadersCharsetAndPlaceholders) {
  Var("customer", "Müller & Co");
  Var("amount", "1234.5", 'n');
  Var("boss", "boss@x.org");
  Var("Qvp_FromMailId", " sales@x.org ");
  const std::string node = Node("<bcc>:boss</bcc>" +
                                Mail(" to@x.org, two@x.org ", "Order for :customer",
                                     "<IO>Dear :customer</IO><IO>you owe :amount to :nosuch now</IO>"));
  EXPECT_EQ(Send(node, [](TXSMTP& s) {
              s.FormatNumber = [](const std::string& name, const std::string& value) { return name + "=" + value; };
            }),
            "");
  EXPECT_EQ(Smtp().Mails(), "sales@x.org|to@x.org,two@x.org,boss@x.org|=?UTF-8?q?Order_for_M=C3=BCller_&_Co?=|anon|plain\n");
  const Received mail = Only();
  EXPECT_EQ(mail.Header("From"), "sales@x.org");
  EXPECT_EQ(mail.Header("To"), "<to@x.org>, <two@x.org>");
  EXPECT_EQ(mail.message.getSubject(), "Order for Müller & Co");
  EXPECT_EQ(mail.Header("Bcc"), "");
  EXPECT_EQ(mail.message.getContentType(), "text/plain; charset=UTF-8");
  EXPECT_EQ(mail.message.getContent(), "Dear Müller & Co\r\nyou owe amount=1234.5 to :nosuch now\r\n");
  EXPECT_TRUE(mail.parts.empty());
  Smtp().Forget();

  // Without placeholders: the texts as they stand, the sender's own address.
  Var("Qvp_FromMailId", "");
  EXPECT_EQ(Send(Node(Mail("to@x.org", "Plain", "<IO>Größe</IO>"))), "");
  const Received plain = Only();
  EXPECT_EQ(plain.Header("From"), "me@x.org");
  EXPECT_EQ(plain.message.getContentType(), "text/plain; charset=UTF-8");
  EXPECT_EQ(plain.message.getContent(), "Größe\r\n");
  Smtp().Forget();

  // The desktop route's message goes over SMTP too.
  EXPECT_EQ(Send(Node(Mail("to@x.org", "Desk"), "TRUE")), "The mail has been sent");
  EXPECT_EQ(Only().message.getContent(), "Line one\r\n");
}

TEST_P(MailSenderTest, AWorkflowMailIsHtmlBetweenItsHeadAndEndLines) {
  TStringList head, end;
  head.Add("<html><body>");
  end.Add("</body></html>");
  auto workflow = [&](TXSMTP& s) {
    s.fromworkflow = true;
    s.mlstlst = &head;
    s.mlenlst = &end;
  };
  Var("step", "approval");
  struct Case {
    std::string outlook, body, html;
  } cases[] = {
      {"false", "<IO>Please see :step</IO><IO>Thanks</IO>", "<html><body>\r\nPlease see approval<br>Thanks\r\n</body></html>\r\n"},
      {"false", "<IO>&lt;html&gt;:step a&lt;/html&gt;</IO><IO>b</IO>",
       "<html><body>\r\n<html>approval a</html>\r\nb\r\n</body></html>\r\n"},
      // The desktop route builds the HTML for every workflow mail.
      {"true", "<IO>One</IO><IO>Two</IO>", "<html><body>\r\nOne<br>Two\r\n</body></html>\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Send(Node(Mail("to@x.org", "Step", c.body), c.outlook), workflow).rfind("raised", 0), 0u);
    const Received mail = Only();
    EXPECT_EQ(mail.message.getContentType().rfind("multipart/mixed", 0), 0u) << mail.message.getContentType();
    ASSERT_EQ(mail.parts.size(), 1u) << c.body;
    EXPECT_EQ(mail.parts[0].type, "text/html; charset=UTF-8");
    EXPECT_EQ(mail.parts[0].text, c.html);
    Smtp().Forget();
  }
  // Without placeholders: the body lines as plain text, no head or end lines, no character set.
  EXPECT_EQ(Send(Node(Mail("to@x.org", "Step", "<IO>One</IO><IO>Two</IO>")), workflow), "");
  const Received plain = Only();
  EXPECT_EQ(plain.message.getContentType(), "text/plain");
  EXPECT_EQ(plain.message.getContent(), "One\r\nTwo\r\n");
}

TEST_P(MailSenderTest, AMailThatCannotGoOutSaysWhyAndSendsNothing) {
  Var("nobody", "");
  Server(Smtp().address, "465", kUser, kPassword);
  struct Case {
    std::string node, answer;
  } cases[] = {
      {Node(Mail()), ""},
      {Node(Mail(), ""), "raised: Node \"msoutlook\" not found"},
      {Node("<mailto>to@x.org</mailto><subject>s</subject>"), "raised: Node \"cc\" not found"},
      {Node(Mail(" ")), "raised: To address can't be empty"},
      {Node(Mail(":nobody")), "raised: To address can't be empty"},
      {Node(Mail(":nobody"), "true"), "raised: To address can't be empty"},
      {Node(Mail(" , ")), "raised: To address can't be empty"},
      // The server's refusal with its enhanced status code.
      {Node(Mail("refuse@x.org")),
       "raised: Recipient rejected: <refuse@x.org>: 550 5.1.1 mailbox unavailable\r\n5.1.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.node), c.answer) << c.node;
    EXPECT_EQ(Smtp().Messages().size(), c.answer.empty() ? 1u : 0u) << c.node;
    Smtp().Forget();
  }
  // A refused connection is the client's error.
  Server("127.0.0.1", "1");
  EXPECT_EQ(Send(Node(Mail())).rfind("raised: Connection refused", 0), 0u);
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

QV_ON_ONE_ENGINE(MailSenderTest);

}  // namespace
}  // namespace qv::testing
