// The worker frame's steps that need no database: the request conversion,
// the failure answer, the text replacement and the member reading.
#include <sstream>

#include <gtest/gtest.h>
#include "base/uJson.h"
#include <pugixml.hpp>

#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

std::string XmlText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

const std::string kDefaultProps =
    "<qvprops getfrom=\" \" setto=\" \"><skin>DarkBlue</skin><login>local</login>"
    "<lastlogin>oracleproject</lastlogin><lastusername>admin</lastusername><qvhelp>true</qvhelp></qvprops>";

TEST(ReportFrame, RequestJsonBecomesTheRequestDocument) {
  struct Case {
    std::string body, xml, left;  // left: the request object after the conversion
  };
  const Case cases[] = {
      {R"({"getiview":{"s":"abc","qvpapp":"proj","name":"r1"}})",
       R"(<root s="abc" qvpapp="proj" name="r1"><s>abc</s><name>r1</name>)" + kDefaultProps + "</root>", ""},
      {R"({"getiview":{"params":{"p1":1,"p2":"x"},"empty":"","n":12}})",
       R"(<root params="" empty="" n="12"><params><p1>1</p1><p2>x</p2></params><n>12</n>)" + kDefaultProps +
           "</root>",
       ""},
      // The project's entry after "qvpapp" is its connection element; before it, a plain member.
      {R"({"getiview":{"proj":"<proj a='1'/>","qvpapp":"proj","s":"x"}})",
       R"(<root proj="&lt;proj a='1'/>" qvpapp="proj" s="x"><proj>&lt;proj a='1'/&gt;</proj><s>x</s>)" +
           kDefaultProps + "</root>",
       ""},
      {R"({"getiview":{"qvpapp":"proj","proj":"<proj a='1'/>"}})",
       R"(<root qvpapp="proj" proj="&lt;proj a='1'/>"><proj a="1"/>)" + kDefaultProps + "</root>", ""},
      // Replacement in attributes only; the login members keep their text as sent.
      {R"({"getiview":{"v":"a&amp;b&perc;","password":"p&amp;w","seed":"&lt;"}})",
       R"(<root v="a&amp;b%" password="p&amp;amp;w" seed="&amp;lt;"><v>a&amp;amp;b&amp;perc;</v>)" + kDefaultProps +
           "</root>",
       ""},
      // The documents follow in the order they stand; given local properties replace the default.
      {R"({"getiview":{"s":"x"},"globalvars":"<gv/>","other":"1","qvprops":"<qvprops/>"})",
       R"(<root s="x"><s>x</s><gv/><qvprops/></root>)", R"({"getiview":{"s":"x"},"other":"1"})"},
      // A document member in another case is converted but stays in the request.
      {R"({"getiview":{"s":"x"},"UserVars":"<uv/>"})", R"(<root s="x"><s>x</s><uv/>)" + kDefaultProps + "</root>",
       R"({"getiview":{"s":"x"},"UserVars":"<uv/>"})"},
      // The login members and the project in any letter case; names of every allowed kind.
      {"{\"getiview\":{\"QvpApp\":\"proj\",\"UserName\":\"u&amp;\",\"proj\":\"<proj/>\",\"a-1.b_2\":\"v\",\"\xc3\xa9t\xc3\xa9\":\"s\"}}",
       "<root QvpApp=\"proj\" UserName=\"u&amp;amp;\" proj=\"&lt;proj/>\" a-1.b_2=\"v\" \xc3\xa9t\xc3\xa9=\"s\"><proj/>"
       "<a-1.b_2>v</a-1.b_2><\xc3\xa9t\xc3\xa9>s</\xc3\xa9t\xc3\xa9>" + kDefaultProps + "</root>",
       ""},
      // A member name that is no XML name ends the conversion; what was built is kept.
      {R"({"getiview":{"s":"x","1a":"y","name":"r"}})", R"(<root s="x">)" + kDefaultProps + "</root>", ""},
  };
  for (const Case& c : cases) {
    TNexoIViewObj worker;
    worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
    worker.servicename = "Get IView";
    qv::Json request = qv::Json::parse(c.body);
    std::shared_ptr<pugi::xml_document> doc = worker.ConvertJSONToXML(request);
    ASSERT_TRUE(doc) << c.body;
    EXPECT_EQ(XmlText(*doc), c.xml) << c.body;
    EXPECT_EQ(request.dump(), c.left.empty() ? c.body : c.left) << c.body;
    // A request without documents is converted in place, to the same document.
    const qv::Json asSent = qv::Json::parse(c.body);
    const std::string lower = LowerCase(c.body);
    const bool documents = lower.find("vars\":") != std::string::npos || lower.find("qvprops") != std::string::npos;
    EXPECT_EQ(TNexoIViewObj::HoldsDocumentMembers(asSent), documents) << c.body;
    if (documents) continue;
    TNexoIViewObj inPlace;
    inPlace.NexoCommonObj = std::make_unique<TNexoCommonObj>();
    inPlace.servicename = "Get IView";
    std::shared_ptr<pugi::xml_document> read = inPlace.ConvertRequest(asSent, nullptr, nullptr);
    ASSERT_TRUE(read) << c.body;
    EXPECT_EQ(XmlText(*read), c.xml) << c.body;
    EXPECT_EQ(asSent.dump(), c.body) << c.body;
  }
  // Before the operation object is read nothing can be built.
  for (const char* body : {R"({"getiview":"text"})", R"({"getiview":{"s":"x"},"qvprops":"<broken"})", "{}"}) {
    TNexoIViewObj worker;
    worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
    qv::Json request = qv::Json::parse(body);
    EXPECT_FALSE(worker.ConvertJSONToXML(request)) << body;
  }
}

TEST(ReportFrame, DefaultPropertiesHandedApartLeaveTheRestOfTheDocumentAsItWas) {
  struct Case {
    std::string body, tfile;
    bool apart;  // the defaults come apart, not in the document
  };
  const Case cases[] = {
      {R"({"getiview":{"s":"abc","qvpapp":"proj","name":"r1"}})", "", true},
      {R"({"getiview":{"qvpapp":"proj","proj":"<proj a='1'/>"}})", "false", true},
      // The traced request line shows them in the request.
      {R"({"getiview":{"s":"abc","qvpapp":"proj"}})", "true", false},
      // The request's own replace them.
      {R"({"getiview":{"s":"x"},"qvprops":"<qvprops><skin>Red</skin></qvprops>"})", "", false},
      // A conversion that stopped still gets them.
      {R"({"getiview":{"s":"x","1a":"y","name":"r"}})", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + " tfile=" + c.tfile);
    auto convert = [&](std::shared_ptr<const pugi::xml_document>* apart) {
      TNexoIViewObj worker;
      worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
      worker.servicename = "Get IView";
      worker.tfile = c.tfile;
      qv::Json request = qv::Json::parse(c.body);
      return worker.ConvertJSONToXML(request, apart);
    };
    const std::shared_ptr<pugi::xml_document> whole = convert(nullptr);
    std::shared_ptr<const pugi::xml_document> apart;
    const std::shared_ptr<pugi::xml_document> rest = convert(&apart);
    ASSERT_TRUE(whole && rest);
    ASSERT_EQ(static_cast<bool>(apart), c.apart);
    if (c.apart) {
      EXPECT_EQ(XmlText(*apart), kDefaultProps);
      // The document is the whole one but for the defaults, which went last.
      rest->document_element().append_copy(apart->document_element());
    }
    EXPECT_EQ(XmlText(*rest), XmlText(*whole));
    if (c.apart) {
      // Every call is handed the same defaults, read only, as they were read.
      std::shared_ptr<const pugi::xml_document> again;
      convert(&again);
      EXPECT_EQ(again, apart);
      EXPECT_EQ(XmlText(*again), kDefaultProps);
    }
  }
}

TEST(ReportFrame, ATextWithANulIsRefusedByItsName) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"getiview":{"s":"x","note":"a\u0000b"}})", "The request's note holds a NUL character"},
      {R"({"getiview":{"s":"x","group":{"m":"a\u0000b"}}})", "The request's group.m holds a NUL character"},
      {R"({"getiview":{"s":"x","params":{"p1":"a\u0000b"}}})", "The parameter p1 holds a NUL character"},
  };
  for (const auto& [body, refusal] : cases) {
    TNexoIViewObj worker;
    worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
    qv::Json request = qv::Json::parse(body);
    try {
      worker.ConvertJSONToXML(request);
      ADD_FAILURE() << "converted: " << body;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), refusal) << body;
    }
  }
}

TEST(ReportFrame, DefaultPropertiesAreEachCallsOwn) {
  auto convert = [] {
    TNexoIViewObj worker;
    worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
    qv::Json request = qv::Json::parse(R"({"getiview":{"s":"x"}})");
    return worker.ConvertJSONToXML(request);
  };
  const std::string want = R"(<root s="x"><s>x</s>)" + kDefaultProps + "</root>";
  // What one call's document does to its properties reaches no other call.
  std::shared_ptr<pugi::xml_document> first = convert();
  ASSERT_TRUE(first);
  pugi::xml_node props = first->document_element().child("qvprops");
  props.child("skin").text().set("Changed");
  props.attribute("getfrom").set_value("elsewhere");
  props.append_child("added");
  std::shared_ptr<pugi::xml_document> second = convert();
  ASSERT_TRUE(second);
  EXPECT_EQ(XmlText(*second), want);
  // Limits that even these properties pass refuse them, as any request text.
  const XmlLimits kept = RequestXmlLimits();
  for (const XmlLimits& tight : {XmlLimits{.maxBytes = 40, .maxDepth = 64}, XmlLimits{.maxBytes = 1000, .maxDepth = 1}}) {
    SetRequestXmlLimits(tight);
    EXPECT_ANY_THROW(convert()) << tight.maxBytes << " " << tight.maxDepth;
  }
  SetRequestXmlLimits(kept);
  EXPECT_EQ(XmlText(*convert()), want);
}

TEST(ReportFrame, FailureAnswerReplacementAndMemberReading) {
  TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
  const std::string message = "bad \"x\" at C:\\tmp";
  const std::string answer = worker.FailedJSON(message);
  EXPECT_EQ(answer, R"({"error":{"status":"Failed","msg":"bad \"x\" at C:\\tmp"}})");
  EXPECT_EQ(nlohmann::json::parse(answer)["error"]["msg"], message);
  EXPECT_EQ(worker.NexoCommonObj->restApiError, message);
  EXPECT_EQ(worker.NexoCommonObj->restApiResponse, answer);

  struct Replace {
    const char *text, *find, *replacement, *result;
  };
  for (const Replace& r : {Replace{"aaa", "a", "aa", "aaaaaa"}, Replace{"abc", "x", "y", "abc"},
                           Replace{"abc", "", "y", "abc"}, Replace{"abab", "ab", "b", "bb"}})
    EXPECT_EQ(TNexoIViewObj::ReplaceAllText(r.text, r.find, r.replacement), r.result) << r.text;

  const auto body = qv::Json::parse(
      R"({"getiview":{"s":" a ","n":12.5,"arr":[1],"obj":{"x":1},"t":true},"top":"v","toparr":[]})");
  struct Read {
    const char *name0, *name1, *value;
  };
  for (const Read& r : {Read{"getiview", "s", " a "}, Read{"getiview", "n", "12.5"}, Read{"getiview", "arr", "*"},
                        Read{"getiview", "obj", ""}, Read{"getiview", "t", "true"}, Read{"getiview", "none", ""},
                        Read{"getlview", "s", ""}, Read{"top", "", "v"}, Read{"toparr", "", "*"},
                        Read{"getiview", "", ""}, Read{"", "", ""}, Read{"top", "s", ""}})
    EXPECT_EQ(TNexoIViewObj::GetJSONValue(body, r.name0, r.name1), r.value) << r.name0 << "/" << r.name1;
}

// The operation's members read in place: each reads as GetJSONValue reads
// it through the whole request, whatever the member holds, and the first
// naming member in the list's order with a control byte is the one named.
TEST(ReportFrame, OperationMembersReadInPlaceAsThroughTheRequest) {
  const auto body = qv::Json::parse(
      R"({"getiview":{"s":" a ","n":12.5,"arr":["\u0001"],"obj":{"x":"\u0001"},"t":true,"z":null,"e":""},)"
      R"("top":"v"})");
  for (const char* key : {"getiview", "top", "none"}) {
    const Json* op = TNexoIViewObj::OperationOf(body, key);
    EXPECT_EQ(op != nullptr, std::string(key) == "getiview") << key;
    for (const char* name : {"s", "n", "arr", "obj", "t", "z", "e", "none"})
      EXPECT_EQ(TNexoIViewObj::MemberValue(op, name), TNexoIViewObj::GetJSONValue(body, key, name)) << key << "/" << name;
  }
  EXPECT_EQ(TNexoIViewObj::OperationOf(qv::Json::parse("[1]"), "getiview"), nullptr);

  struct Named {
    const char *body, *member;
  };
  for (const Named& n : {
           Named{R"({"getiview":{"s":"ok","name":"r"}})", ""},
           Named{R"({"getiview":{"scol":"a\u0001","name":"r\u007f"}})", "name"},
           Named{R"({"getiview":{"sqlpagination":"\n","trace":"t\t"}})", "trace"},
           Named{R"({"getiview":{"other":"\u0001","s":"x"}})", ""},
           Named{R"({"getiview":{"name":["\u0001"],"scol":{"a":"\u0001"},"s":1}})", ""},
           Named{R"({"getiview":"\u0001","name":"\u0001"})", ""},
           Named{R"({"getlview":{"name":"\u0001"}})", ""},
       })
    EXPECT_EQ(TNexoIViewObj::NameWithControlByte(qv::Json::parse(n.body), "getiview"), n.member) << n.body;
}

}  // namespace
}  // namespace qv
