// An SMTP server for the tests (aiosmtpd, one per test process) with AUTH
// (LOGIN and PLAIN) on loopback, with a self-signed certificate for its
// address:
// - 127.0.0.1:<port>: plain, no STARTTLS, AUTH allowed in clear;
// - <address>:25: plain, no STARTTLS;
// - <address>:587 and <address>:2525: STARTTLS offered, AUTH only after it;
// - <address>:465: TLS from the connect.
// It refuses recipients that begin with "refuse" (550 5.1.1) and keeps every
// accepted message's bytes.
#pragma once

#include <Poco/Process.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv::testing {

struct SmtpTestServer {
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "s3cret-pw";

  SmtpTestServer();
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  // The mails received so far, one line each: from|to|subject|auth|tls.
  std::string Mails() const;
  // The bytes of the messages received so far, in order.
  std::vector<std::string> Messages() const;
  // The server's own log of commands' arguments as the client sent them.
  std::string Conversation() const;
  void Forget() const;

  std::filesystem::path folder;
  std::string address, port;  // port: the plain port of 127.0.0.1; "" when the server did not start
  std::unique_ptr<Poco::ProcessHandle> process;
};

// The server for the whole test process.
SmtpTestServer& Smtp();

}  // namespace qv::testing
