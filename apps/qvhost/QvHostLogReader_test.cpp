// The access log on a pipe: its lines stay whole beside another writer of
// the same pipe (the host's failed-call lines with `2>&1 | ...`), and a
// reader that stops reading stalls no request; what could not wait is
// counted in the log.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/HostProcess.h"

namespace qv::host::testing {
namespace {

using namespace std::chrono_literals;

// What comes on `fd` until `last` has come or `wait` passed, read `piece`
// bytes at a time with `pause` between reads.
std::string ReadUntil(int fd, const std::string& last, std::chrono::milliseconds wait, size_t piece = 65536,
                      std::chrono::microseconds pause = 0us) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string all;
  std::vector<char> buffer(piece);
  while (all.find(last) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    all.append(buffer.data(), static_cast<size_t>(n));
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return all;
}

// A GET of `path` answered 200 within 10 s; "" when it was, else why not.
std::string GetSoon(int port, const std::string& path) {
  try {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(10, 0));
    Poco::Net::HTTPRequest request("GET", path, Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    return response.getStatus() == 200 ? "" : std::to_string(response.getStatus());
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(QvHostLogReader, LinesStayWholeBesideAnotherWriterOfThePipe) {
  HostProcess host({}, false, HostOutput::Pipe);
  ASSERT_NE(host.Port(), 0);
  // A reader slower than the host writes, so that the pipe is full and the
  // writers wait for room.
  std::string output;
  std::thread reader([&] { output = ReadUntil(host.OutputReader(), "qvhost stopped\n", 60s, 512, 1000us); });
  std::atomic<bool> stop{false};
  std::thread other([&] {
    const std::string line = "another writer's line " + std::string(100, 'o') + "\n";
    while (!stop) {
      [[maybe_unused]] const ssize_t n = ::write(host.OutputWriter(), line.data(), line.size());
      std::this_thread::sleep_for(200us);
    }
  });
  const std::string pad(400, 'p');
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      for (int n = 0; n < 250; ++n)
        Http(host.Port(), "GET",
             "/QvTestService.dll/wsdl/QvEcho?c=" + std::to_string(c) + "&n=" + std::to_string(n) + "&pad=" + pad);
    });
  }
  for (std::thread& t : clients) t.join();
  stop = true;
  other.join();
  host.Signal(SIGTERM);
  reader.join();
  ASSERT_NE(output.find("qvhost stopped\n"), std::string::npos) << output.substr(0, 2000);
  const std::regex access(R"(127\.0\.0\.1 - - \[[^\]]+\] "GET /QvTestService\.dll/wsdl/QvEcho\?c=\d&n=\d+&pad=p+ HTTP/1\.1" 200 \d+ \d+ms)");
  const std::regex others("another writer's line o+");
  std::istringstream lines(output);
  int accessLines = 0, cut = 0;
  for (std::string text; std::getline(lines, text);) {
    if (text.starts_with("qvhost ") || std::regex_match(text, others)) continue;
    if (std::regex_match(text, access)) {
      ++accessLines;
    } else if (++cut <= 3) {
      ADD_FAILURE() << "a cut line: " << text;
    }
  }
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(accessLines, 1000);
}

TEST(QvHostLogReader, AReaderThatStopsReadingStallsNoRequest) {
  HostProcess host({}, false, HostOutput::Pipe);
  ASSERT_NE(host.Port(), 0);
  // Nobody reads the pipe while 400 requests with long lines are served.
  const std::string pad(15000, 'p');
  constexpr int kCalls = 400;
  for (int n = 0; n < kCalls; ++n)
    ASSERT_EQ(GetSoon(host.Port(), "/QvTestService.dll/wsdl/QvEcho?n=" + std::to_string(n) + "&pad=" + pad), "")
        << "call " << n;
  // Then the log is read again: every line is there or counted.
  std::string output;
  std::thread reader([&] { output = ReadUntil(host.OutputReader(), "qvhost stopped\n", 60s); });
  host.Signal(SIGTERM);
  reader.join();
  ASSERT_NE(output.find("qvhost stopped\n"), std::string::npos) << output.substr(0, 2000);
  int lines = 0;
  for (size_t at = output.find("?n="); at != std::string::npos; at = output.find("?n=", at + 1)) ++lines;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("\nqvhost dropped (\\d+) access-log lines while the log was not read\n")))
      << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_EQ(lines + std::stoi(m[1]), kCalls);
  EXPECT_EQ(host.WaitExit(10s), 0);
}

}  // namespace
}  // namespace qv::host::testing
