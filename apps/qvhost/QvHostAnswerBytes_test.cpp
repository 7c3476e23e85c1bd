// The bytes of an answer do not depend on how the host read its request: a
// request whose body comes by length (or that has none) gets, byte for byte,
// the answer its twin sent in chunks gets (the chunked one read through the
// web library's request objects), and both what the host answered before it
// served whole requests itself; the Date value aside.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/HostProcess.h"

namespace qv::host::testing {
namespace {

const std::string kRest = "/QvTestService/datasnap/rest/TQvTestREST/";

// Ends every exchange: its answer closes the connection.
const std::string kLast = "GET " + kRest + "ReverseString/last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// Sends `bytes` on a new connection from `source` and reads until the host closes it.
std::string Exchange(int port, const std::string& bytes, const std::string& source = "127.0.0.1") {
  const int fd = ConnectFrom(source, port);
  if (fd < 0) return "no connection";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string all;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) break;
    char piece[4096];
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    all.append(piece, static_cast<size_t>(n));
  }
  ::close(fd);
  // The host's own dates change by the second.
  static const std::regex date(R"(\r\nDate: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT\r\n)");
  return std::regex_replace(all, date, "\r\nDate: *\r\n");
}

// A request with a head and a body (by Content-Length when it has one).
struct Request {
  std::string line;  // "METHOD target VERSION"
  std::string fields;  // "Name: value\r\n"...
  std::string body;

  std::string ByLength() const {
    const std::string length = body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return line + "\r\n" + fields + length + "\r\n" + body;
  }
  // The same request with its body in two chunks (or one empty body).
  std::string Chunked() const {
    std::string chunks;
    const size_t half = body.size() / 2;
    for (const std::string& part : {body.substr(0, half), body.substr(half)})
      if (!part.empty()) {
        char size[24];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunks += std::string(size) + "\r\n" + part + "\r\n";
      }
    return line + "\r\n" + fields + "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n";
  }
};

const std::string kSoap =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><NS1:Echo xmlns:NS1=\"urn:uQvEcho-QvEcho\"><s>caf\xc3\xa9 &amp; co</s></NS1:Echo>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

struct Case {
  std::string name;
  Request request;
  // What the host answered before it served whole requests itself, before
  // the answer to kLast when the connection stays open; "" where it had none.
  std::string recorded;
  std::string holds = "";  // what the answer must hold besides
};

// The fields of the test service's JSON answers.
const std::string kJson = "Content-Type: application/json\r\nX-After-Dispatch: 1\r\n";
const std::string kKept = "Date: *\r\nConnection: Keep-Alive\r\n";

const std::string kLastAnswer = "HTTP/1.1 200 OK\r\nDate: *\r\nConnection: Close\r\n" + kJson +
                                "Content-Length: 19\r\n\r\n{\"result\":[\"tsal\"]}";

const Case kCases[] = {
    {"SOAP call",
     {"POST /QvTestService.dll/soap/QvEcho HTTP/1.1",
      "Host: x\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:uQvEcho-QvEcho#Echo\"\r\n", kSoap},
     "HTTP/1.1 200 OK\r\n" + kKept + "Content-Type: text/xml; charset=utf-8\r\nX-After-Dispatch: 1\r\n"
     "Content-Length: 513\r\n\r\n"
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
     "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:EchoResponse xmlns:NS1=\"urn:uQvEcho-QvEcho\">"
     "<return xsi:type=\"xsd:string\">caf\xc3\xa9 &amp; co</return></NS1:EchoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"},
    {"REST call with a body",
     {"POST " + kRest + "Echo HTTP/1.1", "Host: x\r\nContent-Type: application/json\r\n", R"({"k":[1,2]})"},
     "HTTP/1.1 200 OK\r\n" + kKept + kJson + "Content-Length: 33\r\n\r\n" R"({"result":[{"echo":{"k":[1,2]}}]})"},
    {"REST call without a body", {"GET " + kRest + "EchoString/a%20b?x=1 HTTP/1.1", "Host: x\r\n", ""},
     "HTTP/1.1 200 OK\r\n" + kKept + kJson + "Content-Length: 18\r\n\r\n" R"({"result":["a b"]})"},
    {"HEAD", {"HEAD " + kRest + "ReverseString/abc HTTP/1.1", "Host: x\r\n", ""},
     "HTTP/1.1 405 Method Not Allowed\r\n" + kKept + kJson + "Content-Length: 42\r\n\r\n"},
    {"HTTP/1.0", {"GET " + kRest + "ReverseString/abc HTTP/1.0", "", ""},
     "HTTP/1.1 200 OK\r\nDate: *\r\nConnection: Close\r\n" + kJson + "Content-Length: 18\r\n\r\n" R"({"result":["cba"]})"},
    {"HTTP/1.0 kept alive", {"GET " + kRest + "ReverseString/abc HTTP/1.0", "Connection: Keep-Alive\r\n", ""},
     "HTTP/1.1 200 OK\r\n" + kKept + kJson + "Content-Length: 18\r\n\r\n" R"({"result":["cba"]})"},
    {"Connection: close", {"POST " + kRest + "Echo HTTP/1.1", "Host: x\r\nconnection: CLOSE\r\n", R"({"k":1})"},
     "HTTP/1.1 200 OK\r\nDate: *\r\nConnection: Close\r\n" + kJson + "Content-Length: 29\r\n\r\n" R"({"result":[{"echo":{"k":1}}]})"},
    {"the service's fields and its own Date",
     {"GET " + kRest + "ReverseString/abc HTTP/1.1", "Host: x\r\nX-Date: the service's own\r\n", ""},
     "HTTP/1.1 200 OK\r\nDate: the service's own\r\nConnection: Keep-Alive\r\n" + kJson +
         "Content-Length: 18\r\n\r\n" R"({"result":["cba"]})"},
    // The test service breaks its answer, and shows the fields it got, only
    // since the host serves whole requests itself.
    {"an invalid answer", {"GET " + kRest + "ReverseString/abc HTTP/1.1", "Host: x\r\nX-Break: 1\r\n", ""}, "",
     "HTTP/1.1 500 Internal Server Error\r\n" + kKept + "Content-Type: text/plain; charset=utf-8\r\n"
     "Content-Length: 34\r\n\r\nThe service gave an invalid answer"},
    {"fields of one name apart",
     {"GET " + kRest + "ReverseString/abc HTTP/1.1", "X-A: 1\r\nHost: x\r\nx-a:  2 \r\nX-Show-Fields: 1\r\nX-E:\r\n", ""},
     "", "\r\nX-Fields: X-A=1;x-a=2;Host=x;X-Show-Fields=1;X-E=;\r\n"},
    {"no service", {"POST /nothing HTTP/1.1", "Host: x\r\n", "abc"},
     "HTTP/1.1 404 Not Found\r\n" + kKept + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n\r\nNot Found"},
    {"a service's 404", {"GET /QvTestService/datasnap/rest/TNobody/EchoString/x HTTP/1.1", "Host: x\r\n", ""},
     "HTTP/1.1 404 Not Found\r\n" + kKept + kJson + "Content-Length: 42\r\n\r\n" R"({"error":"Server class TNobody not found"})"},
};

// Shows the bytes with their line ends, for a failure to name them.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
  return shown;
}

TEST(QvHostAnswerBytes, AnAnswerIsTheSameWhicheverWayItsRequestWasRead) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string whole = Exchange(host.Port(), c.request.ByLength() + kLast);
    const std::string chunked = Exchange(host.Port(), c.request.Chunked() + kLast);
    EXPECT_EQ(Shown(whole), Shown(chunked));
    if (!c.holds.empty()) {
      EXPECT_NE(whole.find(c.holds), std::string::npos) << Shown(whole);
    }
    if (!c.recorded.empty()) {
      const bool closes = c.recorded.find("Connection: Close\r\n") != std::string::npos;
      EXPECT_EQ(Shown(whole), Shown(c.recorded + (closes ? "" : kLastAnswer)));
    }
  }
}

// Requests sent at once on one connection are answered in order, each as it
// is answered alone; a body that comes in chunks among them is read whole.
TEST(QvHostAnswerBytes, PipelinedRequestsAreAnsweredInOrderEachAsAlone) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  std::string together, alone;
  for (const Case& c : kCases) {
    if (c.name == "HTTP/1.0" || c.name == "Connection: close") continue;  // these end the connection
    together += c.request.ByLength() + c.request.Chunked();
    alone += Exchange(host.Port(), c.request.ByLength() + kLast) + Exchange(host.Port(), c.request.Chunked() + kLast);
  }
  const std::string last = Exchange(host.Port(), kLast);
  // Each alone ended with the answer to the last request.
  std::string expected;
  for (size_t at = 0, end; (end = alone.find(last, at)) != std::string::npos; at = end + last.size())
    expected += alone.substr(at, end - at);
  EXPECT_EQ(Shown(Exchange(host.Port(), together + kLast)), Shown(expected + last));
}

// Each request is told the addresses of its own connection, also the
// later requests of a connection and those of connections served after it.
TEST(QvHostAnswerBytes, EachRequestIsToldItsOwnConnectionsAddresses) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string shown = "GET " + kRest + "ReverseString/abc HTTP/1.1\r\nHost: x\r\nX-Show-Address: 1\r\n\r\n";
  for (int round = 0; round < 3; ++round) {
    for (const std::string source : {"127.0.0.2", "127.0.0.3"}) {
      const std::string answers = Exchange(host.Port(), shown + shown + shown + kLast, source);
      const std::string told = "\r\nX-Address: " + source + "|127.0.0.1|" + std::to_string(host.Port()) + "\r\n";
      size_t count = 0;
      for (size_t at = answers.find(told); at != std::string::npos; at = answers.find(told, at + 1)) ++count;
      EXPECT_EQ(count, 3u) << source << " round " << round << "\n" << Shown(answers);
    }
  }
}

}  // namespace
}  // namespace qv::host::testing
