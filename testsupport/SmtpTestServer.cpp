/*
 * Runs a Python SMTP server as a child process and reads back what it recorded. The child reports
 * once through a pipe whether its ports were free; from then on it hands over mails and logins as
 * files in a scratch folder, which the accessors read afresh on every call. A non-empty port marks
 * a running server, so callers check it before they connect.
 */
#include "testsupport/SmtpTestServer.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "testsupport/TestCertificate.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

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
            return '550 5.1.1 mailbox unavailable'
        envelope.rcpt_tos.append(rcpt)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        subject = message_from_bytes(envelope.content).get('Subject', '')
        with open(os.path.join(folder, 'mails.txt'), 'a') as f:
            f.write('%s|%s|%s|%s|%s\n' % (envelope.mail_from, ','.join(envelope.rcpt_tos), subject,
                                         'auth' if session.authenticated else 'anon', self.mode))
        n = len([x for x in os.listdir(folder) if x.endswith('.eml')])
        with open(os.path.join(folder, 'mail-%04d.eml' % n), 'wb') as f:
            f.write(envelope.original_content or envelope.content)
        return '250 accepted'
def auth(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    with open(os.path.join(folder, 'auth.txt'), 'a') as f:
        secure = session.ssl is not None or server.transport.get_extra_info('sslcontext') is not None
        f.write('%s %s\n' % (mechanism, 'tls' if secure else 'clear'))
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
    servers.append(Controller(Handler('starttls'), hostname=address, port=2525, tls_context=context,
                              authenticator=auth, auth_require_tls=True))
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

// A file that does not exist reads as "", which is what Mails and Conversation give before the
// first mail or login.
std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SmtpTestServer::SmtpTestServer() {
  folder = fs::temp_directory_path() / UniqueName("qvsmtp");
  fs::create_directories(folder);
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 10 && port.empty(); ++attempt) {
    address = "127.0.0." + std::to_string(std::uniform_int_distribution<int>(2, 250)(random));
    // Made anew for each attempt, since the certificate names the address just drawn; the script
    // loads both files as it starts, so they must exist before the launch.
    MakeCertificate(folder / "cert.pem", folder / "key.pem", address);
    Poco::Pipe out;
    auto handle = std::make_unique<Poco::ProcessHandle>(Poco::Process::launch(
        "/usr/bin/python3",
        {"-c", kSmtpServer, folder.string(), address, (folder / "cert.pem").string(), (folder / "key.pem").string(),
         kUser, kPassword},
        nullptr, &out, nullptr));
    Poco::PipeInputStream in(out);
    std::string line;
    // Blocks until the script has started its listeners or given up. If it ends without printing,
    // the line stays empty and the attempt counts as failed.
    std::getline(in, line);
    if (line.rfind("ok ", 0) == 0) {
      // "ok 40123" leaves "40123". Setting port ends the loop, and the handle is kept for the
      // destructor.
      port = line.substr(3);
      process = std::move(handle);
    } else {
      // The script exits by itself after "busy"; waiting collects it before the next attempt.
      handle->wait();
    }
  }
}

SmtpTestServer::~SmtpTestServer() {
  if (process) {
    // The script sleeps in an endless loop, so it has to be killed. Waiting for its end before the
    // folder is removed keeps it from writing files there meanwhile.
    Poco::Process::kill(*process);
    process->wait();
  }
  fs::remove_all(folder);
}

// A line reads like "a@x|b@x,c@x|Hello|auth|tls". The last field is the listener's mode: ports 465
// and 587 write tls, 2525 writes starttls, the other two plain.
std::string SmtpTestServer::Mails() const { return FileText(folder / "mails.txt"); }

// One line for each login attempt, accepted or not: the mechanism and whether the connection was
// encrypted, such as "PLAIN tls".
std::string SmtpTestServer::Conversation() const { return FileText(folder / "auth.txt"); }

std::vector<std::string> SmtpTestServer::Messages() const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  // Directory order is unspecified. The script numbers its files with four padded digits
  // (mail-0000.eml, mail-0001.eml), so sorting by name restores the order of arrival.
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (const auto& file : files) messages.push_back(FileText(file));
  return messages;
}

void SmtpTestServer::Forget() const {
  // The certificate and key stay. The running script reopens its text files for each entry and
  // numbers mails by the .eml files present, so the next mail is mail-0000.eml again.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".eml" || entry.path().extension() == ".txt") fs::remove(entry.path());
}

// The first call starts the server and later ones share it, along with the mails of earlier tests;
// a test that counts mails calls Forget first.
SmtpTestServer& Smtp() {
  static SmtpTestServer server;
  return server;
}

}  // namespace qv::testing
