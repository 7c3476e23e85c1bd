// TDoCoreAction: the test of an application's mail settings: a connection
// with the platform's TLS rules, the login and one test mail to the sender.
#include <Poco/Exception.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SMTPClientSession.h>

#include <memory>
#include <optional>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlParams.h"
#include "mail/uMailAddress.h"
#include "mail/uMailConnection.h"
#include "session/uLoginTries.h"
#include "session/uSessionKey.h"

namespace qv {

namespace {

// The refusal of the message by the server, as opposed to a failure of the connection.
struct SendRefused {};

}  // namespace

// Returns an empty text when the login is accepted and the refusal's text otherwise. An unknown
// session user gets the same words as a wrong password.
std::string TDoCoreAction::CheckMailLogin(const std::string& userid, const std::string& pwd) {
  TGeneralFunctions& g = gf();
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(pwd);
  // The session user's own row: the test is a check of his password, and
  // counts its failures as his login does.
  TConnection* connection = dbm().Connection;
  const std::optional<std::string> user = NamedUser(connection, g, g.username);
  if (!user) return "Invalid email/password.";
  const TUserColumnFilter row = UserRowFilter(connection, g, "username", "uname", *user);
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select password, logintry from qvusers where " + row.sql + " and " + g.SQLLower +
                "(email) = :emailid");
  q->AssignParams({row.param, TextParam("emailid", LowerCase(userid))});
  q->open();
  if (q->isempty()) return "Invalid email/password.";
  const std::string stored = Trim(q->Fields(0).AsString());
  const std::string tries = q->Fields(1).AsString();
  q->close();
  const bool admin = IsAdministrator(connection, g, *user);
  // A row without a password matches nothing. Both digests are put in lower case, so the case of
  // their hex letters does not matter. The failed try is counted here, and the count decides which
  // refusal is returned.
  if (stored.empty() || !SameSecret(LowerCase(stored), LowerCase(digest->AsString())))
    return CountFailedTry(connection, g, row, tries, admin) ? kAccountLocked : "Invalid email/password.";
  // The administrator leaves before the lock check and the reset.
  if (admin) return {};
  // A locked account is refused even with the right password, and its count is reset only after
  // this check.
  if (TriesLocked(g, tries)) return kAccountLocked;
  ResetTries(connection, g, row, tries);
  return {};
}

// Gives every expected outcome back as a text. The inner try turns Poco errors into QvException,
// the outer one adds the "Connection failed. : " prefix to them and to the refusals thrown here.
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
      // Only the exact text true selects the platform's check, and the SMTP server is then not
      // asked to authenticate. Otherwise a login is made if both user and password are given; with
      // an empty password the mail is sent without one.
      if (IsValAuth == "true") {
        const std::string refused = CheckMailLogin(userid, pwd);
        if (!refused.empty()) throw QvException(refused);
      } else if (!userid.empty() && !pwd.empty()) {
        // Only the server's refusal becomes the fixed authentication message; other network errors
        // go on to the handlers below with their own text.
        try {
          session->login(SMTPClientSession::AUTH_PLAIN, Trim(userid), Trim(pwd));
        } catch (const Poco::Net::SMTPException&) {
          good = false;
        }
      }
      if (!good) throw QvException("SMTP authentication failed.");
      const std::string to = Trim(mailfrom);
      if (to.empty()) throw QvException("EmailId is not available for login user " + gf().username);
      // One checked address: no value of the request becomes a command.
      const std::optional<TMailAddress> address = ParseMailAddress(to);
      if (!address) throw QvException("The mail address " + to + " is not one address");
      Poco::Net::MailMessage message;
      message.setSender(SenderText(*address));
      message.addRecipient(Poco::Net::MailRecipient(Poco::Net::MailRecipient::PRIMARY_RECIPIENT, address->address,
                                                    HeaderText(address->name, true)));
      message.setSubject("Test Mail");
      message.setContent("Test Mail");
      // SendRefused is neither a Poco nor a standard exception, so it passes both of those
      // handlers and reaches its own. A refused sender thus gets the answer about sending, without
      // the connection prefix, and the server's words go to the trace.
      try {
        session->sendMessage(message);
      } catch (const Poco::Net::SMTPException& e) {
        Trace("Test mail refused : ", e.displayText());
        throw SendRefused{};
      }
      answer = "Test mail has been sent to " + to;
    } catch (const Poco::Exception& e) {
      // The displayText of a Poco exception includes its message, while what() gives only the
      // general name of the error.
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
