// qvhost serving SOAP end to end: real requests as existing clients send them.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "testsupport/HostProcess.h"

namespace qv::host::testing {
namespace {

TEST(QvHostSoap, RoundTripKeepsXmlSpecialAndNonAsciiText) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string texts[] = {
      "<root a=\"1\" b='2'>&amp; x &lt; y</root>",
      "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x99\x82",
      "line one\nline two\ttabbed",
      "",
  };
  for (const std::string& text : texts) {
    HttpAnswer answer = SoapPost(host.Port(), "Echo", SoapRequest("Echo", {{"s", text}}));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.headers["Content-Type"], "text/xml; charset=utf-8");
    EXPECT_EQ(SoapResult(answer.body), text);
  }
  // SOAP 1.1 clients may send the action empty, or not at all.
  for (const auto& headers : {std::map<std::string, std::string>{{"SOAPAction", "\"\""}},
                              std::map<std::string, std::string>{{"SOAPAction", ""}}, std::map<std::string, std::string>{}}) {
    HttpAnswer answer = Http(host.Port(), "POST", "/QvTestService.dll/soap/QvEcho", SoapRequest("Echo", {{"s", "any"}}),
                             headers);
    EXPECT_EQ(SoapResult(answer.body), "any") << answer.body;
  }
  // Both mounts, and parameters by name.
  HttpAnswer concat = SoapPost(host.Port(), "Concat", SoapRequest("Concat", {{"b", "second"}, {"a", "first"}}),
                               "/QvTestService");
  EXPECT_EQ(SoapResult(concat.body), "first|second");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(concat.body.c_str()));
  pugi::xml_node response = doc.document_element().child("SOAP-ENV:Body").first_child();
  EXPECT_STREQ(response.name(), "NS1:ConcatResponse");
  EXPECT_STREQ(response.attribute("xmlns:NS1").value(), "urn:uQvEcho-QvEcho");
}

TEST(QvHostSoap, WsdlNamesEveryOperationAndSoapAction) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  HttpAnswer answer = Http(host.Port(), "GET", "/QvTestService.dll/wsdl/QvEcho");
  ASSERT_EQ(answer.status, 200);
  pugi::xml_document wsdl;
  ASSERT_TRUE(wsdl.load_string(answer.body.c_str())) << answer.body;
  std::set<std::string> operations, actions;
  for (pugi::xpath_node node : wsdl.select_nodes("/definitions/portType/operation")) {
    operations.insert(node.node().attribute("name").value());
  }
  for (pugi::xpath_node node : wsdl.select_nodes("/definitions/binding/operation/soap:operation")) {
    actions.insert(node.node().attribute("soapAction").value());
  }
  EXPECT_EQ(operations, (std::set<std::string>{"Concat", "Echo", "Environment", "Fail", "FreedToArena", "Sleep", "Thread"}));
  EXPECT_EQ(actions, (std::set<std::string>{"urn:uQvEcho-QvEcho#Concat", "urn:uQvEcho-QvEcho#Echo",
                                            "urn:uQvEcho-QvEcho#Environment", "urn:uQvEcho-QvEcho#Fail",
                                            "urn:uQvEcho-QvEcho#FreedToArena", "urn:uQvEcho-QvEcho#Sleep",
                                            "urn:uQvEcho-QvEcho#Thread"}));
  const std::string location = wsdl.select_node("//soap:address/@location").attribute().value();
  EXPECT_EQ(location, "http://127.0.0.1:" + std::to_string(host.Port()) + "/QvTestService.dll/soap/QvEcho");
}

TEST(QvHostSoap, RootAnswersTheInformationPage) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  for (const char* path : {"/QvTestService.dll/", "/QvTestService.dll", "/QvTestService/anything/else"}) {
    HttpAnswer answer = Http(host.Port(), "GET", path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_NE(answer.body.find("QvEcho"), std::string::npos) << path;
    EXPECT_EQ(answer.headers["X-After-Dispatch"], "1") << "the module's after-dispatch hook ran";
  }
  HttpAnswer page = Http(host.Port(), "GET", "/QvTestService.dll/");
  EXPECT_NE(page.body.find("href=\"/QvTestService.dll/wsdl/QvEcho\""), std::string::npos) << page.body;
  EXPECT_EQ(Http(host.Port(), "GET", "/Elsewhere/").status, 404);
}

TEST(QvHostSoap, FaultsDoNotHarmTheNextCall) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  struct Case {
    std::string operation;
    std::string envelope;
    std::string faultPrefix;
  };
  const Case cases[] = {
      {"Nope", SoapRequest("Nope", {{"s", "x"}}), "FAULT:No operation Nope is offered here"},
      {"Echo", "<soap:Envelope><soap:Body><q1:Echo>", "FAULT:Unreadable SOAP envelope"},
      {"Echo", "plain text, not XML", "FAULT:Unreadable SOAP envelope"},
      // 100,000 levels deep in a parameter: refused by the reader's depth limit.
      {"Echo", [] {
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "<a>";
         for (int i = 0; i < 100000; ++i) deep += "</a>";
         std::string envelope = SoapRequest("Echo", {{"s", "x"}});
         return envelope.replace(envelope.find("x</s>"), 1, deep);
       }(),
       "FAULT:Unreadable SOAP envelope: The XML text is nested deeper than 64 levels"},
      {"Fail", SoapRequest("Fail", {{"message", "it <broke> & stayed"}}), "FAULT:it <broke> & stayed"},
      // The header names one operation, the body runs another.
      {"Fail", SoapRequest("Echo", {{"s", "x"}}),
       "FAULT:The SOAPAction urn:uQvEcho-QvEcho#Fail does not name the operation urn:uQvEcho-QvEcho#Echo"},
      {"Echo", SoapRequest("Echo", {{"s", "x"}}, "urn:another-service"),
       "FAULT:The operation Echo is in namespace urn:another-service, which is not this service's"},
  };
  for (const Case& c : cases) {
    HttpAnswer fault = SoapPost(host.Port(), c.operation, c.envelope);
    EXPECT_EQ(fault.status, 500) << c.envelope;
    EXPECT_EQ(SoapResult(fault.body).rfind(c.faultPrefix, 0), 0u) << fault.body;
    HttpAnswer next = SoapPost(host.Port(), "Echo", SoapRequest("Echo", {{"s", "still fine"}}));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(SoapResult(next.body), "still fine");
  }
}

TEST(QvHostSoap, TwoHundredCallsFromTwentyFiveClients) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  constexpr int kClients = 25, kCallsEach = 8;
  std::atomic<int> correct = 0;
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      for (int call = 0; call < kCallsEach; ++call) {
        const std::string a = "client " + std::to_string(client) + " <&>";
        const std::string b = "call " + std::to_string(call) + " \xC3\xA9";
        try {
          HttpAnswer answer = SoapPost(host.Port(), "Concat", SoapRequest("Concat", {{"a", a}, {"b", b}}));
          if (answer.status == 200 && SoapResult(answer.body) == a + "|" + b) ++correct;
        } catch (const std::exception&) {
          // counted as incorrect
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(correct, kClients * kCallsEach);
}

}  // namespace
}  // namespace qv::host::testing
