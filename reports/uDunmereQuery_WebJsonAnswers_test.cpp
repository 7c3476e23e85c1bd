// Web JSON answers of reports that reach every step of the writer, on
// PostgreSQL and MariaDB, compared byte for byte with the answers recorded in
// testdata/reports2/webjson/ (uWebJsonAnswerData.h): numbers of every kind,
// texts that need escaping, two sub-total levels with a total on top,
// advanced lines, empty rows, a pivot whose rows take several colour
// entries, hidden columns left out or written, cells read back by
// expressions while the rows run, the published form with and without
// metadata; and reports that read the rows' column variables in one way
// each, or in none, with what the variables hold after the rows.
// QV_RECORD_ANSWERS=1 writes the files anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "reports/uDunmereQueryTestFixture.h"
#include "reports/uWebJsonAnswerData.h"

namespace qv {
namespace {

struct AnswerCase {
  const char* name;    // of the recorded file
  const char* report;  // testdata/reports2/webjson/<report>.xml
  bool displayTotRows = true;
  bool exportHidden = true;
  bool publishApi = false;
  bool metadata = false;
};

const AnswerCase kCases[] = {
    {"cells", "cells"},
    {"cells_hidden_left_out", "cells", true, false},
    {"cells_published", "cells", true, true, true, false},
    {"cells_published_metadata", "cells", true, true, true, true},
    {"groups", "groups"},
    {"groups_empty_rows", "groups", false},
    {"pivots", "pivots"},
};

class WebJsonAnswersTest : public testing::ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    if (IsSkipped()) return;
    testing::FillGoldTable(*project);
  }

  std::string Answer(const AnswerCase& c) {
    pugi::xml_document definition;
    EXPECT_TRUE(definition.load_file((testing::WebJsonAnswerDir() + c.report + ".xml").c_str())) << c.report;
    provider->SetStructure("iviews", c.report, c.report, definition, false);
    dbm->gf.DisplayTotRows = c.displayTotRows;
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->bIsPublishApi = c.publishApi;
    q->bExportMetaData = c.metadata;
    q->bExportHiddenColumn = c.exportHidden;
    q->ShowAsJsonForWeb = true;
    q->InitJsonVars();
    q->SetStringGrid(nullptr);
    q->dbm = dbm.get();
    q->firsttime = "yes";
    q->SmartView = true;
    q->structxml.clear();
    q->SetQueryName(c.report);
    q->ExecuteQuery();
    pugi::xml_document props;
    props.load_string("<root caption=\"Cap &quot;1&quot;\"><h1 font=\"Arial\">Head\\line</h1><h1>again</h1></root>");
    q->SetCompPropsJSONforWeb(props.document_element());
    return JsonTextOf(*q) + "\n" + q->SetTotalRowsJSONforWeb();
  }
};

TEST_P(WebJsonAnswersTest, AnswersAreTheRecordedOnes) {
  for (const AnswerCase& c : kCases) {
    const std::string file = testing::WebJsonAnswerDir() + c.name + "." + GetParam() + ".json";
    const std::string answer = Answer(c);
    if (std::getenv("QV_RECORD_ANSWERS")) std::ofstream(file, std::ios::binary) << answer << "\n";
    EXPECT_EQ(answer, FileText(file)) << c.name;
  }
}

// Reports over "gold" that read the columns' variables of the rows in one
// way each (or in none), so that the rows' variables are seen to hold what
// they always held wherever something reads them: during the rows and after
// them. Each case adds its reader to the same plain report.
struct RowVariableCase {
  const char* name;
  const char* master = "";   // codes of the report's master node
  const char* columns = "";  // nodes after the query columns
  const char* qty = "";      // codes of the qty column
  const char* name_ = "";    // codes of the name column
  const char* sql = "";      // more columns of the report's SQL
  const char* dynamicFilter = "";
};

const RowVariableCase kRowVariableCases[] = {
    {"plain"},
    // The last row's value of a column named like a variable the engine
    // reads after the rows: "F" leaves the grand total out.
    {"last_row_steers", "<a11>true</a11>",
     "<displaytotal cat=\"querycol\"><a1>sql1</a1><a2>displaytotal</a2><a3>D</a3><a4>c</a4><a5>0</a5><a17>10</a17></displaytotal>",
     "<a8>true</a8>", "", ", case when id = 7 then 'F' else 'T' end as displaytotal"},
    {"expression", "", "<twice cat=\"column\"><a2>twice</a2><a3>Twice</a3><a4>n</a4><a5>0</a5><a6>qty * 2</a6><a17>30</a17></twice>"},
    {"condition", "", "", "<a6>IIF(id > 2, {t}, {f})</a6>"},
    {"display", "", "", "<a18>qty + id</a18>"},
    {"filter", "<a31>IIF(qty > 2, {T}, {F})</a31>"},
    {"dynamic_filter", "", "", "", "", "", "IIF(qty > 2, {t}, {f})"},
    {"subtotal", "",
     "<st_grp cat=\"subtotals\"><a1>grp</a1><a4>G {name}</a4><a5>Total {name}</a5><a12>name</a12><a13>0</a13>"
     "<adv><footer><l1><name>Last</name><qty>:qty</qty></l1></footer></adv></st_grp>",
     "<a8>true</a8>"},
    {"hyperlink", "", "<hyperlinks cat=\"hyperlinks\"><h1 sname=\"other\" source=\"name\" pop=\"false\">"
     "<p1 n=\"q\" v=\":qty\"/></h1></hyperlinks>"},
    {"total_by_name", "", "<sofar cat=\"column\"><a2>sofar</a2><a3>So far</a3><a4>n</a4><a5>0</a5><a6>totqty</a6><a17>30</a17></sofar>",
     "<a8>true</a8>"},
    // A group's total and the grand total read by name while groups break.
    {"level_total_by_name", "",
     "<st_grp cat=\"subtotals\"><a1>grp</a1><a4>G {name}</a4><a5>Total {name}</a5><a12>name</a12><a13>1</a13></st_grp>"
     "<sofar cat=\"column\"><a2>sofar</a2><a3>So far</a3><a4>n</a4><a5>0</a5><a6>tot1qty + totamount</a6><a17>30</a17></sofar>",
     "<a8>true</a8>"},
    {"script", "",
     "<seen cat=\"sql\"><a1>seen</a1><a2>seen := name + {!}</a2><a4>expr</a4></seen>"
     "<shown cat=\"column\"><a2>shown</a2><a3>Shown</a3><a4>c</a4><a5>0</a5><a6>seen</a6><a17>30</a17></shown>"},
    {"cell_font", "", "", "", "<a22><r1 textstyle=\"Arial,t,f,f,clRed,f,10\">IIF(qty > 2, {T}, {F})</r1></a22>"},
    {"row_number", "", "<at cat=\"column\"><a2>at</a2><a3>At</a3><a4>n</a4><a5>0</a5><a6>dbrow</a6><a17>30</a17></at>"},
    {"running_total", "", "", "<a7>true</a7>"},
};

std::string RowVariableReport(const RowVariableCase& c) {
  return std::string("<root><rv cat=\"iview\"><a0>rv</a0><a2>Row variables</a2>") + c.master +
         "<a32>10</a32></rv><sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, grp, name, amount, qty" + c.sql +
         " from gold order by id</a2><a4>reportsql</a4></sql1>"
         "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id>"
         "<grp cat=\"querycol\"><a1>sql1</a1><a2>grp</a2><a3>Group</a3><a4>c</a4><a5>0</a5><a17>20</a17></grp>"
         "<name cat=\"querycol\"><a1>sql1</a1><a2>name</a2><a3>Name</a3><a4>c</a4><a5>0</a5><a17>80</a17>" + c.name_ + "</name>"
         "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17></amount>"
         "<qty cat=\"querycol\"><a1>sql1</a1><a2>qty</a2><a3>Qty</a3><a4>n</a4><a5>0</a5><a17>30</a17>" + c.qty + "</qty>" +
         c.columns + "</root>";
}

TEST_P(WebJsonAnswersTest, RowVariablesReadAsTheyAlwaysWere) {
  for (const RowVariableCase& c : kRowVariableCases) {
    SCOPED_TRACE(c.name);
    pugi::xml_document definition;
    ASSERT_TRUE(definition.load_string(RowVariableReport(c).c_str())) << c.name;
    provider->SetStructure("iviews", "rv", "rv", definition, false);
    auto q = Engine("rv", 2);
    q->DynamicFilterExprn = c.dynamicFilter;
    q->ExecuteQuery();
    // What the rows leave in the variables for whatever reads them next.
    std::string after;
    for (const char* v : {"id", "grp", "name", "amount", "qty", "dbrow"}) after += std::string(v) + "=" + q->parser->GetVarValue(v) + ";";
    const std::string answer = JsonTextOf(*q) + "\n" + after;
    const std::string file = testing::WebJsonAnswerDir() + "rowvars_" + c.name + "." + GetParam() + ".json";
    if (std::getenv("QV_RECORD_ANSWERS")) std::ofstream(file, std::ios::binary) << answer << "\n";
    EXPECT_EQ(answer, FileText(file)) << c.name;
  }
}

// A report whose rows' variables nothing reads answers as it does when they
// are set row by row (as for a request's filter, here one that keeps every
// row), in both JSON forms, with hidden columns written or left out, texts
// that need escaping and numbers of every kind.
TEST_P(WebJsonAnswersTest, PlainRowsAnswerAsRowByRow) {
  pugi::xml_document definition;
  ASSERT_TRUE(definition.load_string(
      "<root><plainrows cat=\"iview\"><a0>plainrows</a0><a2>Plain</a2><a11>true</a11><a32>10</a32></plainrows>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, name, amount, qty, ratio, note, colour from gold order by id</a2>"
      "<a4>reportsql</a4></sql1>"
      "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id>"
      "<name cat=\"querycol\"><a1>sql1</a1><a2>name</a2><a3>Name</a3><a4>c</a4><a5>0</a5><a17>80</a17></name>"
      "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a8>true</a8>"
      "<a10>true</a10><a17>60</a17></amount>"
      "<qty cat=\"querycol\"><a1>sql1</a1><a2>qty</a2><a3>Qty</a3><a4>n</a4><a5>0</a5><a16>true</a16><a17>30</a17></qty>"
      "<ratio cat=\"querycol\"><a1>sql1</a1><a2>ratio</a2><a3>Ratio</a3><a4>n</a4><a5>3</a5><a17>30</a17></ratio>"
      "<note cat=\"querycol\"><a1>sql1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a5>0</a5><a17>90</a17></note>"
      "<colour cat=\"querycol\"><a1>sql1</a1><a2>colour</a2><a3>Colour</a3><a4>c</a4><a5>0</a5><a21>true</a21>"
      "<a17>20</a17></colour></root>"));
  provider->SetStructure("iviews", "plainrows", "plainrows", definition, false);
  dbm->gf.MobileWSFlag = true;  // as the report service runs every report
  auto answer = [&](bool web, bool exportHidden, const char* filter) {
    auto q = Engine("plainrows", web ? 2 : 1);
    q->bExportHiddenColumn = exportHidden;
    q->DynamicFilterExprn = filter;
    q->ExecuteQuery();
    std::string text = JsonTextOf(*q) + "\n";
    for (const char* v : {"id", "name", "amount", "note", "colour", "dbrow"}) text += q->parser->GetVarValue(v) + ";";
    return text;
  };
  for (bool web : {true, false}) {
    for (bool exportHidden : {true, false}) {
      const std::string plain = answer(web, exportHidden, "");
      EXPECT_EQ(plain, answer(web, exportHidden, "{t}")) << (web ? "web" : "json") << " " << exportHidden;
      EXPECT_NE(plain.find("Gamma"), std::string::npos) << plain;
    }
  }
}

// Columns that share a name, or take the row number's, are one member of
// each row, with few columns as with many, in both JSON forms and row by
// row as well.
TEST_P(WebJsonAnswersTest, ARowHoldsEachNameOnce) {
  auto column = [](const std::string& node, const std::string& name) {
    return "<" + node + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2><a3>" + node + "</a3><a4>c</a4><a5>0</a5>"
           "<a17>20</a17></" + node + ">";
  };
  struct Case {
    const char* name;  // the repeated name
    int fillers;       // columns of other names
  };
  for (const Case& c : {Case{"qty", 0}, Case{"rowno", 0}, Case{"qty", 16}, Case{"rowno", 16}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.fillers));
    std::string sql = "select id, qty as " + std::string(c.name) + ", qty as again";
    std::string columns = column("id", "id") + column("first", c.name) + column("second", c.name == std::string("qty") ? "qty" : "again");
    for (int f = 0; f < c.fillers; ++f) {
      sql += ", id as f" + std::to_string(f);
      columns += column("f" + std::to_string(f), "f" + std::to_string(f));
    }
    pugi::xml_document definition;
    ASSERT_TRUE(definition.load_string(("<root><names cat=\"iview\"><a0>names</a0><a2>Names</a2><a32>10</a32></names>"
                                        "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + sql + " from gold order by id</a2>"
                                        "<a4>reportsql</a4></sql1>" + columns + "</root>").c_str()));
    provider->SetStructure("iviews", "names", "names", definition, false);
    dbm->gf.MobileWSFlag = true;
    for (bool web : {true, false}) {
      for (const char* filter : {"", "{t}"}) {
        auto q = Engine("names", web ? 2 : 1);
        q->DynamicFilterExprn = filter;
        q->ExecuteQuery();
        const std::string text = JsonTextOf(*q);
        const size_t rows = text.find("\"row\":[");
        ASSERT_NE(rows, std::string::npos) << text;
        size_t each = 0, named = 0;
        for (size_t at = text.find('{', rows); at != std::string::npos; at = text.find('{', at + 1)) ++each;
        const std::string member = "\"" + std::string(c.name) + "\":";
        for (size_t at = text.find(member, rows); at != std::string::npos; at = text.find(member, at + 1)) ++named;
        EXPECT_GT(each, 0u) << text;
        EXPECT_EQ(named, each) << (web ? "web " : "json ") << filter << " " << text;
      }
    }
  }
}

// A numeric column named app_desc shows its workflow word, written whole
// and row by row, and a hidden one its number, even where the number
// stands in the column's own form as the database gives it.
TEST_P(WebJsonAnswersTest, AWorkflowStatusColumnShowsItsWord) {
  dbm->gf.MobileWSFlag = true;
  // qty 3, 0, 10, 7, null, 2, -4.
  const std::vector<std::string> words = {"Return", "Created", "", "", "Created", "Review", ""};
  const std::vector<std::string> numbers = {"3", "0", "10", "7", "0", "2", "-4"};
  for (bool hidden : {false, true}) {
    pugi::xml_document definition;
    ASSERT_TRUE(definition.load_string(
        (std::string("<root><status cat=\"iview\"><a0>status</a0><a2>Status</a2><a32>10</a32></status>"
                     "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, qty as app_desc from gold order by id</a2>"
                     "<a4>reportsql</a4></sql1>"
                     "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id>"
                     "<app_desc cat=\"querycol\"><a1>sql1</a1><a2>app_desc</a2><a3>Status</a3><a4>n</a4><a5>0</a5>"
                     "<a17>30</a17>") +
         (hidden ? "<a21>true</a21>" : "") + "</app_desc></root>")
            .c_str()));
    provider->SetStructure("iviews", "status", "status", definition, false);
    for (const char* filter : {"", "{t}"}) {
      auto q = Engine("status", 2);
      q->bExportHiddenColumn = true;
      q->DynamicFilterExprn = filter;
      q->ExecuteQuery();
      const Json rows = q->JsonResult()["row"];
      ASSERT_EQ(rows.size(), words.size()) << JsonTextOf(*q);
      for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rows[r].value("app_desc", "?"), hidden ? numbers[r] : words[r]) << r << " " << filter;
    }
  }
}

QV_ON_EVERY_ENGINE(WebJsonAnswersTest);

}  // namespace
}  // namespace qv
