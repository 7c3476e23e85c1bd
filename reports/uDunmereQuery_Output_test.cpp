// The XML, JSON and web JSON forms of one report run on PostgreSQL and
// MariaDB, compared with the expected documents of testdata/reports2, and
// the properties and paging trailer of the web JSON result.
#include <gtest/gtest.h>

#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

using testing::ReportOutputTest;

class OutputTest : public ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    if (IsSkipped()) return;
    StoreFile("salesout");
    // A zero amount, which the column hides, in a group of its own.
    Exec("insert into sales values (5, 'West', 'Echo', 0, 'fifth', '0.00')");
  }
  void Expect(const std::string& actual, const std::string& fixture) {
    if (getenv("QV_PRINT_OUTPUT")) std::cout << fixture << ":\n" << actual << "\n";
    EXPECT_EQ(actual, FileText(Fixture(fixture))) << fixture;
  }
};

TEST_P(OutputTest, XmlResultDocument) {
  auto q = Engine("salesout");
  q->ExecuteQuery();
  Expect(XmlText(q->DataDoc()), "salesout_xml.xml");
}

// A page of the XML form fetched by a run that never fetched the page
// before it (which runs again first, its output set aside) holds what the
// page holds after the page before it: its own rows only.
TEST_P(OutputTest, AContinuedPageOfTheXmlFormHoldsItsOwnRowsAlone) {
  TGeneralFunctions& g = dbm->gf;
  g.IViewSQLPagination = true;
  auto page = [&](int pageno, const char* session) {
    g.SessionId = session;
    g.pagination_pageno = pageno;
    g.pagination_pagesize = 2;
    auto q = Engine("salesout");
    q->firsttime = pageno == 1 ? "yes" : "";
    q->ExecuteQuery();
    return XmlText(q->DataDoc());
  };
  const std::string first = page(1, "sessA");
  const std::string second = page(2, "sessA");
  EXPECT_EQ(page(2, "sessB"), second);
  EXPECT_NE(second, first);
  EXPECT_NE(first.find(">Alpha<"), std::string::npos) << first;
  EXPECT_EQ(second.find(">Alpha<"), std::string::npos) << second;
  EXPECT_NE(second.find(">Gamma<"), std::string::npos) << second;
}

TEST_P(OutputTest, JsonResult) {
  dbm->gf.MobileWSFlag = true;
  auto q = Engine("salesout", 1);
  q->ExecuteQuery();
  Expect(JsonTextOf(*q), "salesout_json.json");
}

TEST_P(OutputTest, WebJsonResult) {
  auto q = Engine("salesout", 2);
  q->SmartView = true;
  q->structxml.clear();
  q->ExecuteQuery();
  Expect(JsonTextOf(*q), "salesout_webjson.json");
}

QV_ON_EVERY_ENGINE(OutputTest);

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class WebJsonTextTest : public testing::ReportOutputTest {};

TEST_P(WebJsonTextTest, CellsCaptionsAndTotalsReachAStrictParserIntact) {
  // What a client reads back: backslashes and quotes kept, each line break
  // one line feed, tabs and other control characters kept, "^^dq" as it is.
  const std::string stored = std::string("a\\b\r\nc\nd\re\tf\"g") + '\x01' + "h^^dqi";
  const std::string read = std::string("a\\b\nc\nd\ne\tf\"g") + '\x01' + "h^^dqi";
  project->Raw().Execute("insert into sales values (9, :region, 'Alpha', 3, :note, '0.00')",
                         {{"region", qv::sql::ParamType::Text, std::string("N\\orth")},
                          {"note", qv::sql::ParamType::Text, stored}});
  Store("quirks",
        "<root><quirks cat=\"iview\"><a11>true</a11><a32>1</a32></quirks>"
        "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select region, amount, note from sales where id = 9</a2><a4>reportsql</a4></sql1>"
        "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Re\\gion \"R\"</a3><a4>c</a4><a5>0</a5><a17>9</a17></region>"
        "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>0</a5><a8>true</a8><a17>9</a17></amount>"
        "<note cat=\"querycol\"><a1>sql1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a5>0</a5><a17>9</a17></note>"
        "<st cat=\"subtotals\"><a1>region</a1><a4>{region}</a4><a5>Total {region}</a5><a12>note</a12><a13>0</a13></st>"
        "</root>");
  for (bool mobile : {false, true}) {
    dbm->gf.MobileWSFlag = mobile;
    auto q = Engine("quirks", 2);
    q->ExecuteQuery();
    pugi::xml_document props;
    props.load_string("<root caption=\"C:\\temp &quot;x&quot;\"><h1 font=\"Arial\">Head\\line</h1></root>");
    q->SetCompPropsJSONforWeb(props.document_element());
    for (const std::string& text : {JsonTextOf(*q), q->SetTotalRowsJSONforWeb()}) {
      ASSERT_TRUE(nlohmann::json::accept(text)) << text;
      qv::Json back = qv::Json::parse(text);
      if (back.contains("data")) back = back["data"];
      const auto& rows = back["row"];
      EXPECT_EQ(rows[0]["note"], "N\\orth") << text;  // the sub-heading's caption
      EXPECT_EQ(rows[1]["note"], read) << text;
      EXPECT_EQ(rows[1]["region"], "N\\orth");
      EXPECT_EQ(rows[2]["note"], "Total  N\\orth ");
      EXPECT_EQ(back["headrow"]["region"]["#text"], "Re\\gion \"R\"");
      EXPECT_EQ(back["reporthf"]["caption"], "@C:\\temp \"x\"");
      EXPECT_EQ(back["reporthf"]["h1"]["#text"]["text"], "Head\\line");
    }
  }
}

TEST_P(WebJsonTextTest, PropertiesAndPagingTrailer) {
  StoreFile("salesout");
  auto q = Engine("salesout", 2);
  pugi::xml_document node;
  node.load_string("<n a=\"1\" b=\"\"><header><h1 font=\"Arial\">One</h1><h2 font=\"Bold\">Two</h2></header>"
                   "<x>abc</x><y/></n>");
  q->InitJsonVars();
  JsonAdd(*q->JsonData, "reporthf", qv::Json::object());
  q->SetCompPropsJSONforWeb(node.document_element());
  EXPECT_EQ(JsonTextOf(*q->JsonData),
            "{\"reporthf\":{\"a\":\"@1\",\"b\":\"@\",\"header\":{\"h1\":{\"font\":\"@Arial\",\"text\":\"One\"},"
            "\"h2\":{\"font\":\"@Bold\",\"text\":\"Two\"}},\"x\":{\"#text\":{\"text\":\"abc\"}},\"y\":{}}}");
  // A first member that is no object takes nothing.
  q->InitJsonVars();
  JsonAdd(*q->JsonData, "row", qv::Json::array());
  q->SetCompPropsJSONforWeb(node.document_element());
  EXPECT_EQ(JsonTextOf(*q->JsonData), "{\"row\":[]}");

  struct Case {
    int pagesize, enginePagesize, xmlrow, xmlrc, pivot;
    const char* trailer;
  } cases[] = {
      {50, 50, 120, 51, -1, "{\"data\":{\"row\":[]},\"pagesize\":{\"pagesize\":\"50\"},\"reccount\":{\"reccount\":\"50\"},\"actualrows\":{\"actualrows\":\"7\"}}"},
      {50, 50, 11, 11, -1, "{\"data\":{\"row\":[]},\"pagesize\":{\"pagesize\":\"50\"},\"reccount\":{\"reccount\":\"10\"},\"actualrows\":{\"actualrows\":\"7\"}}"},
      {0, -1, 38, 1, 2, "{\"data\":{\"row\":[]},\"reccount\":{\"reccount\":\"37\"},\"actualrows\":{\"actualrows\":\"7\"},\"pivot\":{\"pivot\":\"true\"}}"},
  };
  for (const Case& c : cases) {
    dbm->gf.pagination_pagesize = c.pagesize;
    q->pagesize = c.enginePagesize;
    q->xmlrow = c.xmlrow;
    q->xmlrc = c.xmlrc;
    q->pivot = c.pivot;
    q->actualrows = 7;
    EXPECT_EQ(q->SetTotalRowsJSONforWeb(), c.trailer);
  }
}

QV_ON_EVERY_ENGINE(WebJsonTextTest);

}  // namespace
}  // namespace qv
