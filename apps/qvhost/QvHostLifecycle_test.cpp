// qvhost's limits, access log and clean stop.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include "apps/qvhost/HostProcess.h"

namespace qv::host::testing {
namespace {

using namespace std::chrono_literals;

int ChunkedPostStatus(int port, const std::string& path, const std::string& body) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  Poco::Net::HTTPRequest request("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
  request.setChunkedTransferEncoding(true);
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  session.receiveResponse(response);
  return response.getStatus();
}

TEST(QvHostLifecycle, BodyOverTheLimitIsRefused) {
  HostProcess host({"--max-body-bytes", "2000"});
  ASSERT_NE(host.Port(), 0);
  const std::string fits = SoapRequest("Echo", {{"s", std::string(1500, 'x')}});
  ASSERT_LE(fits.size(), 2000u);
  EXPECT_EQ(SoapResult(SoapPost(host.Port(), "Echo", fits).body), std::string(1500, 'x'));
  const std::string tooLarge = SoapRequest("Echo", {{"s", std::string(5000, 'x')}});
  EXPECT_EQ(SoapPost(host.Port(), "Echo", tooLarge).status, 413);
  EXPECT_EQ(ChunkedPostStatus(host.Port(), "/QvTestService/soap/QvEcho", tooLarge), 413);
  EXPECT_EQ(SoapPost(host.Port(), "Echo", fits).status, 200) << "the host serves on after refusing";
}

TEST(QvHostLifecycle, LogsOneAccessLinePerRequest) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  SoapPost(host.Port(), "Echo", SoapRequest("Echo", {{"s", "x"}}));
  Http(host.Port(), "GET", "/QvTestService.dll/wsdl/QvEcho?x=%22%0A");
  std::string output;
  for (int i = 0; i < 100 && output.find("wsdl") == std::string::npos; ++i, std::this_thread::sleep_for(10ms)) {
    output = host.Output();
  }
  EXPECT_NE(output.find("127.0.0.1 - - ["), std::string::npos) << output;
  EXPECT_NE(output.find("] \"POST /QvTestService.dll/soap/QvEcho HTTP/1.1\" 200 "), std::string::npos) << output;
  EXPECT_NE(output.find("\"GET /QvTestService.dll/wsdl/QvEcho?x=%22%0A HTTP/1.1\" 200 "), std::string::npos) << output;
}

TEST(QvHostLifecycle, SigtermLetsRunningCallsFinish) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  auto slow = std::async(std::launch::async, [&] {
    return SoapPost(host.Port(), "Sleep", SoapRequest("Sleep", {{"ms", "2000"}}));
  });
  std::this_thread::sleep_for(600ms);  // the call is running by now
  host.Signal(SIGTERM);
  HttpAnswer answer = slow.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(SoapResult(answer.body), "slept 2000");
  EXPECT_EQ(host.WaitExit(10s), 0) << host.Output();
  EXPECT_NE(host.Output().find("qvhost stopped\n"), std::string::npos) << host.Output();
}

}  // namespace
}  // namespace qv::host::testing
