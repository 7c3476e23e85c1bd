// The report's header and footer lines: written straight into the web JSON
// result they read as the properties of the node they make do, and written
// into a node that has a header already they join it as before.
#include <gtest/gtest.h>

#include "reports/uDunmereQueryTestFixture.h"
#include "reports/uReportHeadFoot.h"

namespace qv {
namespace {

class ReportHeadFootTest : public testing::ReportOutputTest {
 protected:
  // An engine over a report whose master node holds `attributes` and `codes`.
  std::unique_ptr<TDunmereQuery> EngineWith(const std::string& attributes, const std::string& codes) {
    Store("hf", "<root><hf cat=\"iview\" " + attributes + "><a0>hf</a0><a32>1</a32>" + codes +
                    "</hf><sql1 cat=\"sql\"><a1>sql1</a1><a2>select region from sales</a2><a4>reportsql</a4></sql1>"
                    "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Region</a3><a4>c</a4><a5>0</a5>"
                    "<a17>9</a17></region></root>");
    auto q = Engine("hf", 2);
    // A caption's value with a NUL: an XML node keeps what stands before it.
    q->parser->RegisterVar("who", 'c', std::string("A\"\\\x01 S\xc3\xbc" "d\0tail", 13));
    q->parser->RegisterVar("n", 'n', "12");
    q->parser->RegisterVar("blank", 'c', "");
    q->parser->RegisterVar("latin", 'c', "Caf\xe9");  // no UTF-8
    JsonAdd(*q->JsonData, "headrow", ordered_json::object({{"rowno", "1"}}));
    return q;
  }
};

TEST_P(ReportHeadFootTest, WrittenStraightIntoTheResultReadsAsTheNodeItMakes) {
  struct Case {
    const char* name;
    std::string attributes, codes;
    bool fails;
    const char* expected;  // the head row's text after its "rowno"
  } cases[] = {
      {"no lines", "", "", false, R"("hideprojname":"@","hidereportdate":"@")"},
      {"h1 with its alignment", "hideprojname=\"True\" hidereportdate=\"F\"",
       "<b9>Sales {n}</b9><b36>Center</b36><b1>Verdana</b1>", false,
       R"("hideprojname":"@true","hidereportdate":"@f","header":{"h1":{"font":"@clBlack,12,Verdana,T","header_aline":"@center","text":"Sales  12 "}})"},
      {"h2 and h3 without h1", "", "<b10>Two</b10><b11>Three</b11><b2>10</b2>", false,
       R"("hideprojname":"@","hidereportdate":"@","header":{"h2":{"font":"@clBlack,8,,T","text":"  Two"},"h3":{"font":"@clBlack,6,,T","text":"  Three"}})"},
      {"every line", "", "<b9>One</b9><b10>Two</b10><b11>Three</b11><b15>Sum</b15><b16>Last</b16><b37>Right</b37>", false,
       R"("hideprojname":"@","hidereportdate":"@","header":{"h1":{"font":"@clBlack,12,,T","header_aline":"@","text":"  One"},)"
       R"("h2":{"font":"@clBlack,10,,T","text":"  Two"},"h3":{"font":"@clBlack,8,,T","text":"  Three"}},)"
       R"("footer":{"f1":{"font":"@clBlack,8,,F","footer_aline":"@right","text":"  Sum"},"f2":{"font":"@clBlack,8,,F","text":"  Last"}})"},
      {"f2 alone", "", "<b16>Only</b16><b15>  </b15>", false,
       R"("hideprojname":"@","hidereportdate":"@","footer":{"f2":{"font":"@clBlack,8,,F","text":"  Only"}})"},
      {"escapes, non-ASCII and a NUL", "hideprojname=\"&lt;&quot;&gt;\"",
       "<b9>{who} &amp; \xc3\xa9</b9><b1>A\"b\\c</b1>", false,
       "\"hideprojname\":\"@<\\\">\",\"hidereportdate\":\"@\",\"header\":{\"h1\":{\"font\":\"@clBlack,12,A\\\"b\\\\c,T\","
       "\"header_aline\":\"@\",\"text\":\" A\\\"\\\\\\u0001 S\xc3\xbc" "d\"}}"},
      {"a caption of a name with no value", "", "<b9>{nosuchvalue}</b9>", false,
       R"("hideprojname":"@","hidereportdate":"@","header":{"h1":{"font":"@clBlack,12,,T","header_aline":"@","text":"nosuchvalue"}})"},
      {"a caption that is empty once made", "", "<b9>{blank}</b9>", false,
       R"("hideprojname":"@","hidereportdate":"@","header":{"h1":{"font":"@clBlack,12,,T","header_aline":"@"}})"},
      {"a byte that is no UTF-8 in the header, not in the footer", "", "<b9>{latin}</b9><b10>Two</b10><b15>Sum</b15>",
       false,
       "\"hideprojname\":\"@\",\"hidereportdate\":\"@\",\"header\":{\"h1\":{\"font\":\"@clBlack,12,,T\","
       "\"header_aline\":\"@\",\"text\":\"Caf\xef\xbf\xbd\"},\"h2\":{\"font\":\"@clBlack,10,,T\",\"text\":\"  Two\"}},"
       "\"footer\":{\"f1\":{\"font\":\"@clBlack,8,,F\",\"footer_aline\":\"@\",\"text\":\"  Sum\"}}"},
      {"a font size that is no number", "", "<b9>One</b9><b2>big</b2>", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The way the lines went before: into an empty node, read back from it.
    auto viaNode = EngineWith(c.attributes, c.codes);
    std::string failure;
    const ReportHeadFoot parts = ReadReportHeadFoot(*viaNode, failure);
    EXPECT_EQ(!failure.empty(), c.fails) << failure;
    pugi::xml_document node;
    pugi::xml_node root = node.append_child("root");
    WriteReportHeadFootXml(root, parts);
    viaNode->SetCompPropsJSONforWeb(root);

    auto straight = EngineWith(c.attributes, c.codes);
    AddReportHeadFootJson(*straight, ReadReportHeadFoot(*straight, failure));
    const std::string text = JsonTextOf(*straight->JsonData);
    EXPECT_EQ(text, JsonTextOf(*viaNode->JsonData));
    // Bytes that are no UTF-8 are told as the node's properties tell them.
    std::string scratch;
    EXPECT_EQ(AppendReportJsonText(scratch, *straight->JsonData), AppendReportJsonText(scratch, *viaNode->JsonData));
    EXPECT_EQ(text, std::string("{\"headrow\":{\"rowno\":\"1\"") + (*c.expected ? "," : "") + c.expected + "}}");
    EXPECT_EQ(straight->Summary1, viaNode->Summary1);
    EXPECT_EQ(straight->Summary2, viaNode->Summary2);
  }

  // A result whose first member is no object takes nothing.
  auto q = EngineWith("", "<b9>One</b9>");
  q->InitJsonVars();
  JsonAdd(*q->JsonData, "row", ordered_json::array());
  std::string failure;
  AddReportHeadFootJson(*q, ReadReportHeadFoot(*q, failure));
  EXPECT_EQ(JsonTextOf(*q->JsonData), "{\"row\":[]}");
}

TEST_P(ReportHeadFootTest, LinesJoinTheHeaderAndFooterANodeHoldsAlready) {
  // The kept run's components may hold a header and a footer of their own:
  // h1 and f1 open new ones, the other lines join the first there is.
  auto q = EngineWith("hideprojname=\"T\"", "<b9>One</b9><b10>Two</b10><b16>Last</b16>");
  std::string failure;
  const ReportHeadFoot parts = ReadReportHeadFoot(*q, failure);
  pugi::xml_document comps;
  ASSERT_TRUE(comps.load_string("<comps hideprojname=\"x\"><header><x/></header><footer/></comps>"));
  WriteReportHeadFootXml(comps.document_element(), parts);
  EXPECT_EQ(XmlText(comps),
            "<comps hideprojname=\"t\" hidereportdate=\"\"><header><x/><h2 font=\"clBlack,10,,T\">  Two</h2></header>"
            "<footer><f2 font=\"clBlack,8,,F\">  Last</f2></footer>"
            "<header><h1 font=\"clBlack,12,,T\" header_aline=\"\">  One</h1></header></comps>");
}

QV_ON_EVERY_ENGINE(ReportHeadFootTest);

}  // namespace
}  // namespace qv
