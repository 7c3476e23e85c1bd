#include "platform/soap/SoapEnvelope.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uQvException.h"

namespace qv::soap {
namespace {

constexpr const char* kEnvelopeNs =
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

std::string Envelope(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope ") + kEnvelopeNs +
         "><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

TEST(SoapEnvelope, ReadsCallsAsClientsWriteThem) {
  struct Case {
    std::string envelope;
    std::string operation;
    std::string nameSpace;
    std::vector<std::pair<std::string, std::string>> params;
  };
  const Case cases[] = {
      {Envelope("<NS1:Echo xmlns:NS1=\"urn:u-I\"><s xsi:type=\"xsd:string\">a &amp; &lt;b&gt; \xC3\xA9</s></NS1:Echo>"),
       "Echo", "urn:u-I", {{"s", "a & <b> \xC3\xA9"}}},
      {Envelope("<Concat xmlns=\"urn:u-I\"><a>1</a><b/></Concat>"), "Concat", "urn:u-I", {{"a", "1"}, {"b", ""}}},
      {Envelope("<m:Op xmlns:m=\"urn:x\">\n  <xml>  spaced  </xml>\n  <sxml><![CDATA[<raw/>]]></sxml>\n</m:Op>"),
       "Op", "urn:x", {{"xml", "  spaced  "}, {"sxml", "<raw/>"}}},
      {Envelope("<Op><s xsi:nil=\"true\"/></Op>"), "Op", "", {{"s", ""}}},
      {Envelope("<Op><s>   </s><t>line1\r\nline2</t></Op>"), "Op", "", {{"s", "   "}, {"t", "line1\nline2"}}},
      // A header before the body, and the operation's namespace declared on the envelope.
      {std::string("<soap:Envelope ") + kEnvelopeNs +
           " xmlns:q=\"urn:q\"><soap:Header><q:h>x</q:h></soap:Header><soap:Body><q:Go><p>v</p></q:Go></soap:Body></soap:Envelope>",
       "Go", "urn:q", {{"p", "v"}}},
  };
  for (const Case& c : cases) {
    SoapCall call = ReadSoapCall(c.envelope);
    EXPECT_EQ(call.operation, c.operation) << c.envelope;
    EXPECT_EQ(call.nameSpace, c.nameSpace) << c.envelope;
    EXPECT_EQ(call.params, c.params) << c.envelope;
  }
}

TEST(SoapEnvelope, FindsParametersByNameExactFirst) {
  SoapCall call = ReadSoapCall(Envelope("<Op><S>upper</S><s>lower</s><Xml>x</Xml></Op>"));
  ASSERT_NE(call.Param("s"), nullptr);
  EXPECT_EQ(*call.Param("s"), "lower");
  EXPECT_EQ(*call.Param("S"), "upper");
  EXPECT_EQ(*call.Param("xml"), "x");
  EXPECT_EQ(call.Param("sxml"), nullptr);
}

TEST(SoapEnvelope, RefusesWhatIsNoEnvelope) {
  const char* cases[] = {
      "",
      "not xml",
      "<soap:Envelope xmlns:soap=\"x\"><soap:Body><Op>",
      "<Other/>",
      "<soap:Envelope xmlns:soap=\"x\"/>",
      "<soap:Envelope xmlns:soap=\"x\"><soap:Body>  </soap:Body></soap:Envelope>",
  };
  for (const char* envelope : cases) EXPECT_THROW(ReadSoapCall(envelope), QvException) << envelope;
}

TEST(SoapEnvelope, WritesAnswersThatReadBackUnchanged) {
  const std::string texts[] = {"", "plain", "<a href=\"x\">&amp;</a>", "tab\tcr\rlf\n", "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9", "]]>"};
  for (const std::string& text : texts) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(WriteSoapResponse("urn:u-I", "Echo", text).c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
    pugi::xml_node response = doc.document_element().first_element_by_path("SOAP-ENV:Body").first_child();
    EXPECT_STREQ(response.name(), "NS1:EchoResponse");
    EXPECT_STREQ(response.attribute("xmlns:NS1").value(), "urn:u-I");
    EXPECT_EQ(std::string(response.child("return").text().get()), text);
  }
  pugi::xml_document fault;
  ASSERT_TRUE(fault.load_string(WriteSoapFault(FaultCode::Server, "bad <thing> & more").c_str()));
  pugi::xml_node node = fault.document_element().first_element_by_path("SOAP-ENV:Body/SOAP-ENV:Fault");
  EXPECT_STREQ(node.child_value("faultcode"), "SOAP-ENV:Server");
  EXPECT_STREQ(node.child_value("faultstring"), "bad <thing> & more");
}

}  // namespace
}  // namespace qv::soap
