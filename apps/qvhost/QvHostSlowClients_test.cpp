// Clients that dawdle over their requests must not stall the others:
// half-open connections from one address and from many, a head sent a byte
// at a time, bodies sent a byte at a time from many addresses, clients that
// do not read their answers, and a kept-alive connection that serves
// several requests.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/HostProcess.h"
#include "testsupport/TestData.h"

namespace qv::host::testing {
namespace {

using namespace std::chrono_literals;

// What the host sent on `fd` within `wait` ("" when nothing).
std::string Answer(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return "";
  char buffer[512];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

// The echo of `text` on `session`, whose time-out bounds the wait.
std::string Echo(Poco::Net::HTTPClientSession& session, const std::string& text, Poco::Net::HTTPResponse& response) {
  const std::string envelope = SoapRequest("Echo", {{"s", text}});
  Poco::Net::HTTPRequest request("POST", "/QvTestService/soap/QvEcho", Poco::Net::HTTPMessage::HTTP_1_1);
  request.setContentLength64(static_cast<Poco::Int64>(envelope.size()));
  request.set("SOAPAction", "\"" + kEchoNamespace + "#Echo\"");
  session.sendRequest(request) << envelope;
  std::string body;
  Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
  if (response.getStatus() != 200) return body;
  return SoapResult(body);
}

// An echo call on `session` that must be answered soon; "" when it was, else why not.
std::string EchoAnsweredSoon(Poco::Net::HTTPClientSession& session, const std::string& text) {
  try {
    // Well inside the dawdlers' 20 s header deadline, with room for a loaded machine.
    session.setTimeout(Poco::Timespan(10, 0));
    Poco::Net::HTTPResponse response;
    const std::string echoed = Echo(session, text, response);
    if (response.getStatus() != 200) return std::to_string(response.getStatus()) + " " + response.getReason() + ": " + echoed;
    return echoed == text ? "" : "echo " + echoed;
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string EchoAnsweredSoon(int port, const std::string& text) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  return EchoAnsweredSoon(session, text);
}

TEST(QvHostSlowClients, TwoHundredHalfOpenConnectionsStallNobody) {
  HostProcess host({"--request-timeout-ms", "20000", "--max-connections-per-client", "32"});
  ASSERT_NE(host.Port(), 0);
  const std::string halfHead = "POST /QvTestService/soap/QvEcho HTTP/1.1\r\nHost: x\r\nContent-Le";
  // 100 from one address (beyond its 32) and 100 from 100 addresses.
  std::vector<int> one, many;
  for (int i = 0; i < 100; ++i) one.push_back(ConnectFrom("127.0.0.2", host.Port()));
  for (int i = 0; i < 100; ++i) many.push_back(ConnectFrom("127.0.1." + std::to_string(i + 1), host.Port()));
  for (const std::vector<int>* group : {&one, &many}) {
    for (int fd : *group) {
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::send(fd, halfHead.data(), halfHead.size(), MSG_NOSIGNAL), static_cast<ssize_t>(halfHead.size()));
    }
  }
  // Beyond its limit an address is refused at once; within it nobody is answered yet.
  int refused = 0;
  for (int fd : one) refused += Answer(fd, 50ms).starts_with("HTTP/1.1 503") ? 1 : 0;
  EXPECT_EQ(refused, 100 - 32);
  for (int fd : many) EXPECT_EQ(Answer(fd, 0ms), "");

  // Meanwhile 25 clients are served as if nobody dawdled. Each keeps its
  // connection for its calls: a client that closed and reconnected at once
  // would count against its address until the host saw the close, which on a
  // loaded machine could reach the per-address cap.
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::vector<std::thread> clients;
  for (int client = 0; client < 25; ++client) {
    clients.emplace_back([&, client] {
      Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(host.Port()));
      session.setKeepAlive(true);
      for (int call = 0; call < 4; ++call) {
        const std::string failure = EchoAnsweredSoon(session, "c" + std::to_string(client) + "." + std::to_string(call));
        if (failure.empty()) continue;
        std::lock_guard lock(failuresMutex);
        failures.push_back(failure);
      }
    });
  }
  for (std::thread& c : clients) c.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " calls not answered, first: " << failures.front();
  for (const std::vector<int>* group : {&one, &many})
    for (int fd : *group) ::close(fd);
}

TEST(QvHostSlowClients, TheWholeHeadHasOneDeadline) {
  HostProcess host({"--request-timeout-ms", "500"});
  ASSERT_NE(host.Port(), 0);
  const int fd = ConnectFrom("127.0.0.1", host.Port());
  ASSERT_GE(fd, 0);
  // A byte every 50 ms: each read alone would be in time, the head never is.
  const std::string head = "POST /QvTestService/soap/QvEcho HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
  std::string answer;
  size_t sent = 0;
  for (; sent < head.size() && answer.empty(); ++sent) {
    if (::send(fd, head.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
    answer = Answer(fd, 50ms);
  }
  if (answer.empty()) answer = Answer(fd, 1000ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
  EXPECT_LT(sent, 40u) << "answered only after " << sent << " bytes";
  ::close(fd);
  EXPECT_EQ(EchoAnsweredSoon(host.Port(), "after"), "");
}

TEST(QvHostSlowClients, AHundredSlowBodiesFromTenAddressesStallNobody) {
  HostProcess host({"--request-timeout-ms", "3000"});
  ASSERT_NE(host.Port(), 0);
  const auto started = std::chrono::steady_clock::now();
  const std::string head =
      "POST /QvTestService/soap/QvEcho HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n<";
  std::vector<int> slow;
  for (int i = 0; i < 100; ++i) {
    const int fd = ConnectFrom("127.0.0." + std::to_string(11 + i % 10), host.Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    slow.push_back(fd);
  }
  // A body byte every 100 ms on each: every read alone would be in time.
  std::atomic<bool> stop = false;
  std::thread dribbler([&] {
    while (!stop) {
      for (int fd : slow) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  // Meanwhile others are served at once, one call after another.
  for (int call = 0; call < 5; ++call) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(EchoAnsweredSoon(host.Port(), "call " + std::to_string(call)), "");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "call " << call;
  }
  // Each slow request is refused at its deadline, however its bytes trickle
  // on (a connection the listen queue held back a while starts later).
  std::vector<bool> answered(slow.size(), false);
  int timedOut = 0;
  while (timedOut < 100 && std::chrono::steady_clock::now() < started + 8s) {
    for (size_t i = 0; i < slow.size(); ++i) {
      if (answered[i]) continue;
      const std::string answer = Answer(slow[i], 0ms);
      if (answer.empty()) continue;
      answered[i] = true;
      timedOut += answer.starts_with("HTTP/1.1 408") ? 1 : 0;
    }
    std::this_thread::sleep_for(100ms);
  }
  stop = true;
  dribbler.join();
  EXPECT_EQ(timedOut, 100);
  for (int fd : slow) ::close(fd);
}

// Clients that send their requests and never read the answers hold their
// service's places only until the answers' deadline: their connections are
// then dropped and the service answers the others again, whichever road the
// answer takes (a plain request's, or the web library's for a chunked one).
TEST(QvHostSlowClients, ClientsThatDoNotReadTheirAnswersHoldTheirServiceOnlyTillTheDeadline) {
  HostProcess host({"--answer-timeout-ms", "1000", "--min-answer-rate", "67108864", "--extension",
                    qv::testing::BesideProgram(QV_OTHER_SERVICE_PATH)});
  ASSERT_NE(host.Port(), 0);
  // More answers, or a longer one, than the system's buffers of a connection take.
  const std::string wsdl = "GET /QvTestService/wsdl/QvEcho HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string pipelined;
  for (int i = 0; i < 2000; ++i) pipelined += wsdl;
  // One echo of 6 MiB, its body in one chunk.
  const std::string envelope = SoapRequest("Echo", {{"s", std::string(6 << 20, 'e')}});
  char size[24];
  std::snprintf(size, sizeof size, "%zx", envelope.size());
  const std::string chunked = "POST /QvOtherService/soap/QvEcho HTTP/1.1\r\nHost: x\r\nSOAPAction: \"" +
                              kEchoNamespace + "#Echo\"\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
                              envelope + "\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::string mount, requests;
  } const cases[] = {
      {"2000 pipelined WSDL pages", "/QvTestService", pipelined},
      {"a chunked echo of 6 MiB", "/QvOtherService", chunked},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 25 clients, each from its own address, with a small receive buffer:
    // the service's 25 places, each client holding one.
    std::vector<int> silent;
    for (int i = 0; i < 25; ++i) {
      const int fd = ConnectFrom("127.0.8" + std::to_string(round) + "." + std::to_string(i + 1), host.Port(), 4096);
      ASSERT_GE(fd, 0);
      for (size_t at = 0; at < c.requests.size();) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, 5000) != 1) break;
        const ssize_t n = ::send(fd, c.requests.data() + at, c.requests.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      silent.push_back(fd);
    }
    ++round;
    std::this_thread::sleep_for(300ms);
    // While they stay, unread, another client of the same service is answered.
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(host.Port()));
    session.setTimeout(Poco::Timespan(8, 0));
    try {
      Poco::Net::HTTPRequest request("POST", c.mount + "/soap/QvEcho", Poco::Net::HTTPMessage::HTTP_1_1);
      const std::string echo = SoapRequest("Echo", {{"s", "meanwhile"}});
      request.setContentLength64(static_cast<Poco::Int64>(echo.size()));
      request.set("SOAPAction", "\"" + kEchoNamespace + "#Echo\"");
      session.sendRequest(request) << echo;
      Poco::Net::HTTPResponse response;
      std::string body;
      Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
      EXPECT_EQ(SoapResult(body), "meanwhile") << response.getStatus() << " " << body.substr(0, 300);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not answered while the silent clients stay: " << e.what();
    }
    // Each silent client's connection is dropped, none of them reading. The
    // host reads and echoes 25 requests of 6 MiB before their answers' clock
    // starts, which on a busy machine takes several seconds: the bound is for
    // a connection held for good, not for the echo's speed.
    int dropped = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (int fd : silent) {
      for (;;) {
        pollfd ended{fd, POLLRDHUP, 0};
        if (::poll(&ended, 1, 100) == 1 && (ended.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
          ++dropped;
          break;
        }
        if (std::chrono::steady_clock::now() > until) break;
      }
      ::close(fd);
    }
    EXPECT_EQ(dropped, 25);
  }
}

TEST(QvHostSlowClients, WholeRequestsAreServedHoweverTheirBytesCome) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string envelope = SoapRequest("Echo", {{"s", "whole"}});
  const std::string head = "POST /QvTestService/soap/QvEcho HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                           std::to_string(envelope.size()) + "\r\n";
  // What came on `fd` until `count` answers were in (or 3 s passed without a byte).
  auto answered = [](int fd, size_t count = 1) {
    std::string all;
    auto answers = [&] {
      size_t n = 0;
      for (size_t at = all.find("</SOAP-ENV:Envelope>"); at != std::string::npos;
           at = all.find("</SOAP-ENV:Envelope>", at + 1))
        ++n;
      return n;
    };
    for (std::string part; answers() < count && (part = Answer(fd, 3000ms)) != "";) all += part;
    return all;
  };
  const auto whole = [](const std::string& answer) {
    return answer.starts_with("HTTP/1.1 200") && answer.find(">whole<") != std::string::npos;
  };
  {
    // The body in pieces, with pauses between them.
    const int fd = ConnectFrom("127.0.0.1", host.Port());
    const std::string request = head + "\r\n" + envelope;
    for (size_t at = 0; at < request.size(); at += request.size() / 4 + 1) {
      ::send(fd, request.data() + at, std::min(request.size() - at, request.size() / 4 + 1), MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(whole(answered(fd)));
    ::close(fd);
  }
  {
    // A client that waits for "100 Continue" before its body.
    const int fd = ConnectFrom("127.0.0.1", host.Port());
    const std::string expect = head + "Expect: 100-continue\r\n\r\n";
    ::send(fd, expect.data(), expect.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Answer(fd, 3000ms).starts_with("HTTP/1.1 100 Continue"));
    ::send(fd, envelope.data(), envelope.size(), MSG_NOSIGNAL);
    const std::string answer = answered(fd);
    EXPECT_TRUE(whole(answer)) << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << "only once: " << answer;
    ::close(fd);
  }
  {
    // Two requests in one send: both answered, in order, on the connection.
    const int fd = ConnectFrom("127.0.0.1", host.Port());
    const std::string two = head + "\r\n" + envelope + head + "\r\n" + envelope;
    ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
    const std::string answers = answered(fd, 2);
    EXPECT_TRUE(whole(answers)) << answers;
    const size_t second = answers.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_TRUE(whole(answers.substr(second))) << answers;
    ::close(fd);
  }
}

TEST(QvHostSlowClients, AKeptAliveConnectionServesRequestAfterRequest) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(host.Port()));
  session.setTimeout(Poco::Timespan(3, 0));
  session.setKeepAlive(true);
  Poco::UInt16 localPort = 0;
  for (int call = 0; call < 3; ++call) {
    Poco::Net::HTTPResponse response;
    EXPECT_EQ(Echo(session, "call " + std::to_string(call), response), "call " + std::to_string(call));
    EXPECT_TRUE(response.getKeepAlive());
    // Every call on the first connection: between calls it waits at the gate.
    if (call == 0) localPort = session.socket().address().port();
    EXPECT_EQ(session.socket().address().port(), localPort);
  }
}

}  // namespace
}  // namespace qv::host::testing
