/*
 * Checks that calls are read and answers written as expected, and that the plain reader agrees
 * with the document reader. The reader comparisons build lists of envelopes, each marked with
 * whether the plain reader should take it, and pass them to one helper. That helper turns each
 * reading into a line of text, so that calls and refusals compare alike. It also sets the
 * process's request limits for the length of a list, since ReadSoapCall takes its limits from
 * there.
 */
#include "platform/soap/SoapEnvelope.h"

#include "platform/soap/PlainEnvelope.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uXmlEscape.h"
#include "base/uXmlRead.h"

namespace qv::soap {
namespace {

// Declares the prefixes the bodies below rely on, such as xsi in xsi:type; a case using another
// prefix declares it itself.
constexpr const char* kEnvelopeNs =
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// The body goes in unescaped, so a case can pass broken markup on purpose.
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
  // Between them the cases cover text with references, an empty element, CDATA, line breaks
  // between parameters, whitespace-only text and a missing namespace. The text "line1\r\nline2" is
  // expected with a single "\n", because XML parsing turns each literal line end into a line feed.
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
  // "S" comes before "s", so a lookup that ignored case from the start would answer "upper" for
  // both. "xml" has no exact match and is found as "Xml" by the second pass.
  SoapCall call = ReadSoapCall(Envelope("<Op><S>upper</S><s>lower</s><Xml>x</Xml></Op>"));
  ASSERT_NE(call.Param("s"), nullptr);
  EXPECT_EQ(*call.Param("s"), "lower");
  EXPECT_EQ(*call.Param("S"), "upper");
  EXPECT_EQ(*call.Param("xml"), "x");
  // Names match whole: "sxml" is not found through "Xml".
  EXPECT_EQ(call.Param("sxml"), nullptr);
}

TEST(SoapEnvelope, RefusesWhatIsNoEnvelope) {
  // Each case fails at a later step than a mere empty text: no markup, a cut-off document, a wrong
  // root, no Body, and a Body holding only spaces. The last shows that whitespace is not taken for
  // an operation.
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
  // The carriage return is the telling one: written bare it would be read back as a line feed, so
  // the text survives only if the writer emits it as a reference. The whitespace flag on the parse
  // keeps the comparison from depending on what pugixml drops.
  const std::string texts[] = {"", "plain", "<a href=\"x\">&amp;</a>", "tab\tcr\rlf\n", "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9", "]]>"};
  for (const std::string& text : texts) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(WriteSoapResponse("urn:u-I", "Echo", text).c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
    pugi::xml_node response = doc.document_element().first_element_by_path("SOAP-ENV:Body").first_child();
    EXPECT_STREQ(response.name(), "NS1:EchoResponse");
    EXPECT_STREQ(response.attribute("xmlns:NS1").value(), "urn:u-I");
    EXPECT_EQ(std::string(response.child("return").text().get()), text);
    // Written over what a kept answer held, longer or shorter.
    for (size_t held : {0, 3, 5000}) {
      std::string kept(held, '#');
      WriteSoapResponse(kept, "urn:u-I", "Echo", text);
      EXPECT_EQ(kept, WriteSoapResponse("urn:u-I", "Echo", text));
    }
  }
  // The answer's text whole, its result far longer once escaped than it is
  // and the other way about, written new and over a kept answer.
  const std::string results[] = {std::string(30000, '"'), std::string(30000, '\x01') + "<" + std::string(2000, '"'),
                                 "{\"n\":\"a&b\"}"};
  for (const std::string& result : results) {
    // The envelope is spelled out in full, so any change to its bytes fails here. Only the result
    // goes through XmlEscaped, which ties the writer's escaping to that function. The namespace
    // "urn:u&I" shows that attribute values are escaped too.
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:EchoResponse "
        "xmlns:NS1=\"urn:u&amp;I\"><return xsi:type=\"xsd:string\">" +
        XmlEscaped(result) + "</return></NS1:EchoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // Compared inside EXPECT_TRUE, with a 40-character excerpt as message, so a failure does not
    // print tens of thousands of characters.
    EXPECT_TRUE(WriteSoapResponse("urn:u&I", "Echo", result) == want) << result.substr(0, 40);
    for (size_t held : {0, 100, 200000}) {
      std::string kept(held, '#');
      WriteSoapResponse(kept, "urn:u&I", "Echo", result);
      EXPECT_TRUE(kept == want) << held << " " << result.substr(0, 40);
    }
  }
  pugi::xml_document fault;
  ASSERT_TRUE(fault.load_string(WriteSoapFault(FaultCode::Server, "bad <thing> & more").c_str()));
  // The parser resolves the references, so the fault string must come back exactly as it was
  // passed in.
  pugi::xml_node node = fault.document_element().first_element_by_path("SOAP-ENV:Body/SOAP-ENV:Fault");
  EXPECT_STREQ(node.child_value("faultcode"), "SOAP-ENV:Server");
  EXPECT_STREQ(node.child_value("faultstring"), "bad <thing> & more");
}

// What a reading gives: the call, or the refusal's text.
std::string Outcome(const std::function<SoapCall()>& read) {
  // The call from "<Concat xmlns=\"urn:u-I\"><a>1</a><b/></Concat>" becomes
  // "Concat|urn:u-I|a=1|b=". Parameter order and duplicates show in the text, so a difference in
  // either fails the comparison.
  try {
    const SoapCall call = read();
    std::string text = call.operation + "|" + call.nameSpace;
    for (const auto& [name, value] : call.params) text += "|" + name + "=" + value;
    return text;
  } catch (const QvException& e) {
    // The message is part of the outcome, so two readers must refuse for the same stated reason.
    // Exceptions of other types pass through and fail the test.
    return std::string("refused: ") + e.what();
  }
}

struct Case {
  std::string envelope;
  bool plain;  // read without the document
};

// Every envelope reads as its document reads, whichever reader takes it;
// the plain reader takes the forms clients send and declines the rest.
void ExpectSameAsDocument(const std::vector<Case>& cases, const XmlLimits& limits) {
  // The limits are shared by the whole process, so the earlier ones are kept here and put back at
  // the end for the tests that follow.
  const XmlLimits before = RequestXmlLimits();
  SetRequestXmlLimits(limits);
  for (const Case& c : cases) {
    SoapCall call;
    EXPECT_EQ(ReadPlainSoapCall(c.envelope, limits, call), c.plain) << c.envelope;
    const std::string byDocument = Outcome([&] { return ReadSoapCallByDocument(c.envelope, limits); });
    // A taken envelope is judged by the call already read. For a declined one that call is ignored
    // and ReadSoapCall is run instead, which exercises the step from the plain reader to the
    // document.
    if (c.plain) {
      EXPECT_EQ(Outcome([&] { return call; }), byDocument) << c.envelope;
    } else {
      EXPECT_EQ(Outcome([&] { return ReadSoapCall(c.envelope); }), byDocument) << c.envelope;
    }
  }
  SetRequestXmlLimits(before);
}

TEST(PlainEnvelope, ReadsWhatClientsSendAsTheDocumentDoes) {
  // Some expectations are easy to miss. A literal "\r\n" or "\r" becomes "\n", while "&#13;" stays
  // a carriage return. "a<b>inner</b>c<d/>e" reads as "ace". A parameter named twice is kept
  // twice. When one element declares a prefix twice, the first declaration counts. "Bodyx" is not
  // Body, and a second element in the Body is ignored.
  const std::vector<Case> cases = {
      {Envelope("<q1:DoFormLoad xmlns:q1=\"urn:uNexoTStruct-NexoTStruct\"><xml xsi:type=\"xsd:string\">&lt;root "
              "a=&quot;1&quot;&gt;&lt;docno&gt;A &amp; B&lt;/docno&gt;&lt;/root&gt;</xml><sxml "
              "xsi:type=\"xsd:string\"></sxml></q1:DoFormLoad>"),
       true},
      {Envelope("<Concat xmlns=\"urn:u-I\"><a>1</a><b/><c /></Concat>"), true},
      {Envelope("<Op><t>line1\r\nline2\rline3\r\r\n</t><u>&#13;\n&#xE9;&#233;&#x1F600;&apos;</u></Op>"), true},
      {Envelope("<Op><p>a<b>inner</b>c<d/>e</p><s>   </s><q>&gt; ]]&gt; ]]> \xC3\xA9</q></Op>"), true},
      {Envelope("<Op  ><p  a = 'x'  b=\"y\" >v</p ><p>again</p></Op >"), true},
      {Envelope("<q:Ping xmlns:q=\"urn:q\"/>"), true},
      {Envelope("<q:Op xmlns:q=\"urn:q&amp;more\"><p>v</p></q:Op><Second><p>w</p></Second>"), true},
      // The operation's prefix declared on the Body, on the envelope, twice, or nowhere.
      {"<s:Envelope xmlns:s=\"e\" xmlns:q=\"urn:env\"><s:Header><q:h a=\"1\"><deep><deeper>x</deeper></deep></q:h>"
       "</s:Header><s:Body xmlns:q=\"urn:body\"><q:Go q=\"attr\"><p>v</p></q:Go></s:Body></s:Envelope>",
       true},
      {"<s:Envelope xmlns:s=\"e\" xmlns:q=\"urn:env\"><s:Body><q:Go xmlns:q=\"urn:first\" xmlns:q=\"urn:second\"/>"
       "</s:Body></s:Envelope>",
       true},
      {"<Envelope><Body xmlns=\"urn:default\"><:Op><p>v</p></:Op></Body></Envelope>", true},
      {"\n  <Envelope><Bodyx><Op/></Bodyx><Body><x:Op><p>1</p></x:Op></Body></Envelope>\n  ", true},
      {"<?xml version='1.0' encoding = 'UTF-8' ?>\r\n<Envelope><Body><Op/></Body></Envelope>", true},

      // Forms the plain reader leaves to the document.
      {"\xEF\xBB\xBF" + Envelope("<Op><p>bom</p></Op>"), false},
      {Envelope("<Op><!-- note --><p>v</p></Op>"), false},
      {Envelope("<Op><p><![CDATA[<raw/> & ]]></p></Op>"), false},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Envelope><Body><Op><p>caf\xE9</p></Op></Body></Envelope>",
       false},
      {Envelope("<Op><p>&nbsp; &amp &#; &#x; &#12a;</p></Op>"), false},
      {Envelope("<Op><p>&#xD800;</p></Op>"), false},
      {Envelope("<Op><p>&#x110000;</p></Op>"), false},
      {Envelope("<Op><p>a&#0;b</p></Op>"), false},
      {Envelope("<Op a=\"tab\there\"><p>v</p></Op>"), false},
      {Envelope("<Op a=\"a long value with a control \x01 byte in it\"><p>v</p></Op>"), false},
      {Envelope("<Op a=\"x<y\"><p>v</p></Op>"), false},
      {Envelope("<Op a=\"1\"b=\"2\"><p>v</p></Op>"), false},
      {Envelope("<\xC3\xA9t\xC3\xA9><p>v</p></\xC3\xA9t\xC3\xA9>"), false},
      {Envelope("<Op><?pi data?><p>v</p></Op>"), false},
      {"<!DOCTYPE Envelope><Envelope><Body><Op/></Body></Envelope>", false},
      {"<Envelope><Body><Op/></Body></Envelope><Second/>", false},
      {"<Envelope><Body><Op/></Body></Envelope>trailing", false},
      {std::string("<Envelope><Body><Op><p>nul") + '\0' + "byte</p></Op></Body></Envelope>", false},

      // Envelopes that are no call: the document says why.
      {"", false},
      {"not xml", false},
      {Envelope("<Op><p>v</q></Op>"), false},
      {Envelope("<Op><p>v</p>"), false},
      {Envelope("<Op/ >"), false},
      {"<Other><Body><Op/></Body></Other>", false},
      {"<soap:Envelope xmlns:soap=\"x\"><soap:Body/></soap:Envelope>", false},
      {"<soap:Envelope xmlns:soap=\"x\"><soap:Body>  </soap:Body></soap:Envelope>", false},
      {"<soap:Envelope xmlns:soap=\"x\"><soap:Header/></soap:Envelope>", false},
  };
  ExpectSameAsDocument(cases, XmlLimits{});
}

// Text is read sixteen bytes at a time up to each reference or line end:
// each kind at every place of a block, at its end and past it, alone and
// twice in a row, reads as the document reads it.
TEST(PlainEnvelope, ReadsReferencesAndLineEndsAtEveryPlaceOfABlock) {
  const struct {
    std::string text;
    bool plain;
  } kinds[] = {{"&lt;", true},   {"&gt;", true},       {"&amp;", true}, {"&quot;", true}, {"&apos;", true},
               {"&#233;", true}, {"&#x1F600;", true},  {"\r\n", true}, {"\r", true},      {"\n", true},
               {"\xC3\xA9", true}, {"&lt", false},       {"&#0;", false}, {std::string(1, '\0'), false}};
  std::vector<Case> cases;
  // The lengths lie on and around multiples of sixteen. `at` runs up to and including `length`, so
  // each kind is also placed after the last character. That makes 200 placements of 14 kinds, or
  // 2800 envelopes.
  for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u})
    for (size_t at = 0; at <= length; ++at)
      for (const auto& kind : kinds) {
        std::string text(length, 'x');
        text.insert(at, kind.text);
        // The doubled text in <q> puts a second copy of the kind at a different offset, after a
        // stretch of ordinary characters, so the reader must carry on correctly past the first.
        cases.push_back({Envelope("<Op><p>" + text + "</p><q>" + text + text + "</q></Op>"), kind.plain});
      }
  ExpectSameAsDocument(cases, XmlLimits{});
}

// Names are read sixteen bytes at a time: one of every length up to a few
// blocks and of every kind of name byte, as operation, parameter and
// attribute, and ended by what may end it or may not, reads as the
// document reads it.
TEST(PlainEnvelope, ReadsNamesOfEveryLengthAsTheDocumentDoes) {
  const std::string kinds = "aZ09_:-.mzAz";
  std::vector<Case> cases;
  for (size_t length = 1; length <= 40; ++length) {
    // Starts with a letter because digits, '-' and '.' may not begin an XML name. Length 7 gives
    // "NZ09_:-", so names from length 6 on hold a colon and are split into prefix and local name;
    // from length 18 on they hold a second colon, which stays in the local name.
    std::string name = "N";
    for (size_t i = 1; i < length; ++i) name += kinds[i % kinds.size()];
    cases.push_back({Envelope("<" + name + "><" + name + ">v</" + name + "></" + name + ">"), true});
    cases.push_back({Envelope("<Op " + name + "=\"1\" b='2'><p " + name + " = 'x'>v</p></Op>"), true});
    cases.push_back({Envelope("<" + name + "/>"), true});
    cases.push_back({Envelope("<" + name + "\t\r\n><p>v</p></" + name + ">"), true});
    // These bytes mostly border the name characters in ASCII: '@' is just before 'A', '[' just
    // after 'Z', the backtick just before 'a', '{' just after 'z', ',' just before '-', '/'
    // between '.' and '0', and ';' just after ':'. A range check off by one would take one of them
    // for part of a name.
    for (const char* after : {"@", "[", "`", "{", "/", ",", ";", "\x7f", "\xC3\xA9"})
      cases.push_back({Envelope("<Op><" + name + after + ">v</" + name + after + "></Op>"), false});
  }
  ExpectSameAsDocument(cases, XmlLimits{});
}

TEST(PlainEnvelope, LeavesWhatPassesTheLimitsToTheDocument) {
  const std::string call = Envelope("<Op><p>v</p></Op>");
  // Four levels: the envelope, its Body, the operation and its parameter.
  ExpectSameAsDocument({{call, true}}, XmlLimits{call.size(), 4});
  // At depth 3 the parameter is one level too deep, while the envelope with no parameters still
  // fits, being shorter as well.
  ExpectSameAsDocument({{call, false}, {Envelope("<Op/>"), true}}, XmlLimits{call.size(), 3});
  // One byte too few, with ample depth, so only the size can be the cause.
  ExpectSameAsDocument({{call, false}}, XmlLimits{call.size() - 1, 64});
  std::string deep = "<Envelope><Body><Op><p>";
  // Twenty nested elements inside Envelope, Body, Op and p make 24 levels.
  for (int i = 0; i < 20; ++i) deep += "<d>";
  deep += "x";
  for (int i = 0; i < 20; ++i) deep += "</d>";
  deep += "</p></Op></Body></Envelope>";
  ExpectSameAsDocument({{deep, false}}, XmlLimits{});
}

}  // namespace
}  // namespace qv::soap
