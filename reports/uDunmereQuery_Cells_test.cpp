// Cell access for report expressions on PostgreSQL and MariaDB: getrcell
// and getcell over the XML result and the web JSON rows, hiding a column,
// switching a sub-total, rows of a grid and the copy-table statements.
#include <gtest/gtest.h>

#include "foundation/uQvException.h"
#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

class CellsTest : public testing::ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    if (IsSkipped()) return;
    StoreFile("salesout");
  }
};

TEST_P(CellsTest, RowAndKeyLookupsOverEitherResult) {
  for (int form : {0, 2}) {
    auto q = Engine("salesout", form);
    q->ExecuteQuery();
    // Sub-heading and sub-total lines are no data rows.
    EXPECT_EQ(q->GetRCell("city", 3), "Beta") << form;
    EXPECT_EQ(q->GetRCell("city", 4), "Gamma") << form;
    EXPECT_EQ(q->GetRCell("city", 9), "") << form;
    EXPECT_EQ(q->GetRCell("city", 0), "") << form;
    EXPECT_EQ(q->GetCell("amount", "note", " x,y "), "7.00") << form;
    // The XML result compares the key exactly, the web rows in any case.
    EXPECT_EQ(q->GetCell("city", "note", "FOURTH"), form == 2 ? "Gamma" : "") << form;
    EXPECT_EQ(q->GetCell("city", "note", "none"), "") << form;
  }
  auto empty = Engine("salesout", 2);
  EXPECT_EQ(empty->GetRCell("city", 1), "");
}

TEST_P(CellsTest, HideColumnAndActivateTotal) {
  auto q = Engine("salesout");
  q->ActivateTotal("7", "F");
  EXPECT_EQ(q->XTotal, q->XTotals.back().TNode);
  EXPECT_FALSE(q->XTotal.attribute("active"));
  q->ActivateTotal("0", "F");
  q->ExecuteQuery();
  const std::string doc = XmlText(*q->Data);
  EXPECT_EQ(doc.find("subhead"), std::string::npos);
  EXPECT_EQ(doc.find("stot"), std::string::npos);
  // A column an expression hides shows as hidden in the finished head row.
  q->HideColumn("NOTE");
  q->HideColumn("nothing");
  EXPECT_TRUE(q->Cols[3]->hidden);
  q->FinishHeadRowXML();
  EXPECT_NE(XmlText(*q->Data).find("<note hide=\"true\""), std::string::npos);
}

TEST_P(CellsTest, GridRowsJoinTheirWrappedLines) {
  auto q = Engine("salesout");
  TStringGrid grid;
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
  q->parser->RegisterVar("STOCK_ID", 'c', "");
  q->parser->RegisterVar("ITEMS_ID", 'c', "region, city");
  q->CopyRecordId("STOCK,ITEMS");
  EXPECT_EQ(q->GetCopyTable("STOCK").GetSqlText(), "SELECT * FROM STOCK WHERE STOCKID = 0");
  EXPECT_EQ(q->GetCopyTable("ITEMS").GetSqlText(), "SELECT * FROM ITEMS WHERE REGION = :v1 AND CITY = :v2");
  q->CopyRecordId("STOCK");  // prepared once
  EXPECT_EQ(q->CopyRecordIds.Count(), 2u);
  auto bad = Engine("salesout");
  bad->parser->RegisterVar("T_ID", 'c', "region,nocol");
  try {
    bad->CopyRecordId("T");
    ADD_FAILURE();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "nocol defined in CopyRecordId is improper");
  }
}

QV_ON_EVERY_ENGINE(CellsTest);

}  // namespace
}  // namespace qv
