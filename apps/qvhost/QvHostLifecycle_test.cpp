// qvhost's port, limits, answer headers, access log and clean stop.
#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "testsupport/HostProcess.h"

namespace qv::host::testing {
namespace {

using namespace std::chrono_literals;

// Runs the host as a real process in each test and judges it from outside: by its answers over
// loopback, its output, its exit status and what /proc shows of it. HostProcess starts the host
// and gives its port, where 0 stands for one that does not serve. The tests of a stop share one
// order: get calls under way or done, signal, wait for the exit, then read the output, which is
// complete only by then. The helper here posts a body in chunks, so that no Content-Length tells
// the host its size beforehand.
int ChunkedPostStatus(int port, const std::string& path, const std::string& body) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  Poco::Net::HTTPRequest request("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
  request.setChunkedTransferEncoding(true);
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  session.receiveResponse(response);
  return response.getStatus();
}

// The second host must give up with a message and a failing status, and the first must not notice.
TEST(QvHostLifecycle, SecondHostOnTheSamePortFailsClearly) {
  HostProcess first;
  ASSERT_NE(first.Port(), 0);
  const std::string where = "127.0.0.1:" + std::to_string(first.Port());
  HostProcess second({"--listen", where}, /*mayFail=*/true);
  EXPECT_EQ(second.Port(), 0) << "two hosts share the port:\n" << second.Output();
  EXPECT_NE(second.WaitExit(10s), 0);
  EXPECT_NE(second.Output().find("qvhost: Cannot listen on " + where + ": address already in use\n"), std::string::npos)
      << second.Output();
  EXPECT_EQ(second.Output().find("qvhost serves"), std::string::npos) << "no service starts without the port";
  // One echo would prove little: if two listeners shared the port, the kernel would spread new
  // connections over both, and a single call could reach the first by luck.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(SoapResult(SoapPost(first.Port(), "Echo", SoapRequest("Echo", {{"s", "x"}})).body), "x");
  }
}

TEST(QvHostLifecycle, HelpPrintsTheCommandLineAndServesNothing) {
  HostProcess help({"--help"}, /*mayFail=*/true);
  EXPECT_EQ(help.Port(), 0);
  EXPECT_EQ(help.WaitExit(10s), 0);
  EXPECT_NE(help.Output().find("usage: qvhost --extension PATH"), std::string::npos) << help.Output();
  EXPECT_NE(help.Output().find("--services-dir DIR"), std::string::npos) << help.Output();
}

// Each single-valued header once: the service's own Date replaces the server's.
TEST(QvHostLifecycle, SingleValuedHeadersAreSentOnce) {
  // X-Date makes the test service set a Date of its own, which must then be the one sent. Without
  // it the Date must be the present time.
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string rest = "/QvTestService/datasnap/rest/TQvTestREST/";
  const std::string serviceDate = "Mon, 01 Jan 2024 10:00:00 GMT";
  struct Case {
    std::string method, path, date;
  };
  const Case cases[] = {
      {"POST", rest + "Echo", ""},
      {"POST", rest + "Echo", serviceDate},
      {"GET", "/QvTestService.dll/", serviceDate},
      {"GET", "/Elsewhere/", ""},  // the host's own answer
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    if (!c.date.empty()) headers["X-Date"] = c.date;
    HttpAnswer answer = Http(host.Port(), c.method, c.path, "{}", headers);
    for (const char* name : {"Date", "Content-Type", "Content-Length"}) {
      EXPECT_EQ(answer.Count(name), 1) << name << " on " << c.path;
    }
    // Unlike the three headers above, Server may be missing; it must just not be doubled.
    EXPECT_LE(answer.Count("Server"), 1) << c.path;
    const std::string date = answer.headers["Date"];
    if (!c.date.empty()) {
      EXPECT_EQ(date, c.date) << c.path;
      continue;
    }
    // Starts at a value the parser does not give for GMT, so that the check for 0 shows the zone
    // was really read from the header.
    int zone = -1;
    Poco::DateTime sent;
    ASSERT_TRUE(Poco::DateTimeParser::tryParse(Poco::DateTimeFormat::HTTP_FORMAT, date, sent, zone)) << date;
    EXPECT_EQ(zone, 0) << date;
    // Local time labelled GMT would be off by the zone's whole offset, 3600 s for one hour, far
    // beyond the 60 s left for slow runs.
    EXPECT_LT(std::abs((Poco::DateTime() - sent).totalSeconds()), 60) << date << " is not now in UTC";
  }
}

TEST(QvHostLifecycle, BodyOverTheLimitIsRefused) {
  HostProcess host({"--max-body-bytes", "2000"});
  ASSERT_NE(host.Port(), 0);
  const std::string fits = SoapRequest("Echo", {{"s", std::string(1500, 'x')}});
  // The envelope around the 1500 characters counts towards the limit too. Should it grow past 500
  // bytes, the test stops here rather than at a puzzling 413 below.
  ASSERT_LE(fits.size(), 2000u);
  EXPECT_EQ(SoapResult(SoapPost(host.Port(), "Echo", fits).body), std::string(1500, 'x'));
  const std::string tooLarge = SoapRequest("Echo", {{"s", std::string(5000, 'x')}});
  EXPECT_EQ(SoapPost(host.Port(), "Echo", tooLarge).status, 413);
  // No length is announced this time, so the host can find the body too large only by counting
  // what arrives.
  EXPECT_EQ(ChunkedPostStatus(host.Port(), "/QvTestService/soap/QvEcho", tooLarge), 413);
  EXPECT_EQ(SoapPost(host.Port(), "Echo", fits).status, 200) << "the host serves on after refusing";
}

// "curl -X POST URL" sends neither a length nor chunks: the request has no
// body, and its answer must not wait for the connection's read timeout.
TEST(QvHostLifecycle, PostWithoutLengthIsAnsweredAtOnce) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  // A bare socket sends the request exactly as written, with neither Content-Length nor
  // Transfer-Encoding added by a client library.
  Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(host.Port())));
  socket.setReceiveTimeout(Poco::Timespan(5, 0));
  const std::string request =
      "POST /QvTestService/datasnap/rest/TQvTestREST/POSTAvailable HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  socket.sendBytes(request.data(), static_cast<int>(request.size()));
  std::string answer;
  char buffer[4096];
  try {
    // Reading ends at the expected body, not at a close, because an HTTP/1.1 connection may stay
    // open after the answer. The whole text is searched every time, as the body may come split
    // over several reads.
    while (answer.find(R"({"result":["true"]})") == std::string::npos) {
      int n = socket.receiveBytes(buffer, sizeof buffer);
      // The host closed the connection; the checks after the loop judge what came before that.
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  } catch (const Poco::TimeoutException&) {
    ADD_FAILURE() << "no answer within 5 s";
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find(R"({"result":["true"]})"), std::string::npos) << answer;
}

TEST(QvHostLifecycle, LogsOneAccessLinePerRequest) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  SoapPost(host.Port(), "Echo", SoapRequest("Echo", {{"s", "x"}}));
  Http(host.Port(), "GET", "/QvTestService.dll/wsdl/QvEcho?x=%22%0A");
  std::string output;
  // An access line may be written after its answer has gone out, so the output is polled, for
  // about a second at most, until the second request's line shows.
  for (int i = 0; i < 100 && output.find("wsdl") == std::string::npos; ++i, std::this_thread::sleep_for(10ms)) {
    output = host.Output();
  }
  EXPECT_NE(output.find("127.0.0.1 - - ["), std::string::npos) << output;
  EXPECT_NE(output.find("] \"POST /QvTestService.dll/soap/QvEcho HTTP/1.1\" 200 "), std::string::npos) << output;
  // The target is logged still escaped, as it was sent: a decoded %0A would break the line in two
  // and a decoded %22 would end the quoted request early.
  EXPECT_NE(output.find("\"GET /QvTestService.dll/wsdl/QvEcho?x=%22%0A HTTP/1.1\" 200 "), std::string::npos) << output;
}

// Lines are written in batches: a burst from several clients at once still
// leaves every line whole, each client's in the order it sent them, all of
// them out by the time the host has stopped.
TEST(QvHostLifecycle, TheAccessLogKeepsEveryLineOfABurstInOrderThroughTheStop) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  constexpr int kClients = 4, kCalls = 100;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client's number is captured by value, since the loop changes c while the threads run.
    clients.emplace_back([&, c] {
      for (int n = 0; n < kCalls; ++n) {
        Http(host.Port(), "GET", "/QvTestService.dll/wsdl/QvEcho?c=" + std::to_string(c) + "&n=" + std::to_string(n));
      }
    });
  }
  // With every client joined, all 400 answers have arrived before the signal, so the log owes a
  // line for each of them.
  for (std::thread& t : clients) t.join();
  host.Signal(SIGTERM);
  ASSERT_EQ(host.WaitExit(10s), 0) << host.Output();
  const std::string output = host.Output();
  const size_t stopped = output.find("qvhost stopped\n");
  ASSERT_NE(stopped, std::string::npos) << output;
  // The whole line has to match, so a cut line or two run together fail. The client is a single
  // digit, which allows kClients up to 10.
  const std::regex line(R"(127\.0\.0\.1 - - \[[^\]]+\] "GET /QvTestService\.dll/wsdl/QvEcho\?c=(\d)&n=(\d+) HTTP/1\.1" 200 \d+ \d+ms)");
  // For each client, the call number its next line must carry.
  std::vector<int> next(kClients, 0);
  std::istringstream lines(output.substr(0, stopped));
  for (std::string text; std::getline(lines, text);) {
    // The host's own messages are passed over; only the burst's lines carry this query.
    if (text.find("?c=") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    const int c = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[c]) << "client " << c << " out of order: " << text;
    // Goes on from the number seen, so one gap is reported once: if n=5 is missing, 6 is reported
    // against 5, and 7 is expected next.
    next[c] = std::stoi(m[2]) + 1;
  }
  // Catches lines lost at the end, which leave no gap: a client whose last line is n=98 stands at
  // 99 instead of 100.
  EXPECT_EQ(next, std::vector<int>(kClients, kCalls)) << output.substr(0, 2000);
  EXPECT_EQ(output.find("?c=", stopped), std::string::npos) << "lines after the stop";
}

// A host killed while clients keep it busy leaves its access log ending in a
// whole line, every line before it whole: a restarted host appends to it.
TEST(QvHostLifecycle, AKilledHostLeavesTheAccessLogEndingInAWholeLine) {
  // Long lines fill the log's batches sooner, and a cut inside one is easy to see.
  const std::string pad(400, 'p');
  const std::regex line(R"(127\.0\.0\.1 - - \[[^\]]+\] "GET /QvTestService\.dll/wsdl/QvEcho\?c=\d&n=\d+&pad=p+ HTTP/1\.1" \d+ \d+ \d+ms)");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HostProcess host;
    ASSERT_NE(host.Port(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
      clients.emplace_back([&, c] {
        for (int n = 0; !stop; ++n) {
          try {
            Http(host.Port(), "GET",
                 "/QvTestService.dll/wsdl/QvEcho?c=" + std::to_string(c) + "&n=" + std::to_string(n) + "&pad=" + pad);
            ++answered;
          } catch (const std::exception&) {
            // An exception leaving the thread's function would end the whole test program.
            return;  // the host is gone
          }
        }
      });
    }
    while (answered < 300 + 97 * round) std::this_thread::sleep_for(1ms);
    // The kill comes after at least 300, 397 or 494 answers, depending on the round, so that it
    // meets the log at different points while the clients still send.
    host.Signal(SIGKILL);
    stop = true;
    for (std::thread& t : clients) t.join();
    // The status is not compared, as a killed process returns none of its own; the wait is there
    // so that the output no longer grows.
    host.WaitExit(10s);
    const std::string output = host.Output();
    // Taking the last character of an empty string is undefined, so this has to stop the test
    // first.
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n') << output.substr(output.size() > 600 ? output.size() - 600 : 0);
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
      if (text.starts_with("qvhost ")) continue;
      EXPECT_TRUE(std::regex_match(text, line)) << text;
    }
  }
}

// The host is started once, under its own name (what pgrep, ps, top and a
// supervisor find it by), with the environment it was given and nothing
// added; an allocator tunable given where it is started is the one it serves
// with, and what its children inherit.
TEST(QvHostLifecycle, TheHostRunsUnderItsOwnNameWithTheEnvironmentAndTunablesItWasGiven) {
  const char* was = std::getenv("GLIBC_TUNABLES");
  // Copied, because the setenv and unsetenv calls below may invalidate the pointer getenv
  // returned.
  const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
  // Splits a block of NUL-ended NAME=value entries. As a set, the order of the entries does not
  // matter in the comparison.
  const auto variables = [](std::istream& in) {
    std::set<std::string> names;
    for (std::string item; std::getline(in, item, '\0');) names.insert(item);
    return names;
  };
  struct Case {
    const char* given;
    bool cached;  // the 20 blocks stay in the thread's cache (the C library's own bound is 7)
  };
  for (const Case& c : {Case{nullptr, false}, Case{"glibc.malloc.tcache_count=64", true}}) {
    SCOPED_TRACE(c.given ? c.given : "(unset)");
    if (c.given) {
      ::setenv("GLIBC_TUNABLES", c.given, 1);
    } else {
      ::unsetenv("GLIBC_TUNABLES");
    }
    // Taken after the tunable is set and right before the start, so it is the environment the host
    // should receive.
    std::ostringstream ours;
    for (char** e = environ; *e; ++e) ours << *e << '\0';
    HostProcess host;
    // The test's own variable is put back before the first assertion that could leave the test, so
    // later tests do not inherit the tunable.
    if (kept) {
      ::setenv("GLIBC_TUNABLES", kept->c_str(), 1);
    } else {
      ::unsetenv("GLIBC_TUNABLES");
    }
    ASSERT_NE(host.Port(), 0);
    const std::string proc = "/proc/" + std::to_string(host.Pid());
    // The kernel sets this name from the file last executed, so a host started through a wrapper
    // or loader would show under another one.
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "qvhost");
    // Shows the environment the process was started with. Comparing both ways finds variables
    // added on the way as well as lost ones; a changed value appears in both lists.
    std::ifstream environment(proc + "/environ");
    std::istringstream given(ours.str());
    const std::set<std::string> its = variables(environment), sent = variables(given);
    std::vector<std::string> added, lost;
    std::set_difference(its.begin(), its.end(), sent.begin(), sent.end(), std::back_inserter(added));
    std::set_difference(sent.begin(), sent.end(), its.begin(), its.end(), std::back_inserter(lost));
    EXPECT_EQ(added, std::vector<std::string>{});
    EXPECT_EQ(lost, std::vector<std::string>{});
    const auto call = [&](const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params) {
      return SoapResult(SoapPost(host.Port(), operation, SoapRequest(operation, params)).body);
    };
    const std::string freed = call("FreedToArena", {});
    // "0" means no block went back to the arena: all 20 fit a cache of 64, but not one of 7.
    EXPECT_EQ(freed == "0", c.cached) << freed;
    EXPECT_EQ(call("Environment", {{"name", "GLIBC_TUNABLES"}}), c.given ? c.given : "(unset)");
  }
}

TEST(QvHostLifecycle, SigtermLetsRunningCallsFinish) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  // Needs a thread of its own: a deferred call would not be sent until get(), after the signal.
  auto slow = std::async(std::launch::async, [&] {
    return SoapPost(host.Port(), "Sleep", SoapRequest("Sleep", {{"ms", "2000"}}));
  });
  std::this_thread::sleep_for(600ms);  // the call is running by now
  // About 1400 ms of the call's 2000 are still to run, so a stop that cut calls short would show
  // in the answer.
  host.Signal(SIGTERM);
  HttpAnswer answer = slow.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(SoapResult(answer.body), "slept 2000");
  EXPECT_EQ(host.WaitExit(10s), 0) << host.Output();
  EXPECT_NE(host.Output().find("qvhost stopped\n"), std::string::npos) << host.Output();
}

// A call that does not end (one waiting on a silent database, say) holds a
// stop no longer than the stop's bound: the call is answered as failed and
// the host ends, rather than when the call would.
TEST(QvHostLifecycle, ACallThatDoesNotEndHoldsTheStopOnlyForItsBound) {
  HostProcess host({"--stop-timeout-ms", "1000"});
  ASSERT_NE(host.Port(), 0);
  auto stuck = std::async(std::launch::async, [&] {
    return SoapPost(host.Port(), "Sleep", SoapRequest("Sleep", {{"ms", "9000"}}));
  });
  std::this_thread::sleep_for(600ms);  // the call is running by now
  host.Signal(SIGTERM);
  // The signal comes at 0.6 s and the bound ends the stop near 1.6 s. Waiting until 5.6 s leaves
  // room for a slow machine, yet ends well before the call would at 9 s. Status 1 tells this stop
  // from a clean one, which gives 0.
  EXPECT_EQ(host.WaitExit(5s), 1) << host.Output();
  const HttpAnswer answer = stuck.get();
  EXPECT_EQ(answer.status, 503) << answer.body;
  EXPECT_EQ(answer.body, "The call did not end before the host stopped");
  EXPECT_NE(host.Output().find("qvhost stopped with requests still running\n"), std::string::npos) << host.Output();
}

}  // namespace
}  // namespace qv::host::testing
