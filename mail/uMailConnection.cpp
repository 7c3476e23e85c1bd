/*
 * Opens an SMTP session, encrypts it according to the port and logs in over it. The constructor
 * connects and greets, StartTLS swaps a plain session to TLS and greets again, and `encrypted_`
 * records which state holds. Login is meant to follow encryption.
 */
#include "mail/uMailConnection.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureSMTPClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <mutex>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

Poco::Net::Context::Ptr MailContext(bool allowSelfSigned) {
  static std::once_flag initialised;
  // The SSL library has to be set up before the first context, and once is enough for all threads.
  std::call_once(initialised, [] { Poco::Net::initializeSSL(); });
  using Poco::Net::Context;
  Context::Ptr context =
      new Context(Context::TLS_CLIENT_USE, "", "", "", allowSelfSigned ? Context::VERIFY_NONE : Context::VERIFY_RELAXED,
                  9, !allowSelfSigned, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
  context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
  return context;
}

std::string Base64(const std::string& text) {
  std::ostringstream out;
  Poco::Base64Encoder encoder(out);
  // Line breaks in the output would cut the credential into several SMTP lines.
  encoder.rdbuf()->setLineLength(0);
  encoder << text;
  // Writes the last, padded group: without it "ab" would not yield its "YWI=".
  encoder.close();
  return out.str();
}

}  // namespace

bool MailAllowsSelfSigned(const TGeneralFunctions& gf) {
  return LowerCase(Trim(gf.GetRegistry("qvp_mailallowselfsigned"))) == "t";
}

int MailPortNumber(const std::string& portno) {
  const std::string text = Trim(portno);
  const int port = text.empty() ? 25 : TextToInt(text);
  // The constructor casts the port to 16 bits, so the range has to be checked here.
  if (port <= 0 || port > 65535) throw QvException("'" + portno + "' is not a valid port");
  return port;
}

TMailConnection::TMailConnection(const std::string& host, int port, bool allowSelfSigned)
    : host_(Trim(host)), allowSelfSigned_(allowSelfSigned) {
  const Poco::Timespan timeout(kTimeoutSeconds, 0);
  const auto portNumber = static_cast<Poco::UInt16>(port);
  if (port == 465) {
    Poco::Net::SecureStreamSocket socket(Poco::Net::SocketAddress(host_, portNumber), host_,
                                         MailContext(allowSelfSigned_));
    session_ = std::make_unique<Poco::Net::SMTPClientSession>(socket);
    encrypted_ = true;
  } else {
    // Used for plain starts too, because only this session type can upgrade later.
    session_ = std::make_unique<Poco::Net::SecureSMTPClientSession>(host_, portNumber);
  }
  session_->setTimeout(timeout);
  session_->login();
  if (port == 587 && !StartTLS()) throw QvException("The server did not start TLS");
}

TMailConnection::~TMailConnection() { Close(); }

bool TMailConnection::StartTLS() {
  if (encrypted_) return true;
  // Valid because a session that is not encrypted was made by the constructor's second branch.
  auto& secure = static_cast<Poco::Net::SecureSMTPClientSession&>(*session_);
  if (!secure.startTLS(MailContext(allowSelfSigned_))) return false;
  encrypted_ = true;
  // The server forgets the first greeting once TLS starts, so its capabilities are asked for
  // again.
  session_->login();
  return true;
}

bool TMailConnection::Login(const std::string& user, const std::string& password) {
  // The mechanism's own steps: servers word their prompts differently.
  std::string reply;
  // 334 asks for the next value; 235 means accepted.
  if (session_->sendCommand("AUTH LOGIN", reply) != 334) return false;
  if (session_->sendCommand(Base64(user), reply) != 334) return false;
  return session_->sendCommand(Base64(password), reply) == 235;
}

void TMailConnection::Close() noexcept {
  if (closed_ || !session_) return;
  // Set before the attempt, so that the destructor does not send QUIT again after a failure.
  closed_ = true;
  try {
    session_->close();
  } catch (...) {
    // The outcome is known; a failing QUIT changes nothing.
  }
}

}  // namespace qv
