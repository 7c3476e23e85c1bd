// Slow calls of one service must not stall the others: a full service's
// requests wait without a thread, one client address (one /64 of IPv6) gets
// only its share of a service's places, a request whose client has reset
// its connection is not served while one whose client only closed its side
// is, and at a stop the requests still waiting are answered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/HostProcess.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace qv::host::testing {
namespace {

using namespace std::chrono_literals;

// A SOAP call of `operation` with parameter `name` = `value` (none for an empty `name`) sent on `fd` to
// the service mounted at `mount`, with `query` on its target.
void Send(int fd, const std::string& mount, const std::string& operation, const std::string& name,
          const std::string& value, const std::string& query = "") {
  std::vector<std::pair<std::string, std::string>> params;
  if (!name.empty()) params.emplace_back(name, value);
  const std::string envelope = SoapRequest(operation, params);
  const std::string request = "POST " + mount + "/soap/QvEcho" + (query.empty() ? "" : "?" + query) +
                              " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nSOAPAction: \"" + kEchoNamespace +
                              "#" + operation + "\"\r\nContent-Length: " + std::to_string(envelope.size()) +
                              "\r\n\r\n" + envelope;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
}

// The whole answer on `fd` (its head and the body its length names), or
// what came of it by the time the connection closed or `wait` passed.
std::string Reply(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string all;
  for (;;) {
    const size_t head = all.find("\r\n\r\n");
    if (head != std::string::npos) {
      const size_t length = all.find("Content-Length: ");
      if (length != std::string::npos && length < head &&
          all.size() >= head + 4 + std::stoul(all.substr(length + 16)))
        return all;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return all;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return all;
    all.append(buffer, static_cast<size_t>(n));
  }
}

// How many of `fds` have had an answer (or a close) by now.
int Answered(const std::vector<int>& fds) {
  int answered = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    answered += ::poll(&p, 1, 0) == 1 ? 1 : 0;
  }
  return answered;
}

// `count` connections from the addresses `addressOf(i)`, each sending a
// Sleep of `ms` to the test service; -1 stands for one that failed. With
// `keptAlive` each has had an echo answered first, and the Sleep is its
// second request.
template <class AddressOf>
std::vector<int> SlowCalls(int port, int count, int ms, AddressOf addressOf, const std::string& tag = "slow",
                           bool keptAlive = false) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = ConnectFrom(addressOf(i), port);
    if (fd >= 0 && keptAlive) {
      Send(fd, "/QvTestService", "Echo", "s", "first");
      if (Reply(fd, 10000ms).find(">first<") == std::string::npos) {
        ::close(fd);
        fd = -1;
      }
    }
    fds.push_back(fd);
  }
  for (int i = 0; i < count; ++i)
    if (fds[i] >= 0) Send(fds[i], "/QvTestService", "Sleep", "ms", std::to_string(ms), tag + "=" + std::to_string(i));
  return fds;
}

bool Slept(const std::string& answer, int ms) {
  return answer.starts_with("HTTP/1.1 200") && answer.find(">slept " + std::to_string(ms) + "<") != std::string::npos;
}

// An echo from `source` to the service at `mount`; "" when it was answered
// within `wait`, else what came.
std::string EchoFrom(const std::string& source, int port, const std::string& mount,
                     std::chrono::milliseconds wait = 10000ms) {
  const int fd = ConnectFrom(source, port);
  if (fd < 0) return "no connection";
  Send(fd, mount, "Echo", "s", "meanwhile");
  const std::string answer = Reply(fd, wait);
  ::close(fd);
  const bool echoed = answer.starts_with("HTTP/1.1 200") && answer.find(">meanwhile<") != std::string::npos;
  return echoed ? "" : (answer.empty() ? "no answer" : answer);
}

void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// Closes each of `fds` with a reset, as a client that gives up its call
// aborts the connection.
void ResetAll(const std::vector<int>& fds) {
  for (int fd : fds) {
    if (fd < 0) continue;
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
  }
}

// How many of the calls on `fds` are answered that they slept `ms`, each
// waited for in its turn; the connections are closed then.
int SleptAll(const std::vector<int>& fds, int ms) {
  int slept = 0;
  for (int fd : fds) slept += Slept(Reply(fd, 30000ms), ms) ? 1 : 0;
  CloseAll(fds);
  return slept;
}

// 100 slow calls from 100 addresses fill the test service's 25 places and
// wait for them; the other service answers at once, before any of them.
TEST(QvHostSlowCalls, AFullServiceHoldsNoThreadAnotherServiceNeeds) {
  HostProcess host({"--extension", qv::testing::BesideProgram(QV_OTHER_SERVICE_PATH)});
  ASSERT_NE(host.Port(), 0);
  const std::vector<int> slow =
      SlowCalls(host.Port(), 100, 2000, [](int i) { return "127.0.2." + std::to_string(i + 1); });
  std::this_thread::sleep_for(300ms);  // every one has come by now
  EXPECT_EQ(EchoFrom("127.0.0.3", host.Port(), "/QvOtherService"), "");
  EXPECT_EQ(Answered(slow), 0) << "the other service waited for the slow calls";
  EXPECT_EQ(SleptAll(slow, 2000), 100) << "each slow call is served in its turn";
}

// One address may take all but the reserve of a service's places: another
// address's call has a place at once, also when the address's calls come on
// kept-alive connections, read by the threads that served their last request.
TEST(QvHostSlowCalls, OneAddressTakesOnlyItsShareOfAServicesPlaces) {
  for (bool keptAlive : {false, true}) {
    SCOPED_TRACE(keptAlive ? "kept-alive connections" : "new connections");
    HostProcess host;
    ASSERT_NE(host.Port(), 0);
    const std::vector<int> slow =
        SlowCalls(host.Port(), 40, 2000, [](int) { return std::string("127.0.0.2"); }, "slow", keptAlive);
    ASSERT_EQ(std::count(slow.begin(), slow.end(), -1), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(EchoFrom("127.0.0.3", host.Port(), "/QvTestService"), "");
    EXPECT_EQ(Answered(slow), 0) << "the other address waited for the slow calls";
    EXPECT_EQ(SleptAll(slow, 2000), 40);
  }
}

// Addresses of one IPv6 /64 are one client: slow calls from 40 of them take
// only one address's share of the service's places, and another client's
// call has a place at once. The addresses are the test's own, in a network
// of its own process.
TEST(QvHostSlowCalls, TheAddressesOfOneIPv6Slash64AreOneClient) {
  QV_REQUIRE_SERVER(::unshare(CLONE_NEWNET) == 0, "a network namespace of the test's own (as root)");
  const std::string ip = qv::testing::ProgramPath("ip");
  ASSERT_EQ(qv::testing::RunProgram({ip, "link", "set", "lo", "up"}).status, 0);
  auto address = [](int i) { return "2001:db8:5:6::" + std::to_string(i + 1); };
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(qv::testing::RunProgram({ip, "-6", "addr", "add", address(i) + "/64", "dev", "lo", "nodad"}).status, 0);
  HostProcess host({"--listen", "[::]:0"});
  ASSERT_NE(host.Port(), 0);
  const std::vector<int> slow = SlowCalls(host.Port(), 40, 2000, address);
  ASSERT_EQ(std::count(slow.begin(), slow.end(), -1), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(EchoFrom("127.0.0.3", host.Port(), "/QvTestService"), "");
  EXPECT_EQ(Answered(slow), 0) << "the other client waited for the slow calls";
  EXPECT_EQ(SleptAll(slow, 2000), 40);
}

// A client that closes its side after a whole request (shutdown(SHUT_WR))
// still reads the answer: served at once, and after waiting for a place.
TEST(QvHostSlowCalls, AClientThatOnlyClosesItsSideIsAnswered) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  auto halfClosedEcho = [&](const std::string& source) {
    const int fd = ConnectFrom(source, host.Port());
    if (fd < 0) return std::string("no connection");
    Send(fd, "/QvTestService", "Echo", "s", "meanwhile");
    ::shutdown(fd, SHUT_WR);
    const std::string answer = Reply(fd, 30000ms);
    ::close(fd);
    return answer.starts_with("HTTP/1.1 200") && answer.find(">meanwhile<") != std::string::npos ? "" : "[" + answer + "]";
  };
  EXPECT_EQ(halfClosedEcho("127.0.0.2"), "") << "at once";
  const std::vector<int> slow =
      SlowCalls(host.Port(), 25, 1500, [](int i) { return "127.0.5." + std::to_string(i + 1); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(halfClosedEcho("127.0.0.2"), "") << "after waiting for a place";
  EXPECT_EQ(SleptAll(slow, 1500), 25);
}

// 100 slow calls whose clients reset their connections at once: those that
// had a place run, the others are dropped, and a later call waits only for
// those that run.
TEST(QvHostSlowCalls, ARequestWhoseClientHasGoneIsNotServed) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::vector<int> gone =
      SlowCalls(host.Port(), 100, 2000, [](int i) { return "127.0.3." + std::to_string(i + 1); }, "gone");
  std::this_thread::sleep_for(300ms);
  ResetAll(gone);
  EXPECT_EQ(EchoFrom("127.0.0.4", host.Port(), "/QvTestService", 30000ms), "");
  // The echo's line follows the lines of every call that ran.
  std::string output;
  for (int i = 0; i < 100 && output.find("/QvTestService/soap/QvEcho HTTP/1.1\" 200") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    output = host.Output();
  }
  int served = 0;
  for (size_t at = output.find("?gone="); at != std::string::npos; at = output.find("?gone=", at + 1)) ++served;
  EXPECT_LE(served, 25) << output.substr(0, 3000);
}

// Calls one after another go to the request thread that served the last
// one, whose caches are warm, rather than round the 64 of the pool.
TEST(QvHostSlowCalls, CallsOneAfterAnotherKeepToTheThreadLastIdle) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  std::set<std::string> threads;
  for (bool keptAlive : {true, false}) {
    int fd = -1;
    for (int i = 0; i < 50; ++i) {
      if (fd < 0 || !keptAlive) {
        if (fd >= 0) ::close(fd);
        fd = ConnectFrom("127.0.0.2", host.Port());
        ASSERT_GE(fd, 0);
      }
      Send(fd, "/QvTestService", "Thread", "", "");
      const std::string answer = Reply(fd, 10000ms);
      const size_t end = answer.find("</return>");
      ASSERT_TRUE(answer.starts_with("HTTP/1.1 200") && end != std::string::npos) << answer;
      const size_t start = answer.rfind('>', end);
      threads.insert(answer.substr(start + 1, end - start - 1));
    }
    ::close(fd);
  }
  // A call may come before the last one's thread is idle again; then another takes it.
  EXPECT_LT(threads.size(), 16u) << "100 calls, one at a time, went to " << threads.size() << " threads";
}

// The "return" texts of the next `count` answers on `fd`, in order; fewer
// when the connection closed or `wait` passed first.
std::vector<std::string> Returns(int fd, size_t count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<std::string> returns;
  std::string all;
  while (returns.size() < count) {
    const size_t head = all.find("\r\n\r\n");
    const size_t length = all.find("Content-Length: ");
    if (head != std::string::npos && length != std::string::npos && length < head) {
      const size_t end = head + 4 + std::stoul(all.substr(length + 16));
      if (all.size() >= end) {
        const std::string body = all.substr(head + 4, end - head - 4);
        const size_t close = body.find("</return>");
        const size_t open = body.rfind('>', close);
        returns.push_back(close == std::string::npos ? "UNREADABLE " + all.substr(0, end)
                                                     : body.substr(open + 1, close - open - 1));
        all.erase(0, end);
        continue;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return returns;
}

// A kept-alive connection's requests, sent one after another's answer or
// all at once, are answered in order by the thread that served its first,
// also while another client's call holds the thread that went idle last.
TEST(QvHostSlowCalls, AKeptAliveConnectionsRequestsAreServedInOrderOnOneThread) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  // Request threads that have not yet come to wait for work are not idle, and
  // with none idle the other client's call takes the connection's thread back:
  // a few calls at once first bring several of them to wait.
  ASSERT_EQ(SleptAll(SlowCalls(host.Port(), 4, 50, [](int) { return std::string("127.0.0.4"); }), 50), 4);
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "one after another");
    const int fd = ConnectFrom("127.0.0.2", host.Port());
    ASSERT_GE(fd, 0);
    Send(fd, "/QvTestService", "Thread", "", "");
    const std::vector<std::string> first = Returns(fd, 1, 10000ms);
    ASSERT_EQ(first.size(), 1u);
    const std::vector<int> other = SlowCalls(host.Port(), 1, 500, [](int) { return std::string("127.0.0.3"); });
    std::this_thread::sleep_for(100ms);  // the other call has a thread by now
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"Echo", "1"}, {"Thread", ""}, {"Echo", "2"}, {"Thread", ""}, {"Echo", "3"}};
    std::vector<std::string> answers;
    for (const auto& [operation, value] : calls) {
      Send(fd, "/QvTestService", operation, value.empty() ? "" : "s", value);
      if (!pipelined) answers.push_back(Returns(fd, 1, 10000ms).at(0));
    }
    if (pipelined) answers = Returns(fd, calls.size(), 10000ms);
    EXPECT_EQ(answers, (std::vector<std::string>{"1", first[0], "2", first[0], "3"}));
    EXPECT_EQ(SleptAll(other, 500), 1);
    ::close(fd);
  }
}

// A stop lets the calls that run finish and answers 503 to those still
// waiting for a place, as the services answer theirs; none is closed unanswered.
TEST(QvHostSlowCalls, AStopAnswersTheRequestsStillWaiting) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::vector<int> calls =
      SlowCalls(host.Port(), 100, 1500, [](int i) { return "127.0.4." + std::to_string(i + 1); });
  std::this_thread::sleep_for(300ms);
  host.Signal(SIGTERM);
  int slept = 0, refused = 0;
  for (int fd : calls) {
    const std::string answer = Reply(fd, 30000ms);
    if (Slept(answer, 1500)) {
      ++slept;
    } else {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 Service Unavailable\r\n") &&
                  answer.ends_with("\r\n\r\nService Unavailable"))
          << "[" << answer << "]";
      ++refused;
    }
  }
  EXPECT_GT(slept, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(host.WaitExit(30s), 0) << host.Output();
  CloseAll(calls);
}

}  // namespace
}  // namespace qv::host::testing
