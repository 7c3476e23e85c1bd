// The engine's grid side: the dependents of grid fields, the pop-grid of a
// parent row and the expression engine's questions about it, and the
// recomputation of fields and frames, on the invoice form (items with a
// pop-grid of line taxes opened at the "taxbtn" field).
#include "transactionengine/uDbCall.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "testsupport/TestData.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

void Insert(std::string& text, const std::string& field, const std::string& xml) {
  const std::string close = "</" + field + ">";
  text.insert(text.find(close), xml);
}

class DbCallGridsTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    AddTables("validate/vform");
    Publish("vform", "../validate/vform.xml", [](std::string& text) {
      Insert(text, "qty", "<a58>ebasic,etotal,ebqty,eltax</a58>");
      Insert(text, "rate", "<a58>etotal,ddc3,gfoo,eamount</a58>");
    });
    Publish("vfill", "../validate/vform.xml", [](std::string& text) {
      const std::string fills =
          "<fgitems cat=\"fillgrid\"><a4>Pending items</a4>"
          "<a5>select taxcode as item, rate as qty, 2 as rate from taxes order by taxcode</a5>"
          "<a6>dc2</a6><a7><item>item</item><qty>qty</qty><rate>rate</rate></a7>"
          "<a18>Append rows to grid</a18></fgitems>"
          "<fgbatch cat=\"fillgrid\"><a4>Batches</a4><a6>dc3</a6>"
          "<a7 gfld=\"item\"><batchno>item</batchno><bqty>qty</bqty></a7><a10>dc2</a10></fgbatch>"
          "<fgsave cat=\"fillgrid\"><a4>On save</a4><a5>select 'S1' as b, 4 as q</a5>"
          "<a6>dc3</a6><a7><batchno>b</batchno><bqty>q</bqty></a7><a13>True</a13></fgsave>";
      text.insert(text.rfind("</root>"), fills);
    });
    Publish("vnokeys", "../validate/vform.xml", [](std::string& text) {
      const std::string keys = "<a20>item</a20>";
      text.replace(text.find(keys), keys.size(), "<a20></a20>");
    });
  }
  static void Put(TDbCall& e, const std::string& field, int row, const std::string& value) {
    e.StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  // Items A100, B7, A100 with three line-tax rows of A100 and one of B7.
  static void PutItemsAndTaxes(TDbCall& e) {
    Put(e, "item", 1, "A100");
    Put(e, "item", 2, "B7");
    Put(e, "item", 3, "A100");
    const char* rows[][3] = {{"A100", "CGST", "9"}, {"B7", "CGST", "5"}, {"A100", "S'G\\T", ""},
                             {"a100", "XX", "7"}};
    for (int r = 0; r < 4; ++r) {
      Put(e, "sub4_item", r + 1, rows[r][0]);
      Put(e, "ltaxcode", r + 1, rows[r][1]);
      Put(e, "lrate", r + 1, rows[r][2]);
    }
  }
  std::string Eval(TDbCall& e, const std::string& expr) {
    e.Parser->Evaluate(expr);
    return e.Parser->Value;
  }
};

TEST_P(DbCallGridsTest, DependentsOfAGridAreListedOnceByFrameAndOrder) {
  TDbCall& e = Engine("vform");
  e.RefreshGridDependents(e.Struct->GetFrame("dc2"));
  // total is reached from qty and rate; the pop-grid's ltax sorts at its button
  // in the grid's own frame, before the batches.
  EXPECT_EQ(e.GridDependentFields, "basic,total,ltax,bqty");
  e.RefreshGridDependents(e.Struct->GetFrame("dc3"));
  EXPECT_EQ(e.GridDependentFields, "");  // none outside the frame, nothing kept from before

  e.RefreshGridRowDependents(e.Struct->GetFrame("dc2"), e.Struct->GetField("rate"));
  EXPECT_EQ(e.GridDependentFields, "total");  // frames, grids and its own frame skipped
  e.RefreshGridRowDependents(e.Struct->GetFrame("dc2"), e.Struct->GetField("qty"));
  EXPECT_EQ(e.GridDependentFields, "basic,total,bqty,ltax");
  e.RefreshGridRowDependents(e.Struct->GetFrame("dc2"), e.Struct->GetField("item"));
  EXPECT_EQ(e.GridDependentFields, "");
}

TEST_P(DbCallGridsTest, PopGridQuestionsAnswerFromTheParentRowsOwnRows) {
  TDbCall& e = Engine("vform");
  PutItemsAndTaxes(e);
  // Keys compare exactly: "a100" is not the pop row of A100.
  EXPECT_EQ(e.GetSubTotal("lrate", 1), 9);  // the empty rate counts 0
  EXPECT_EQ(e.GetSubTotal("lrate", 2), 5);
  EXPECT_EQ(e.ParentList.Text(), "sub4_item=B7\n");
  EXPECT_EQ(e.GetSubDelimitedStr("ltaxcode", "|", "f", 3), "CGST|S'G\\T");
  const bool mysql = IsMySqlFamily(dbm->Connection->DbType);
  dbm->gf.UsedQuotedStr = false;
  EXPECT_EQ(e.GetSubDelimitedStr("ltaxcode", "", "T", 1), mysql ? "'CGST','S''G\\\\T'" : "'CGST','S''G\\T'");
  EXPECT_TRUE(dbm->gf.UsedQuotedStr);
  EXPECT_EQ(e.GetSubValue("ltaxcode", 2, 1), "S'G\\T");
  EXPECT_EQ(Joined(e.ActualRows), "1,3");
  EXPECT_EQ(e.GetSubValue("ltaxcode", 3, 1), "");  // one past the actual rows
  EXPECT_EQ(e.GetSubRow("lrate", "9.00", 1), 1);   // numbers compare as numbers
  EXPECT_EQ(e.GetSubRow("ltaxcode", "S'G\\T", 3), 3);
  EXPECT_EQ(e.GetSubRow("ltaxcode", "XX", 1), -1);

  // A deleted pop row no longer counts.
  e.StoreData->FieldList[static_cast<size_t>(e.StoreData->GetFieldIndex("lrate", 1))]->RowNo = -1;
  EXPECT_EQ(e.GetSubTotal("lrate", 1), 0);

  // Fields outside a pop-grid and parent rows without pop rows give the empty answers.
  struct Empty {
    std::string field;
    int parent;
  };
  for (const Empty& c : {Empty{"item", 1}, Empty{"nosuch", 1}, Empty{"lrate", 9}}) {
    EXPECT_EQ(e.GetSubTotal(c.field, c.parent), 0) << c.field;
    EXPECT_EQ(e.GetSubDelimitedStr(c.field, ",", "t", c.parent), "") << c.field;
    EXPECT_EQ(e.GetSubValue(c.field, 1, c.parent), "") << c.field;
    EXPECT_EQ(e.GetSubRow(c.field, "CGST", c.parent), -1) << c.field;
  }

  // The expression functions reach the same answers.
  EXPECT_EQ(Eval(e, "getsubtotal({lrate},2)"), "5");
  EXPECT_EQ(Eval(e, "getsubdelimitedstr({ltaxcode},{;},{f},2)"), "CGST");
}

TEST_P(DbCallGridsTest, APopGridWithoutParentKeysHasNoRows) {
  TDbCall& e = Engine("vnokeys");
  PutItemsAndTaxes(e);
  EXPECT_EQ(e.GetSubTotal("lrate", 1), 0);
  EXPECT_EQ(e.GetSubDelimitedStr("ltaxcode", "", "t", 1), "");
  EXPECT_EQ(e.GetSubValue("ltaxcode", 1, 1), "");
  EXPECT_EQ(e.GetSubRow("ltaxcode", "CGST", 1), -1);
}

TEST_P(DbCallGridsTest, ParentValuesArePaddedForNumericKeysAndRowsMatchAsNumbers) {
  // The same form keyed by the numeric qty.
  Publish("vqty", "../validate/vform.xml", [](std::string& text) {
    const std::string keys = "<a20>item</a20>";
    text.replace(text.find(keys), keys.size(), "<a20>qty</a20>");
    const std::string sub = "<a1>sub4_item</a1><a2>Item</a2><a3>Character</a3>";
    text.replace(text.find(sub), sub.size(), "<a1>sub4_qty</a1><a2>Qty</a2><a3>Numeric</a3>");
    text.replace(text.find("<sub4_item "), 11, "<sub4_qty ");
    text.replace(text.find("</sub4_item>"), 12, "</sub4_qty>");
  });
  TDbCall& e = Engine("vqty");
  e.Struct->GetField("sub4_qty")->Dec = 2;
  Put(e, "qty", 1, "12.5");
  Put(e, "qty", 2, "");
  Put(e, "sub4_qty", 1, "12.50");
  Put(e, "lrate", 1, "4");
  Put(e, "sub4_qty", 2, "0");
  Put(e, "lrate", 2, "3");
  TStringList keys;
  e.GetParentValue(0, 1, keys);
  EXPECT_EQ(keys.Text(), "sub4_qty=12.50\n");
  e.GetParentValue(0, 2, keys);
  EXPECT_EQ(keys.Text(), "sub4_qty=0.00\n");
  EXPECT_EQ(e.GetActualRows(0, keys), "2");
  EXPECT_EQ(e.GetSubTotal("lrate", 1), 4);
  Put(e, "sub4_qty", 1, "twelve");
  EXPECT_THROW(e.GetSubTotal("lrate", 2), std::exception);  // no number: the conversion error
}

TEST_P(DbCallGridsTest, PopupsOpenAtTheirButtonAndFillFromTheirQuery) {
  TDbCall& e = Engine("vform");
  EXPECT_EQ(e.PopAtThisField(e.Struct->GetField("taxbtn")), 4);
  EXPECT_EQ(e.PopAtThisField(e.Struct->GetField("item")), -1);
  EXPECT_FALSE(e.DoPopup(2, 1));  // not a pop-grid
  Put(e, "item", 1, "A100");
  Put(e, "qty", 1, "2");
  Put(e, "rate", 1, "50");
  Put(e, "amount", 1, "100");
  EXPECT_TRUE(e.DoPopup(4, 1));
  EXPECT_TRUE(e.Struct->GetFrame("dc4")->HasDataRows);
  EXPECT_EQ(e.GetSubDelimitedStr("ltaxcode", ",", "f", 1), "CGST,SGST");
  EXPECT_EQ(e.GetSubTotal("lrate", 1), 18);
}

TEST_P(DbCallGridsTest, RefreshesRecomputeTheRowsAsked) {
  TDbCall& e = Engine("vform");
  e.SubmitValue("basic", "10", "", 0, 0, 0);
  e.SubmitValue("taxamt", "5", "", 0, 0, 0);
  e.RefreshField("total", 2);  // a header field has only row 1
  EXPECT_EQ(e.StoreData->GetFieldIndex("total", 1), -1);
  e.RefreshField("total", 0);
  EXPECT_EQ(dbm->gf.strtofloatz(e.StoreData->GetFieldValue("total", 1)), 15);

  auto amount = [&](int r) { return dbm->gf.strtofloatz(e.StoreData->GetFieldValue("amount", r)); };
  for (int r = 1; r <= 2; ++r) {
    Put(e, "item", r, "I" + std::to_string(r));
    Put(e, "qty", r, std::to_string(r + 1));
    Put(e, "rate", r, "10");
  }
  e.RefreshField("amount", 0);  // every row, each registered first
  EXPECT_EQ(amount(1), 20);
  EXPECT_EQ(amount(2), 30);
  Put(e, "rate", 1, "30");
  Put(e, "rate", 2, "20");
  e.Validate->RegRow(2, 2);
  e.RefreshField("amount", 2);  // that row only
  EXPECT_EQ(amount(1), 20);
  EXPECT_EQ(amount(2), 60);
  e.RefreshField("amount", -1);
  e.RefreshField("nosuch", 0);
  e.RefreshFrame(2);
  EXPECT_EQ(amount(1), 60);
  EXPECT_EQ(Eval(e, "refreshfield({amount},0)"), "");
}

// Rows of a frame "<field>/<field>..." in row order.
std::vector<std::string> Rows(TDbCall& e, int frame, const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (int r = 1; r <= e.StoreData->GetRowCount(frame); ++r) {
    std::string row;
    for (const std::string& f : fields) row += (row.empty() ? "" : "/") + e.StoreData->GetFieldValue(f, r);
    out.push_back(row);
  }
  return out;
}

TEST_P(DbCallGridsTest, AQueryFillAppendsAfterAValidRowAndReplacesAnInvalidOne) {
  struct Case {
    std::vector<std::string> items;  // rows already in the grid
    int first;                       // the first row the fill writes
  };
  for (const Case& c : {Case{{}, 1}, Case{{""}, 1}, Case{{"A"}, 2}, Case{{"", ""}, 3}}) {
    TDbCall& e = Engine("vfill");
    for (size_t r = 0; r < c.items.size(); ++r) {
      Put(e, "item", static_cast<int>(r) + 1, c.items[r]);
      Put(e, "qty", static_cast<int>(r) + 1, "1");
    }
    e.DoFillgrid("PENDING ITEMS");  // by caption, any case
    EXPECT_EQ(e.fillgrid_targetdc, "dc2");
    EXPECT_EQ(e.act_fgname, "2,fgitems");
    EXPECT_EQ(e.activerow, c.first);
    EXPECT_EQ(e.fg_record_count, 2);
    const std::vector<std::string> rows = Rows(e, 2, {"item", "qty", "rate", "amount"});
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.first + 1)) << c.first;
    // Mapped columns go in as the query gives them; the unmapped amount is computed.
    EXPECT_EQ(dbm->gf.strtofloatz(e.StoreData->GetFieldValue("amount", c.first)), 18);
    EXPECT_EQ(e.StoreData->GetFieldValue("item", c.first + 1), "SGST");
  }
}

TEST_P(DbCallGridsTest, ACopyFromAFrameSumsByGroupAndReplacesTheTargetRows) {
  TDbCall& e = Engine("vfill");
  const char* items[][2] = {{"A", "1"}, {"B,'x", "2"}, {"A", "3.5"}};
  for (int r = 0; r < 3; ++r) {
    Put(e, "item", r + 1, items[r][0]);
    Put(e, "qty", r + 1, items[r][1]);
  }
  for (int r = 1; r <= 5; ++r) Put(e, "batchno", r, "old" + std::to_string(r));
  e.DoFillgrid("fgbatch");
  // One row per group in order of first appearance; a comma or quote stays in its group.
  EXPECT_EQ(Rows(e, 3, {"batchno", "bqty"}), (std::vector<std::string>{"A/4.5", "B,'x/2"}));
  EXPECT_EQ(e.activerow, -1);  // no append fill ran

  e.InitGrid(3);
  EXPECT_EQ(e.StoreData->RowCount(3), 0);
  e.InitGrid(1);  // not a grid
  e.InitGrid(0);
  EXPECT_EQ(e.StoreData->GetFieldValue("item", 1), "A");

  // The on-save fill runs only the fill grids marked for it.
  e.ExecuteFillGrid(3);  // (the calculated bqty is recomputed after it)
  EXPECT_EQ(Rows(e, 3, {"batchno"}), (std::vector<std::string>{"S1"}));
  const std::string visible = e.VisibleDCs;
  e.DoFillgrid("nosuch");
  EXPECT_EQ(e.VisibleDCs, visible);
  e.RefreshInLoadDc = true;
  e.DoFillGridRefresh(2);  // nothing while a DC loads
}

TEST_P(DbCallGridsTest, PickedAndImportedRowsGoIntoTheGrid) {
  TDbCall& e = Engine("vfill");
  pugi::xml_document rows;
  rows.load_string("<rows><row><item>P</item><qty>2</qty><rate>5</rate></row><row><ITEM>Q</ITEM><qty>1</qty></row></rows>");
  TFg* fg = nullptr;
  for (const auto& g : e.Struct->fgs)
    if (g->fname == "fgitems") fg = g.get();
  ASSERT_NE(fg, nullptr);
  Put(e, "item", 1, "X");
  e.DoMultiSelectFillGrid(fg, rows.child("rows"));  // appends after the grid's row
  EXPECT_EQ(Rows(e, 2, {"item", "qty"}), (std::vector<std::string>{"X/", "P/2", "Q/1"}));
  EXPECT_EQ(dbm->gf.strtofloatz(e.StoreData->GetFieldValue("amount", 2)), 10);

  pugi::xml_document sheet;
  sheet.load_string("<rows><row><item>S</item><QTY>3</QTY><rate>4</rate></row></rows>");
  e.InitGrid(2);
  e.ExcelGridImport(2, sheet.child("rows"));
  EXPECT_EQ(Rows(e, 2, {"item", "qty"}), (std::vector<std::string>{"S/3"}));
  EXPECT_EQ(dbm->gf.strtofloatz(e.StoreData->GetFieldValue("amount", 1)), 12);

  e.InitGrid(2);
  e.FillGrid(fg);  // the quick path's fill writes from row 1
  EXPECT_EQ(Rows(e, 2, {"item"}), (std::vector<std::string>{"CGST", "SGST"}));
}

QV_ON_EVERY_ENGINE(DbCallGridsTest);

}  // namespace
}  // namespace qv::testing
