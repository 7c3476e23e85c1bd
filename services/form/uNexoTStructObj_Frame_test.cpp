// The worker frame's routines that need no database.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <tuple>

#include "base/uJson.h"
#include "services/form/uNexoTStructObj.h"

namespace qv {
namespace {

TEST(NexoTStructFrame, ErrorFormsAreValidJsonAndXmlAsClientsReadThem) {
  struct Case {
    std::string message, json, xml;
  };
  const Case cases[] = {
      {"Sessionid not specified in DoFormLoad", R"({"error":[{"msg":"Sessionid not specified in DoFormLoad"}]})",
       "<error>Sessionid not specified in DoFormLoad</error>"},
      {"say \"hi\"", R"({"error":[{"msg":"say ^^dqhi^^dq"}]})", "<error>say &quot;hi&quot;</error>"},
      {"<error>wrapped</error>", R"({"error":[{"msg":"wrapped"}]})", "<error>wrapped</error>"},
      {"C:\\path\nnext\t<b>&", R"({"error":[{"msg":"C:\\path\nnext\t<b>&"}]})",
       "<error>C:\\path\nnext\t&lt;b&gt;&amp;</error>"},
      // The field a validation names: a member of its own in JSON, none in XML.
      {"Title* cannot be left empty.\" , \"errfld\" : \"title,1",
       R"({"error":[{"msg":"Title* cannot be left empty." , "errfld" : "title,1"}]})",
       "<error>Title* cannot be left empty.</error>"},
  };
  for (const Case& c : cases) {
    const std::string json = TNexoTStructObj::FormatError(c.message, false);
    EXPECT_EQ(json, c.json) << c.message;
    EXPECT_TRUE(Json::accept(json)) << json;
    const std::string xml = TNexoTStructObj::FormatError(c.message, true);
    EXPECT_EQ(xml, c.xml) << c.message;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
  }
}

TEST(NexoTStructFrame, ReplaceTextAndQuoteListItems) {
  EXPECT_EQ(TNexoTStructObj::ReplaceText("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(TNexoTStructObj::ReplaceText("xAx", "a", "b"), "xAx");  // case counts
  EXPECT_EQ(TNexoTStructObj::ReplaceText("abc", "", "z"), "abc");
  const std::pair<std::string, std::string> lists[] = {
      {"dc1,dc3", "'dc1','dc3'"}, {",dc1", ""}, {"dc1,,dc3", "'dc1'"}, {"", ""}, {"o'k", "'o''k'"}};
  for (const auto& [list, quoted] : lists) EXPECT_EQ(TNexoTStructObj::QuoteListItems(list), quoted) << list;
}

TEST(NexoTStructFrame, ListItemsAreCountedByCommasAndNotTrimmed) {
  const std::tuple<std::string, int, std::string> cases[] = {
      {"a,b,c", 2, "b"}, {"a,,b", 2, ""}, {"a,,b", 3, "b"}, {" a ,b", 1, " a "}, {"a", 2, ""}, {"", 1, ""},
      {"dc1`fg,dc2`x", 1, "dc1`fg"}};
  for (const auto& [text, n, item] : cases) EXPECT_EQ(TNexoTStructObj::GetNthListItem(text, n), item) << text << n;
}

TEST(NexoTStructFrame, TheKeyGoesInFrontOfJsonAndOnTheDocumentOfXml) {
  TNexoTStructObj w;
  w.appsessionkey = "k1";
  EXPECT_EQ(w.AddAppSessionKey(nullptr, ""), R"({"appsessionkey":[{"value":"k1"}]})");
  EXPECT_EQ(w.AddAppSessionKey(nullptr, "{\"data\":[]}"), R"({"appsessionkey":[{"value":"k1"}]}#$#{"data":[]})");
  pugi::xml_document doc;
  doc.load_string("<root><row/></root>");
  EXPECT_EQ(w.AddAppSessionKey(&doc, ""), R"(<root appsessionkey="k1"><row/></root>)");
}

TEST(NexoTStructFrame, ClosingAProjectNeverOpenedGivesNothing) {
  TNexoTStructObj w;
  EXPECT_EQ(w.CloseAndGetTimeTaken(), "");
}

TEST(NexoTStructFrame, FailuresBeforeTheProjectAnswerTheErrorFormAlone) {
  // No session object, no timing fragment, no key.
  EXPECT_EQ(TNexoTStructObj().DoFormLoad("<root qvpapp=\"p\" recordid=\"\" transid=\"t\"/>", ""),
            R"({"error":[{"msg":"Sessionid not specified in DoFormLoad"}]})");
  EXPECT_EQ(TNexoTStructObj().LoadData("<root sessionid=\"s\" qvpapp=\"p\" transid=\"t\"/>", ""),
            R"({"error":[{"msg":"recordid attribute not specified"}]})");
  const std::string notXml = TNexoTStructObj().DoFormLoad("not xml", "");
  EXPECT_TRUE(notXml.starts_with(R"({"error":[{"msg":"Invalid XML)")) << notXml;
  // A structure that is no XML, or has no header, leaves the operation.
  EXPECT_THROW(TNexoTStructObj().DoFormLoad("<root/>", "<root"), std::exception);
  EXPECT_THROW(TNexoTStructObj().LoadData("<root/>", "<root/>"), std::exception);
  // The quick load data needs a form-load flag before its first "~".
  EXPECT_THROW(TNexoTStructObj().LoadData("<root/>", "<root><h wsflds=\"abc\"/></root>"), std::exception);
  EXPECT_THROW(TNexoTStructObj().LoadData("<root/>", "<root><h wsflds=\"~abc\"/></root>"), std::exception);
}


TEST(NexoTStructFrame, ReplyTextsAreReshapedByMode) {
  struct Case {
    std::string text, mode, shaped;
  } cases[] = {
      {"Order no-ORD-0001", "1", R"(","Order no":"ORD-0001")"},
      {"no dash", "1", R"(","":"no dash")"},
      {R"({"message":[{"msg":"a"}]})", "2", R"({"message":{"msg":"a"},)"},
      {"plain", "2", "plain,"},
      {R"(say "hi")", "3", R"(say \"hi\")"},
      {"<error>denied</error>", "4", "denied"},
      {"as is", "9", "as is"},
  };
  for (const Case& c : cases) EXPECT_EQ(TNexoTStructObj::ShapeReplyText(c.text, c.mode), c.shaped) << c.text;
}

}  // namespace
}  // namespace qv
