// TDoCoreAction: the test of an application's mail settings: a connection
// with the platform's TLS rules, the login and one test mail to the sender.
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SMTPClientSession.h>
#include <Poco/Net/SecureSMTPClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <memory>
#include <mutex>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

constexpr long kMailTimeoutSeconds = 30;

// The client context of both TLS ports: TLS 1.2 or later, the peer's
// certificate checked against the system's authorities unless self-signed
// peers are allowed.
Poco::Net::Context::Ptr MailContext(bool allowSelfSigned) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { Poco::Net::initializeSSL(); });
  using Poco::Net::Context;
  Context::Ptr context =
      new Context(Context::TLS_CLIENT_USE, "", "", "", allowSelfSigned ? Context::VERIFY_NONE : Context::VERIFY_RELAXED,
                  9, !allowSelfSigned, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
  context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
  return context;
}

// The refusal of the message by the server, as opposed to a failure of the connection.
struct SendRefused {};

}  // namespace

bool TDoCoreAction::CheckMailLogin(const std::string& userid, const std::string& pwd) {
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(pwd);
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select email, password from qvusers where " + gf().SQLLower +
                "(email) = :emailid and password = :pwd ");
  q->AssignParams({TextParam("emailid", LowerCase(userid)), TextParam("pwd", LowerCase(digest->AsString()))});
  q->open();
  const bool found = !q->isempty();
  q->close();
  return found;
}

std::string TDoCoreAction::TestMailSettings(const std::string& host, const std::string& portno,
                                            const std::string& userid, const std::string& pwd,
                                            const std::string& IsValAuth, const std::string& mailfrom) {
  using Poco::Net::SMTPClientSession;
  std::unique_ptr<SMTPClientSession> session;
  std::string answer;
  try {
    try {
      const std::string server = Trim(host);
      const int port = Trim(portno).empty() ? 25 : TextToInt(Trim(portno));
      if (port <= 0 || port > 65535) throw QvException("'" + portno + "' is not a valid port");
      const bool allowSelfSigned = LowerCase(Trim(gf().GetRegistry("qvp_mailallowselfsigned"))) == "t";
      const Poco::Timespan timeout(kMailTimeoutSeconds, 0);
      if (port == 465) {
        Poco::Net::SecureStreamSocket socket(Poco::Net::SocketAddress(server, static_cast<Poco::UInt16>(port)), server,
                                             MailContext(allowSelfSigned));
        session = std::make_unique<SMTPClientSession>(socket);
        session->setTimeout(timeout);
        session->login();
      } else if (port == 587) {
        auto secure = std::make_unique<Poco::Net::SecureSMTPClientSession>(server, static_cast<Poco::UInt16>(port));
        secure->setTimeout(timeout);
        secure->login();
        if (!secure->startTLS(MailContext(allowSelfSigned)))
          throw QvException("The server did not start TLS");
        secure->login();
        session = std::move(secure);
      } else {
        session = std::make_unique<SMTPClientSession>(server, static_cast<Poco::UInt16>(port));
        session->setTimeout(timeout);
        session->login();
      }
      bool good = true;
      if (IsValAuth == "true") {
        if (!CheckMailLogin(userid, pwd)) throw QvException("Invalid email/password.");
      } else if (!userid.empty() && !pwd.empty()) {
        try {
          session->login(SMTPClientSession::AUTH_PLAIN, Trim(userid), Trim(pwd));
        } catch (const Poco::Net::SMTPException&) {
          good = false;
        }
      }
      if (!good) throw QvException("SMTP authentication failed.");
      const std::string to = Trim(mailfrom);
      if (to.empty()) throw QvException("EmailId is not available for login user " + gf().username);
      Poco::Net::MailMessage message;
      message.setSender(to);
      message.addRecipient(Poco::Net::MailRecipient(Poco::Net::MailRecipient::PRIMARY_RECIPIENT, to));
      message.setSubject("Test Mail");
      message.setContent("Test Mail");
      try {
        session->sendMessage(message);
      } catch (const Poco::Net::SMTPException& e) {
        Trace("Test mail refused : ", e.displayText());
        throw SendRefused{};
      }
      answer = "Test mail has been sent to " + to;
    } catch (const Poco::Exception& e) {
      throw QvException(e.displayText());
    }
  } catch (const SendRefused&) {
    answer = "Error in sending mail through SMTP.";
  } catch (const std::exception& e) {
    answer = std::string("Connection failed. : ") + e.what();
  }
  if (session) {
    try {
      session->close();
    } catch (...) {
      // The answer is known; a failing QUIT changes nothing.
    }
  }
  Trace("Mail settings test : ", answer);
  return answer;
}

}  // namespace qv
