/*
 * Runs a WsdlPublisher over a registry of its own, without a server: a request is built by hand,
 * dispatched, and the answer read back. The WSDL is parsed with pugixml and queried by path, so
 * the tests hold whatever the layout of the text, while the HTML page is searched for exact
 * pieces. A second test calls the page writer directly.
 */
#include "platform/soap/WsdlPublisher.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace qv::soap {
namespace {

// Has no implementation: the registry needs just the type and its method pointers to describe the
// operations.
class Shop : public Invokable {
 public:
  virtual std::string Buy(const std::string& item, const std::string& count) = 0;
  virtual std::string Ping() = 0;
};

// Expects the publisher to handle the request whatever its status, so a 404 must come as an answer
// and not as a refusal to dispatch.
web::WebResponse Get(WsdlPublisher& publisher, const std::string& path) {
  web::WebRequest request{.method = "GET", .scriptName = "/Shop.dll", .pathInfo = path,
                          .headers = {{"Host", "example.test:8080"}}};
  web::WebResponse response;
  EXPECT_TRUE(publisher.DispatchRequest(request, response));
  return response;
}

TEST(WsdlPublisher, WritesWsdlNamingEveryOperationAndAction) {
  InvokeRegistry registry;
  registry.RegisterInterface(InterfaceDefinition<Shop>("Shop", "uShop")
                                 .Operation("Buy", {"item", "count"}, &Shop::Buy)
                                 .Operation("Ping", {}, &Shop::Ping));
  WsdlPublisher publisher(registry);
  web::WebResponse response = Get(publisher, "/wsdl/Shop");
  EXPECT_EQ(response.statusCode, 200);
  pugi::xml_document wsdl;
  ASSERT_TRUE(wsdl.load_string(response.content.c_str())) << response.content;
  pugi::xml_node definitions = wsdl.document_element();
  EXPECT_STREQ(definitions.name(), "definitions");
  EXPECT_STREQ(definitions.attribute("targetNamespace").value(), "http://tempuri.org/");

  std::vector<std::string> actions, bodyNamespaces;
  for (pugi::xpath_node op : definitions.select_nodes("binding/operation")) {
    // pugixml gives an empty value for a missing node, so an absent binding shows up as a
    // difference in the lists below.
    actions.push_back(op.node().child("soap:operation").attribute("soapAction").value());
    bodyNamespaces.push_back(op.node().select_node("input/soap:body/@namespace").attribute().value());
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"urn:uShop-Shop#Buy", "urn:uShop-Shop#Ping"}));
  EXPECT_EQ(bodyNamespaces, (std::vector<std::string>{"urn:uShop-Shop", "urn:uShop-Shop"}));
  EXPECT_EQ(definitions.select_nodes("portType[@name='Shop']/operation").size(), 2u);
  EXPECT_EQ(definitions.select_nodes("message[@name='BuyRequest']/part[@type='xs:string']").size(), 2u);
  // Joined from the Host header, port included, the script name, "/soap/" and the interface's
  // name.
  EXPECT_STREQ(definitions.select_node("service/port/soap:address/@location").attribute().value(),
               "http://example.test:8080/Shop.dll/soap/Shop");

  EXPECT_EQ(Get(publisher, "/wsdl/Unknown").statusCode, 404);
  web::WebResponse page = Get(publisher, "/wsdl");
  EXPECT_NE(page.content.find("<a href=\"/Shop.dll/wsdl/Shop\">"), std::string::npos) << page.content;
  EXPECT_NE(page.content.find("Buy, Ping"), std::string::npos);
}

TEST(WsdlPublisher, InfoPageEscapesWhatComesFromTheRequest) {
  InvokeRegistry registry;
  registry.RegisterInterface(InterfaceDefinition<Shop>("Shop", "uShop"));
  std::string page = WriteServiceInfoPage(registry, "/x\"><script>");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("/x&quot;&gt;&lt;script&gt;/wsdl/Shop"), std::string::npos);
}

}  // namespace
}  // namespace qv::soap
