// One request per request over raw HTTP: a body is never served as a
// request of its own, a framing that reads more than one way is refused and
// its connection closed, the answer carries the host's own version, and a
// NUL in a path is refused rather than cut.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/HostProcess.h"

namespace qv::host::testing {
namespace {

using namespace std::chrono_literals;

const std::string kRest = "/QvTestService/datasnap/rest/TQvTestREST/";

// The last request of every exchange: its answer ends the connection.
const std::string kLast = "GET " + kRest + "ReverseString/last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

struct RawAnswer {
  std::string statusLine;
  std::string body;
};

// The answers whole at the start of `all`, in order; what follows the last
// one is left in `all`, or, when it cannot be read, taken as an answer.
std::vector<RawAnswer> TakeAnswers(std::string& all, bool closed) {
  std::vector<RawAnswer> answers;
  for (;;) {
    const size_t headEnd = all.find("\r\n\r\n");
    if (headEnd == std::string::npos) break;
    const std::string head = all.substr(0, headEnd + 4);
    size_t length = 0;
    if (const size_t field = head.find("\r\nContent-Length: "); field != std::string::npos)
      length = std::stoul(head.substr(field + 18));
    if (all.size() < headEnd + 4 + length) break;
    answers.push_back({head.substr(0, head.find("\r\n")), all.substr(headEnd + 4, length)});
    all.erase(0, headEnd + 4 + length);
  }
  if (closed && !all.empty()) answers.push_back({"unreadable: " + all, ""});
  return answers;
}

// Sends `pieces` on a new connection, each once every piece before it has
// been answered, and reads until the host closes it (or `wait` passes): the
// answers that came, in order.
std::vector<RawAnswer> Exchange(int port, const std::vector<std::string>& pieces,
                                std::chrono::milliseconds wait = 30000ms) {
  const int fd = ConnectFrom("127.0.0.1", port);
  if (fd < 0) return {{"no connection", ""}};
  std::vector<RawAnswer> answers;
  std::string all;
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (sent < pieces.size() && answers.size() >= sent) {
      ::send(fd, pieces[sent].data(), pieces[sent].size(), MSG_NOSIGNAL);
      ++sent;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char piece[4096];
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    all.append(piece, static_cast<size_t>(n));
    for (RawAnswer& a : TakeAnswers(all, false)) answers.push_back(std::move(a));
  }
  ::close(fd);
  for (RawAnswer& a : TakeAnswers(all, true)) answers.push_back(std::move(a));
  return answers;
}

std::vector<RawAnswer> Exchange(int port, const std::string& bytes, std::chrono::milliseconds wait = 30000ms) {
  return Exchange(port, std::vector<std::string>{bytes}, wait);
}

std::string Shown(const std::vector<RawAnswer>& answers) {
  std::string shown;
  for (const RawAnswer& a : answers) shown += "[" + a.statusLine + "] " + a.body + "\n";
  return shown;
}

// A request whose answer comes before its body is read (no service at its
// path) leaves no byte of the body to be taken for the next request.
TEST(QvHostFraming, ABodyIsNeverServedAsARequest) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string smuggled = "GET " + kRest + "ReverseString/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string path : {"/nothing", "/QvTestService.dll.x/more"}) {
    const std::string post = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
    const std::vector<RawAnswer> answers = Exchange(host.Port(), post + kLast);
    ASSERT_EQ(answers.size(), 2u) << path << "\n" << Shown(answers);
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 404 Not Found") << path;
    EXPECT_EQ(answers[1].body, R"({"result":["tsal"]})") << path;
  }
}

// Each framing that one reader may take otherwise than another is answered
// 400 and the connection closed: nothing after it is served.
TEST(QvHostFraming, AFramingThatReadsMoreThanOneWayIsRefusedAndTheConnectionClosed) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string post = "POST " + kRest + "POSTAvailable HTTP/1.1\r\nHost: x\r\n";
  const std::string get = "GET " + kRest + "ReverseString/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string body = "abcd" + get;
  const std::string size = std::to_string(body.size());
  struct Case {
    std::string name, request;
  } const cases[] = {
      {"two lengths", post + "Content-Length: 4\r\nContent-Length: " + size + "\r\n\r\n" + body},
      {"a length beside chunks", post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
      {"chunks beside a length", post + "Transfer-Encoding: chunked\r\nContent-Length: " + size + "\r\n\r\n0\r\n\r\n" + get},
      {"two encodings", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n"},
      {"an encoding of a list", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
      {"an encoding not chunked", post + "Transfer-Encoding: gzip\r\n\r\n" + get},
      {"a blank before the colon", post + "Transfer-Encoding : chunked\r\nContent-Length: " + size + "\r\n\r\n" + body},
      {"a folded length", post + "Content-Length: 4\r\n " + size + "\r\n\r\n" + body},
      {"a chunk size that lies", post + "Transfer-Encoding: chunked\r\n\r\n4\r\n" + body + "\r\n0\r\n\r\n"},
      {"a chunk size that is no number", post + "Transfer-Encoding: chunked\r\n\r\n-4\r\nabcd\r\n0\r\n\r\n"},
      {"a negative length", post + "Content-Length: -1\r\n\r\n" + get},
      {"a signed length", post + "Content-Length: +4\r\n\r\n" + body},
      {"a length with a separator", post + "Content-Length: 1,000\r\n\r\nab"},
      {"a length with letters", post + "Content-Length: 4x\r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    const std::vector<RawAnswer> answers = Exchange(host.Port(), c.request + kLast);
    EXPECT_EQ(answers.size(), 1u) << c.name << "\n" << Shown(answers);
    if (!answers.empty()) {
      EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 400 Bad Request") << c.name;
    }
  }
  // So is the next request of a kept-alive connection, sent with the one
  // before it or after its answer.
  const std::string served = "GET " + kRest + "ReverseString/served HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const Case& c : cases) {
    for (const std::vector<std::string>& pieces : {std::vector<std::string>{served + c.request + kLast},
                                                   std::vector<std::string>{served, c.request + kLast}}) {
      const std::string how = c.name + (pieces.size() == 1 ? ", sent with the one before" : ", sent after its answer");
      const std::vector<RawAnswer> answers = Exchange(host.Port(), pieces);
      ASSERT_EQ(answers.size(), 2u) << how << "\n" << Shown(answers);
      EXPECT_EQ(answers[0].body, R"({"result":["devres"]})") << how;
      EXPECT_EQ(answers[1].statusLine, "HTTP/1.1 400 Bad Request") << how;
    }
  }
  // One length sent twice is one length; the host goes on serving.
  const std::vector<RawAnswer> twice =
      Exchange(host.Port(), post + "Content-Length: 4\r\ncontent-length: 4\r\n\r\nabcd" + kLast);
  ASSERT_EQ(twice.size(), 2u) << Shown(twice);
  EXPECT_EQ(twice[0].body, R"({"result":["true"]})");
  EXPECT_EQ(twice[1].body, R"({"result":["tsal"]})");
}

// The status line names the host's version, whatever the request's says.
TEST(QvHostFraming, TheAnswerCarriesTheHostsOwnVersion) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  for (const std::string version : {"HTTP/9.9", "HTTP/1.0", "HTTP/1.1"}) {
    const std::vector<RawAnswer> answers =
        Exchange(host.Port(), "GET " + kRest + "ReverseString/abc " + version + "\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(answers.size(), 1u) << version << "\n" << Shown(answers);
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 200 OK") << version;
    EXPECT_EQ(answers[0].body, R"({"result":["cba"]})") << version;
  }
}

// A NUL in a path, sent encoded, is refused: cut there, the path would name
// another resource than the one asked for.
TEST(QvHostFraming, ANulInThePathIsRefusedNotCut) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  for (const std::string& path : {kRest + "ReverseString/abc%00.txt", kRest + "ReverseString%00/abc"}) {
    const std::vector<RawAnswer> answers =
        Exchange(host.Port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n" + kLast);
    ASSERT_EQ(answers.size(), 2u) << path << "\n" << Shown(answers);
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 400 Bad Request") << path;
    EXPECT_EQ(answers[0].body, "The request path holds a NUL character") << path;
    EXPECT_EQ(answers[1].body, R"({"result":["tsal"]})") << path;
  }
}

}  // namespace
}  // namespace qv::host::testing
