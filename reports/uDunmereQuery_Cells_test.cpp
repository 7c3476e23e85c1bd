// Cell access for report expressions on PostgreSQL and MariaDB: getrcell
// and getcell over the XML result and the web JSON rows, hiding a column,
// switching a sub-total, rows of a grid and the copy-table statements.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

// Stores the salesout definition before each test; tests that need another layout store their own.
class CellsTest : public testing::ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked again
    // before the provider is used.
    if (IsSkipped()) return;
    StoreFile("salesout");
  }
};

TEST_P(CellsTest, RowAndKeyLookupsOverEitherResult) {
  // Form 0 looks in the XML result and form 2 in the web rows; apart from the case of the key,
  // both must give the same answers.
  for (int form : {0, 2}) {
    auto q = Engine("salesout", form);
    q->ExecuteQuery();
    // Sub-heading and sub-total lines are no data rows.
    EXPECT_EQ(q->GetRCell("city", 3), "Beta") << form;
    EXPECT_EQ(q->GetRCell("city", 4), "Gamma") << form;
    // Row 9 lies past the last data row and row 0 before the first, since counting starts at 1.
    EXPECT_EQ(q->GetRCell("city", 9), "") << form;
    EXPECT_EQ(q->GetRCell("city", 0), "") << form;
    // The blanks around the key are trimmed, while the comma inside it takes part in the
    // comparison.
    EXPECT_EQ(q->GetCell("amount", "note", " x,y "), "7.00") << form;
    // The XML result compares the key exactly, the web rows in any case.
    EXPECT_EQ(q->GetCell("city", "note", "FOURTH"), form == 2 ? "Gamma" : "") << form;
    EXPECT_EQ(q->GetCell("city", "note", "none"), "") << form;
  }
  // This engine is opened but never executed, so there are no rows to find.
  auto empty = Engine("salesout", 2);
  EXPECT_EQ(empty->GetRCell("city", 1), "");
}

TEST_P(CellsTest, ColumnExpressionsReachTheEngineThroughTheEvaluator) {
  // "first" reads the city of the first data row already written, "hidden"
  // hides the note column while the rows run.
  Store("salescel", R"(<root>
  <salescel cat="iview"><a0>salescel</a0><a2>Sales cells</a2><a32>1</a32><a60>1</a60></salescel>
  <sql1 cat="sql"><a1>sql1</a1><a2>select region, city, amount, note from sales order by id</a2><a4>reportsql</a4></sql1>
  <city cat="querycol"><a1>sql1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a5>0</a5><a17>80</a17></city>
  <note cat="querycol"><a1>sql1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a5>0</a5><a17>90</a17></note>
  <first cat="column"><a2>first</a2><a3>First</a3><a4>c</a4><a5>0</a5><a6>getrcell({city},1)</a6><a17>80</a17></first>
  <hider cat="column"><a2>hider</a2><a3>Hider</a3><a4>c</a4><a5>0</a5><a6>hidecolumn({note})</a6><a17>10</a17></hider>
</root>)");
  auto q = Engine("salescel");
  q->ExecuteQuery();
  std::vector<std::string> cities, firsts;
  for (pugi::xml_node row : q->DataDoc().document_element().children("row")) {
    // Rows without a city element are left out, which keeps both lists in step, one entry per data
    // row.
    if (!row.child("city")) continue;
    cities.push_back(row.child("city").text().get());
    firsts.push_back(row.child("first").text().get());
  }
  // Must stop the test when it fails, because the lines below index the first entries.
  ASSERT_GE(cities.size(), 3u) << XmlText(q->DataDoc());
  // The first row's expression runs before that row is part of the result, so getrcell finds no
  // row 1 yet; from the second row on it finds the first city.
  EXPECT_EQ(firsts[0], "");
  for (size_t i = 1; i < firsts.size(); ++i) EXPECT_EQ(firsts[i], cities[0]) << i;
  // Cols follows the order of the definition, city, note, first, hider, so index 1 is the note
  // column.
  EXPECT_TRUE(q->Cols[1]->hidden);
  // The evaluator's totals are the engine's own lists.
  EXPECT_EQ(q->parser->GrandTotals, &q->Grandtotals);
}

TEST_P(CellsTest, AGrandTotalReadByAnExpressionIsSummedWithoutAGrandTotalRow) {
  // No grand-total row and no sub-totals: only the expression reads the sum,
  // however the definition holds its name.
  const char* expressions[] = {"TotAmount", "totAMOUNT + 0", "<![CDATA[TotAmount]]>", "<!-- sum -->TotAmount"};
  // The same name in its plain form, in other case within a sum, inside CDATA and after an XML
  // comment: each must be recognised as a use of the total.
  for (const char* expression : expressions) {
    Store("salesrun", std::string(R"(<root>
  <salesrun cat="iview"><a0>salesrun</a0><a2>Sales run</a2><a32>1</a32><a60>1</a60></salesrun>
  <sql1 cat="sql"><a1>sql1</a1><a2>select city, amount from sales order by id</a2><a4>reportsql</a4></sql1>
  <city cat="querycol"><a1>sql1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a5>0</a5><a17>80</a17></city>
  <amount cat="querycol"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17></amount>
  <sofar cat="column"><a2>sofar</a2><a3>So far</a3><a4>n</a4><a5>2</a5><a6>)") +
                          expression + R"(</a6><a17>60</a17></sofar>
</root>)");
    auto q = Engine("salesrun");
    q->ExecuteQuery();
    // The first row reads 0.00; amounts of 5, 10 and 7 then bring the sum to 5.00, 15.00 and
    // 22.00. The last row's own amount never shows, as no row follows it.
    std::vector<std::string> sofar;
    for (pugi::xml_node row : q->DataDoc().document_element().children("row"))
      if (row.child("city")) sofar.push_back(row.child("sofar").text().get());
    // Each row sees the sum of the rows before it.
    EXPECT_EQ(sofar, (std::vector<std::string>{"0.00", "5.00", "15.00", "22.00"})) << expression << XmlText(q->DataDoc());
  }
}

TEST_P(CellsTest, EachSubTotalLevelWritesItsOwnCaptions) {
  // Both levels put their captions in the city column through a12, so a caption of one level
  // written in place of the other would show up there.
  Store("salestwo", R"(<root>
  <salestwo cat="iview"><a0>salestwo</a0><a2>Sales two levels</a2><a32>1</a32><a60>1</a60></salestwo>
  <sql1 cat="sql"><a1>sql1</a1><a2>select region, city, amount from sales order by region, city, id</a2><a4>reportsql</a4></sql1>
  <region cat="querycol"><a1>sql1</a1><a2>region</a2><a3>Region</a3><a4>c</a4><a5>0</a5><a17>80</a17></region>
  <city cat="querycol"><a1>sql1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a5>0</a5><a17>80</a17></city>
  <amount cat="querycol"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a8>true</a8><a17>60</a17></amount>
  <st_region cat="subtotals"><a1>region</a1><a4>R {region}</a4><a5>Total R {region}</a5><a12>city</a12><a13>0</a13></st_region>
  <st_city cat="subtotals"><a1>city</a1><a4>C {city}</a4><a5>Total C {city}</a5><a12>city</a12><a13>1</a13></st_city>
</root>)");
  auto q = Engine("salestwo");
  q->ExecuteQuery();
  std::string lines;
  for (pugi::xml_node row : q->DataDoc().document_element().children("row")) {
    const std::string type = row.child("qvrowtype").text().get();
    if (type == "subhead" || type == "stot") lines += type + ":" + row.child("city").text().get() + "|";
  }
  // A new city closes the old city's total before its own heading, and a new region closes city
  // and then region. The doubled blanks arise because a value is inserted with a blank on each
  // side, so "R {region}" becomes "R  North ".
  EXPECT_EQ(lines,
            "subhead:R  North |subhead:C  Alpha |stot:Total C  Alpha |subhead:C  Beta |stot:Total C  Beta |"
            "stot:Total R  North |subhead:R  South |subhead:C  Gamma |stot:Total C  Gamma |stot:Total R  South |");
}

TEST_P(CellsTest, HideColumnAndActivateTotal) {
  auto q = Engine("salesout");
  // No sub-total has order number 7, so the search ends on the last one and sets no attribute.
  q->ActivateTotal("7", "F");
  EXPECT_EQ(q->XTotal, q->XTotals.back().TNode);
  EXPECT_FALSE(q->XTotal.attribute("active"));
  // Has to come before ExecuteQuery, which writes the heading and sub-total lines. This is the
  // definition's sub-total, so none of either kind may remain.
  q->ActivateTotal("0", "F");
  q->ExecuteQuery();
  const std::string doc = XmlText(q->DataDoc());
  EXPECT_EQ(doc.find("subhead"), std::string::npos);
  EXPECT_EQ(doc.find("stot"), std::string::npos);
  // A column an expression hides shows as hidden in the finished head row.
  q->HideColumn("NOTE");
  // An unknown name changes nothing, while "NOTE" above finds the lower-case column.
  q->HideColumn("nothing");
  EXPECT_TRUE(q->Cols[3]->hidden);
  q->FinishHeadRowXML();
  EXPECT_NE(XmlText(q->DataDoc()).find("<note hide=\"true\""), std::string::npos);
}

TEST_P(CellsTest, GridRowsJoinTheirWrappedLines) {
  auto q = Engine("salesout");
  TStringGrid grid;
  // Six columns by five rows: the marker goes into column 5, the last, where the engine looks for
  // it. Region and city take columns 1 and 2, as the report's columns start at 1.
  grid.Resize(6, 5);
  grid.FixedRows = 1;
  auto row = [&](int r, const char* marker, const char* region, const char* city) {
    grid.Cells[1][static_cast<size_t>(r)] = region;
    grid.Cells[2][static_cast<size_t>(r)] = city;
    grid.Cells[5][static_cast<size_t>(r)] = marker;
  };
  row(1, "0o[v]", "North", "Al");
  row(2, "1o", "", "pha ");
  row(3, "1o", "", "Town");
  row(4, "[b]", "Total", "");
  q->SetStringGrid(&grid);
  EXPECT_EQ(q->parser->StringGrid, &grid);  // the evaluator's grid functions work on it
  // Starts on the middle line of a row wrapped over three, so the engine must go up to "Al" and
  // then down through "Town". Region is blank on the wrapped lines and stays "North".
  q->RegisterRow(2);
  EXPECT_EQ(q->parser->GetVarValue("city"), "Alpha Town");
  EXPECT_EQ(q->parser->GetVarValue("region"), "North");
  q->RegisterRow(4);  // no data marker: the variables stay
  EXPECT_EQ(q->parser->GetVarValue("region"), "North");
  q->RegisterRow(2, grid);
  EXPECT_EQ(q->parser->GetVarValue("city"), "pha");
  EXPECT_EQ(q->GetRCell("city", 1), "Al");
}

TEST_P(CellsTest, CopyTableStatements) {
  auto q = Engine("salesout");
  // An empty id list leads to the condition on ID 0, while the two names for ITEMS become two
  // numbered parameters joined by AND.
  q->parser->RegisterVar("STOCK_ID", 'c', "");
  q->parser->RegisterVar("ITEMS_ID", 'c', "region, city");
  q->CopyRecordId("STOCK,ITEMS");
  EXPECT_EQ(q->GetCopyTable("STOCK").GetSqlText(), "SELECT * FROM STOCK WHERE STOCKID = 0");
  EXPECT_EQ(q->GetCopyTable("ITEMS").GetSqlText(), "SELECT * FROM ITEMS WHERE REGION = :v1 AND CITY = :v2");
  q->CopyRecordId("STOCK");  // prepared once
  // One entry each for STOCK and ITEMS; the repeated call adds none.
  EXPECT_EQ(q->CopyRecordIds.Count(), 2u);
  auto bad = Engine("salesout");
  // The first name is a column of the report and passes, so the exception has to name the second.
  bad->parser->RegisterVar("T_ID", 'c', "region,nocol");
  try {
    bad->CopyRecordId("T");
    // Reached only if no exception was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "nocol defined in CopyRecordId is improper");
  }
}

// Tests written with TEST_P run only once the suite is instantiated with parameters.
QV_ON_EVERY_ENGINE(CellsTest);

}  // namespace
}  // namespace qv
