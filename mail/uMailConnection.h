// TMailConnection: one SMTP connection with the platform's TLS rules, for
// the mail sender and the mail settings test. The port chooses the
// transport: 465 is TLS from the connect, 587 upgrades with STARTTLS (a
// server that refuses fails the connection), any other port starts plain.
// TLS is 1.2 or later and checks the peer's certificate against the
// system's authorities, unless self-signed peers are allowed. Not safe for
// concurrent use.
#pragma once

#include <Poco/Net/SMTPClientSession.h>

#include <memory>
#include <string>

namespace qv {

class TGeneralFunctions;

// The local setting qvp_mailallowselfsigned is "t": the TLS peer's
// certificate is not checked (a test or in-house server).
bool MailAllowsSelfSigned(const TGeneralFunctions& gf);

// The mail port of a setting: 25 when empty; raises for a text that is not
// a number or not a port.
int MailPortNumber(const std::string& portno);

class TMailConnection {
 public:
  static constexpr long kTimeoutSeconds = 30;

  // Connects and greets the server (EHLO); raises the client's error.
  TMailConnection(const std::string& host, int port, bool allowSelfSigned);
  ~TMailConnection();
  TMailConnection(const TMailConnection&) = delete;
  TMailConnection& operator=(const TMailConnection&) = delete;

  Poco::Net::SMTPClientSession& Session() { return *session_; }
  bool Encrypted() const { return encrypted_; }
  // Upgrades a plain connection with STARTTLS and greets again; false when
  // the server does not offer it. True at once on an encrypted one.
  bool StartTLS();
  // Logs in with AUTH LOGIN (user name, then password, each base64);
  // false when the server refuses. Only call it on an encrypted connection.
  bool Login(const std::string& user, const std::string& password);
  // Says QUIT when still connected; a failing QUIT is passed over.
  void Close() noexcept;

 private:
  std::string host_;
  bool allowSelfSigned_ = false;
  bool encrypted_ = false;
  bool closed_ = false;
  std::unique_ptr<Poco::Net::SMTPClientSession> session_;
};

}  // namespace qv
