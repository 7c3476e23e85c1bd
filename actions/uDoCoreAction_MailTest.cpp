// TDoCoreAction: the test of an application's mail settings: a connection
// with the platform's TLS rules, the login and one test mail to the sender.
#include <Poco/Exception.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SMTPClientSession.h>

#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlParams.h"
#include "mail/uMailConnection.h"

namespace qv {

namespace {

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
  std::unique_ptr<TMailConnection> connection;
  std::string answer;
  try {
    try {
      const int port = MailPortNumber(portno);
      connection = std::make_unique<TMailConnection>(host, port, MailAllowsSelfSigned(gf()));
      SMTPClientSession* session = &connection->Session();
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
  connection.reset();
  Trace("Mail settings test : ", answer);
  return answer;
}

}  // namespace qv
