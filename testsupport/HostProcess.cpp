/*
 * Starts qvhost as a child process on a port the system picks, learns that port from the start-up
 * line, and offers the HTTP and SOAP calls tests send to it. The constructor sends the child's
 * output to a scratch file or a pipe and reads there until the port shows or the child ends.
 * Reaped() is where an ended child's status is collected, for the constructor and WaitExit alike.
 * On the client side SoapRequest builds an envelope, SoapPost sends it through Http, and
 * SoapResult reduces the answer to one string.
 */
#include "testsupport/HostProcess.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <latch>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "testsupport/TestData.h"

extern char** environ;

namespace qv::host::testing {

namespace {

// Folds both ways to end into one number, as shells do: exit code 3 gives 3, death by SIGKILL (9)
// gives 128 + 9 = 137.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& extraArgs, bool mayFail, HostOutput output) {
  int fd = -1;
  if (output == HostOutput::Pipe) {
    // Close-on-exec keeps these two descriptors out of the child; the copies that dup2 makes on
    // its standard output and error do not carry the flag.
    if (pipe2(pipe_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    fd = pipe_[1];
  } else {
    char pattern[] = "/tmp/qvhost_test_XXXXXX";
    fd = mkstemp(pattern);
    if (fd < 0) {
      ADD_FAILURE() << "no scratch file";
      return;
    }
    logPath_ = pattern;
  }
  // Port 0 lets the system choose a free port at bind time, so parallel tests cannot collide; the
  // real number comes from the start-up line.
  std::vector<std::string> args = {qv::testing::BesideProgram(QV_QVHOST_PATH), "--listen", "127.0.0.1:0", "--extension",
                                   qv::testing::BesideProgram(QV_TEST_SERVICE_PATH)};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or go away before the
  // spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams are copies of one descriptor and share its file offset, so in a file they follow
  // one another instead of overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the signal mask. Were a signal blocked in the calling thread, it would stay
  // pending in the host and Signal() would seem to do nothing. The mask counts only with the flag
  // set below.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child has its own copies, and Output() reopens the file by name. In pipe mode fd is
  // pipe_[1], which OutputWriter() hands out and the destructor closes.
  if (output == HostOutput::File) close(fd);
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start " << args.front();
    return;
  }
  const std::string marker = "qvhost listening on ";
  if (output == HostOutput::Pipe) {
    // The start-up lines alone, a byte at a time: what follows is the test's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{pipe_[0], POLLIN, 0};
      char c = 0;
      // This object keeps the write end open, so a host that dies causes no end of file here.
      // Instead the poll gives up after 100 ms and Reaped() is asked; bytes still in the pipe are
      // read first.
      if (poll(&p, 1, 100) != 1 || read(pipe_[0], &c, 1) != 1) {
        if (Reaped()) break;
        continue;
      }
      startup_ += c;
      if (c != '\n') continue;
      if (const size_t at = startup_.find(marker); at != std::string::npos)
        port_ = std::atoi(startup_.c_str() + startup_.rfind(':') + 1);
    }
    if (port_ == 0 && !mayFail) ADD_FAILURE() << "qvhost did not come up:\n" << startup_;
    return;
  }
  // 1000 rounds with a 10 ms sleep give the host about ten seconds.
  for (int i = 0; i < 1000 && port_ == 0; ++i) {
    std::string output = Output();
    if (size_t at = output.find(marker); at != std::string::npos) {
      size_t end = output.find('\n', at);
      // Until the newline is there the number may be half written: 401 of 40123. Searching
      // backwards from that newline keeps colons in later lines out of it.
      if (end != std::string::npos) port_ = std::atoi(output.c_str() + output.rfind(':', end) + 1);
    }
    if (port_ == 0) {
      if (Reaped()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (port_ == 0 && !mayFail) ADD_FAILURE() << "qvhost did not come up:\n" << Output();
}

// Asks without waiting. Call it only while pid_ is above 0, as -1 would make waitpid ask about any
// child. Clearing pid_ afterwards keeps Signal() and the destructor away from a number the system
// may reuse.
bool HostProcess::Reaped() {
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  exitStatus_ = ExitStatus(status);
  return true;
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Collects the killed child, which would otherwise stay a zombie as long as the test program
    // runs.
    waitpid(pid_, nullptr, 0);
  }
  if (!logPath_.empty()) unlink(logPath_.c_str());
  for (int end : pipe_)
    if (end >= 0) close(end);
}

void HostProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

int HostProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // When the host was already reaped, even by the constructor, the loop is skipped and the kept
  // status returned at once. After a timeout the host still runs, and the call can be repeated.
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (Reaped()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitStatus_;
}

std::string HostProcess::Output() const {
  // An empty logPath_ marks pipe mode, where only the constructor's reading is kept.
  if (logPath_.empty()) return startup_;
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int ConnectFrom(const std::string& source, int port, int receiveBuffer) {
  const bool v6 = source.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Before the connect: the window the connection starts with is taken from it.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // Zeroed, so the local port stays 0 and bind picks a free one; only the source address is fixed.
  // The caller owns the returned descriptor and closes it.
  sockaddr_storage local{}, remote{};
  socklen_t length = 0;
  if (v6) {
    auto* from = reinterpret_cast<sockaddr_in6*>(&local);
    auto* to = reinterpret_cast<sockaddr_in6*>(&remote);
    from->sin6_family = to->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source.c_str(), &from->sin6_addr);
    to->sin6_addr = in6addr_loopback;
    to->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else {
    auto* from = reinterpret_cast<sockaddr_in*>(&local);
    auto* to = reinterpret_cast<sockaddr_in*>(&remote);
    from->sin_family = to->sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from->sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to->sin_addr);
    to->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int HttpAnswer::Count(const std::string& name) const {
  int count = 0;
  // Goes over headerFields, since the map holds one value per name: of two Set-Cookie fields
  // headers keeps the last, while this counts 2.
  for (const auto& field : headerFields) count += SameText(field.first, name) ? 1 : 0;
  return count;
}

HttpAnswer Http(int port, const std::string& method, const std::string& path, const std::string& body,
                const std::map<std::string, std::string>& headers) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  // Thirty seconds. A timeout or a refused connection leaves this function as a Poco exception,
  // not as a status.
  session.setTimeout(Poco::Timespan(30, 0));
  Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
  for (const auto& [name, value] : headers) request.set(name, value);
  // A GET without a body carries no Content-Length, while an empty POST says 0. Set after the
  // caller's headers, it replaces a length given there.
  if (method != "GET" || !body.empty()) request.setContentLength64(static_cast<Poco::Int64>(body.size()));
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  std::istream& in = session.receiveResponse(response);
  HttpAnswer answer;
  answer.status = response.getStatus();
  for (const auto& [name, value] : response) {
    answer.headers[name] = value;
    answer.headerFields.emplace_back(name, value);
  }
  Poco::StreamCopier::copyToString(in, answer.body);
  return answer;
}

std::string SoapRequest(const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params,
                        const std::string& nameSpace) {
  // Only the values are escaped. The operation, the namespace and the parameter names go in as
  // they are and must already be fit for XML.
  std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
      "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<q1:" + operation + " xmlns:q1=\"" + nameSpace + "\">";
  for (const auto& [name, value] : params) {
    envelope += "<" + name + " xsi:type=\"xsd:string\">" + XmlEscaped(value) + "</" + name + ">";
  }
  return envelope + "</q1:" + operation + "></soap:Body></soap:Envelope>";
}

std::vector<std::string> SoapPostAtOnce(int port, const std::string& operation, const std::vector<std::string>& envelopes,
                                        const std::string& mount, const std::string& interfaceName,
                                        const std::string& nameSpace) {
  // The explicit vector selects the other overload; with one port, c % 1 is 0 for every client.
  return SoapPostAtOnce(std::vector<int>{port}, operation, envelopes, mount, interfaceName, nameSpace);
}

std::vector<std::string> SoapPostAtOnce(const std::vector<int>& ports, const std::string& operation,
                                        const std::vector<std::string>& envelopes, const std::string& mount,
                                        const std::string& interfaceName, const std::string& nameSpace) {
  // Sized beforehand, so each thread writes its own element and no lock is needed.
  std::vector<std::string> answers(envelopes.size());
  std::latch start(static_cast<std::ptrdiff_t>(envelopes.size()));
  std::vector<std::thread> clients;
  // c is captured by value because the loop goes on changing it. With three ports, clients 0 to 4
  // post to ports 0, 1, 2, 0, 1; ports may be empty only when envelopes is.
  for (size_t c = 0; c < envelopes.size(); ++c)
    clients.emplace_back([&, c] {
      // Holds each client until the last one has arrived, so thread start-up does not spread the
      // requests out.
      start.arrive_and_wait();
      answers[c] = SoapResult(
          SoapPost(ports[c % ports.size()], operation, envelopes[c], mount, interfaceName, nameSpace).body);
    });
  for (std::thread& t : clients) t.join();
  return answers;
}

HttpAnswer SoapPost(int port, const std::string& operation, const std::string& envelope, const std::string& mount,
                    const std::string& interfaceName, const std::string& nameSpace) {
  return Http(port, "POST", mount + "/soap/" + interfaceName, envelope,
              {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + nameSpace + "#" + operation + "\""}});
}

std::string SoapResult(const std::string& answer) {
  pugi::xml_document doc;
  // parse_ws_pcdata keeps a value of blanks only, which the default would drop. It also turns
  // blanks ahead of the first element of the body into a node, so that element must follow
  // directly.
  if (!doc.load_string(answer.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) return "UNREADABLE";
  pugi::xml_node body = doc.document_element().child("SOAP-ENV:Body");
  pugi::xml_node first = body.first_child();
  if (std::string(first.name()) == "SOAP-ENV:Fault") return std::string("FAULT:") + first.child_value("faultstring");
  // pugixml's empty nodes answer further calls with empty results, so a missing body needs no
  // check of its own and ends here. An empty "return" element gives "", not "UNREADABLE".
  if (!first.child("return")) return "UNREADABLE";
  return first.child("return").text().get();
}

}  // namespace qv::host::testing
