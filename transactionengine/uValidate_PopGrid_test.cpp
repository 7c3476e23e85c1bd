// Pop-grid rows and their parent rows, firmly bound fills, sub-frame links
// and the validity of grid rows.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include <vector>

#include "database/uXDS.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidatePopGridTest : public ValidateTest {
 protected:
  void SetUp() override {
    ValidateTest::SetUp();
    if (IsSkipped()) return;
    popIndex = sdef->GetFrame("dc4")->PopIndex;
  }
  // Pop-grid rows "<item>/<tax code>/<rate>" in row order.
  std::vector<std::string> PopRows() {
    std::vector<std::string> rows;
    for (int r = 1; r <= Rows(4); ++r)
      rows.push_back(Value("sub4_item", r) + "/" + Value("ltaxcode", r) + "/" + Value("lrate", r));
    return rows;
  }
  void PopRow(int row, const std::string& item, const std::string& code, const std::string& rate) {
    Put("sub4_item", row, item);
    Put("ltaxcode", row, code);
    Put("lrate", row, rate);
  }
  int popIndex = -1;
};

TEST_P(ValidatePopGridTest, RowsBelongToTheParentRowWithTheirKeys) {
  Put("item", 1, "A100");
  Put("item", 2, "a100");
  Put("item", 3, "B7");
  PopRow(1, "a100", "CGST", "9");
  PopRow(2, "B7", "CGST", "9");
  PopRow(3, "A100", "SGST", "9");
  TStringList keys;
  v->GetParentValue(4, 2, "item", keys);
  EXPECT_EQ(keys.Text(), "sub4_item=a100\n");
  EXPECT_EQ(v->GetActualRows(4, keys), "1,3");  // keys compare without case
  v->GetParentValue(4, 1, "item", keys);
  EXPECT_EQ(v->GetActualRows(4, keys), "1,3");
  EXPECT_EQ(v->GetActualRows(4, TStringList()), "");

  v->GetParentActiveRow(2, popIndex);
  EXPECT_EQ(v->ErrorStr, "");
  EXPECT_EQ(engine->GetVarValue("activeprow"), "3");
  EXPECT_EQ(engine->GetVarValue("item"), "B7");  // the parent row is registered
  EXPECT_EQ(v->GetParentActiveRowNo(3, popIndex), 1);
  engine->RegisterVar("activeprow", 'n', "1");
  EXPECT_EQ(v->GetActualRowNo(3, popIndex), 2);
  EXPECT_EQ(v->GetActualRowNo(2, popIndex), 0);

  PopRow(4, "Z9", "CGST", "9");
  v->GetParentActiveRow(4, popIndex);
  EXPECT_EQ(v->ErrorStr, "Active parentrow is not found.");
  v->DeletePopRows(4);
  EXPECT_EQ(Rows(4), 3);

  EXPECT_TRUE(v->IsParentFieldsBound(4, 3));
  Put("item", 3, "");
  EXPECT_FALSE(v->IsParentFieldsBound(4, 3));
  EXPECT_TRUE(v->PopRowParentBound(4, 1));
  Put("sub4_item", 1, "");
  EXPECT_FALSE(v->PopRowParentBound(4, 1));
}

TEST_P(ValidatePopGridTest, RegRowSeesTheParentRowOfAPopGridRow) {
  Put("item", 1, "pen");
  Put("qty", 1, "3");
  Put("item", 2, "ink");
  PopRow(1, "ink", "CGST", "9");
  engine->RegisterVar("activeprow", 'n', "2");
  v->RegRow(4, 1);
  EXPECT_EQ(engine->GetVarValue("activerow"), "1");
  EXPECT_EQ(engine->GetVarValue("ltaxcode"), "CGST");
  EXPECT_EQ(engine->GetVarValue("item"), "ink");
  EXPECT_EQ(engine->GetVarValue("qty"), "0");  // no value in the parent row: registered empty
  EXPECT_EQ(engine->GetVarValue("ltax"), "0");
}

TEST_P(ValidatePopGridTest, AFirmlyBoundFillFollowsItsSource) {
  Put("item", 1, "pen");
  Put("item", 2, "ink");
  PopRow(1, "pen", "IGST", "18");
  PopRow(2, "ink", "SGST", "9");
  PopRow(3, "pen", "SGST", "9");
  ASSERT_TRUE(v->FillPopup(4, 0)) << v->ErrorStr;
  // pen loses IGST; CGST comes in after the row at its place among each item's rows.
  EXPECT_EQ(PopRows(), (std::vector<std::string>{"ink/SGST/9", "ink/CGST/9.00", "pen/SGST/9", "pen/CGST/9.00"}));

  // Compared by the key column alone, a row with another rate still matches and keeps its rate.
  Build();
  Put("item", 1, "pen");
  PopRow(1, "pen", "CGST", "5");
  PopRow(2, "pen", "SGST", "5");
  sdef->popgrids[static_cast<size_t>(popIndex)]->keyCols = "ltaxcode";
  ASSERT_TRUE(v->FillPopup(4, 1));
  EXPECT_EQ(PopRows(), (std::vector<std::string>{"pen/CGST/5", "pen/SGST/5"}));

  // A condition that does not hold empties the parent row's pop-grid rows.
  sdef->popgrids[static_cast<size_t>(popIndex)]->Popcond = "item = {ink}";
  ASSERT_TRUE(v->FillPopup(4, 0));
  EXPECT_EQ(Rows(4), 0);

  // A source that fails leaves the message and answers false; an open transaction stays usable.
  sdef->popgrids[static_cast<size_t>(popIndex)]->Popcond.clear();
  sdef->popgrids[static_cast<size_t>(popIndex)]->AutoFill->SetText("select nosuch from taxes");
  dbm->StartTransaction("proj");
  EXPECT_FALSE(v->FillPopupAll(4, 1));
  EXPECT_NE(v->ErrorStr, "");
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select count(*) from taxes");
  EXPECT_NO_THROW(q->open());
  dbm->RollBack("proj");
}

TEST_P(ValidatePopGridTest, FillPopupAllComputesTheOtherFields) {
  Put("item", 1, "pen");
  Put("amount", 1, "200");
  ASSERT_TRUE(v->FillPopupAll(4, 1)) << v->ErrorStr;
  ASSERT_EQ(Rows(4), 2);
  EXPECT_EQ(Value("ltax", 1), "18.00");
  EXPECT_EQ(Value("sub4_item", 2), "pen");
}

TEST_P(ValidatePopGridTest, DetailRowsGoWithTheirParentRow) {
  Put("item", 1, "pen");
  Put("item", 2, "ink");
  PopRow(1, "pen", "CGST", "9");
  PopRow(2, "ink", "CGST", "9");
  PopRow(3, "pen", "SGST", "9");
  v->DeleteDetailRows(2, 1);
  EXPECT_EQ(PopRows(), std::vector<std::string>{"ink/CGST/9"});
}

TEST_P(ValidatePopGridTest, SubFrameRowsTakeTheParentOfTheirFirstValue) {
  store->SubFrames.Add("3");
  store->SubFramesParent.Add("2");
  Put("batchno", 1, "B1");
  Put("bqty", 1, "1");
  Put("batchno", 2, "B2");
  Put("bqty", 2, "1");
  store->SetParentRowNo("batchno", 1, 2);
  store->SetParentRowNo("bqty", 2, 1);
  v->RelinkSubFrameRows();
  EXPECT_EQ(store->GetFieldRec("bqty", 1)->ParentRowNo, 2);
  EXPECT_EQ(store->GetFieldRec("batchno", 2)->ParentRowNo, 1);
  EXPECT_TRUE(v->RowList.Empty());
}

TEST_P(ValidatePopGridTest, RowValidity) {
  const struct {
    const char* item;
    const char* qty;
    const char* valid;
    int validity;
  } cases[] = {
      {"", "0", "", 0},      // only zeros and empty texts
      {"", "3", "", -1},     // a value, but the required item is empty
      {"pen", "3", "", 1},
      {"pen", "3", "f", 0},  // marked not valid
  };
  for (const auto& c : cases) {
    Put("item", 1, c.item);
    Put("qty", 1, c.qty);
    Put("validrow2", 1, c.valid);
    EXPECT_EQ(v->GetRowValidity(2, 1), c.validity) << c.item << c.qty << c.valid;
  }
  engine->RegisterVar("onsave", 'c', "l");
  EXPECT_EQ(v->GetRowValidity(2, 1), 1);  // a load keeps every row
}

TEST_P(ValidatePopGridTest, ParentsAreBoundWhenTheyHaveAStoredValue) {
  sdef->ParentList.Add("ltax=amount,lrate,,qty");
  EXPECT_FALSE(v->FieldParentsBound(sdef->GetField("ltax"), 1));
  Put("amount", 1, "");  // a stored empty value counts
  Put("lrate", 1, "0");
  EXPECT_TRUE(v->FieldParentsBound(sdef->GetField("ltax"), 1));  // the walk ends at the empty item
  v->FormLoadPrepareField = true;
  sdef->ParentList.Clear();
  sdef->ParentList.Add("ltax=nosuch,qty");
  EXPECT_TRUE(v->FieldParentsBound(sdef->GetField("ltax"), 1));
}

TEST_P(ValidatePopGridTest, AChangedParentKeyMovesExactlyItsOwnRows) {
  Put("item", 1, "B");  // was A: the new value is stored before the change is carried
  Put("item", 2, "C");
  PopRow(1, "A", "CGST", "9");
  PopRow(2, "C", "CGST", "9");
  PopRow(3, "a", "SGST", "9");
  PopRow(4, "AB", "SGST", "9");
  v->UpdatePopParentChanges(sdef->GetField("item"), "B", "A", 1);
  EXPECT_EQ(PopRows(), (std::vector<std::string>{"B/CGST/9", "C/CGST/9", "B/SGST/9", "AB/SGST/9"}));
  EXPECT_EQ(engine->GetVarValue("sub4_item"), "B");
  Put("item", 1, "");  // a parent row without its key carries nothing
  v->UpdatePopParentChanges(sdef->GetField("item"), "", "B", 1);
  EXPECT_EQ(Value("sub4_item", 1), "B");
}

TEST_P(ValidatePopGridTest, AutoFillReplacesTheParentRowsDetailRows) {
  Build([](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<sub4_autofill cat=\"field\"><a1>sub4_autofill</a1><a2>Auto</a2><a3>Character</a3><a4>1</a4>"
               "<a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15></sub4_autofill>");
  });
  Exec("INSERT INTO TAXES VALUES ('IGST', 18, 'basicamount * rate / 100')");
  pPopgrid pg = sdef->popgrids[static_cast<size_t>(sdef->GetFrame("dc4")->PopIndex)].get();
  pg->FirmBind = false;
  pg->AutoFillFld = true;
  Put("item", 1, "pen");
  Put("item", 2, "ink");
  Put("amount", 2, "200");
  Put("item", 3, "cap");
  PopRow(1, "pen", "X1", "1");
  PopRow(2, "ink", "X2", "2");
  PopRow(3, "pen", "X3", "3");
  PopRow(4, "cap", "X4", "4");
  PopRow(5, "pen", "X5", "5");
  PopRow(6, "cap", "X6", "6");
  v->RegRow(2, 2);
  ASSERT_TRUE(v->PopupAutoFill(pg, 2));
  EXPECT_EQ(PopRows(), (std::vector<std::string>{"pen/X1/1", "pen/X3/3", "cap/X4/4", "pen/X5/5", "cap/X6/6",
                                                 "ink/CGST/9.00", "ink/IGST/18.00", "ink/SGST/9.00"}));
  EXPECT_EQ(Value("ltax", 7), "36.00");  // computed from the parent row's amount
  EXPECT_EQ(Value("sub4_autofill", 6), "T");
  EXPECT_EQ(Value("sub4_autofill", 1), "");
  EXPECT_EQ(v->ActualRows.Text(), "6\n7\n8\n");

  // A field neither in the result nor a key, and without an expression, stays without a value.
  SetExpression("ltax", "");
  ASSERT_TRUE(v->PopupAutoFill(pg, 2));
  EXPECT_EQ(Rows(4), 8);
  EXPECT_EQ(store->GetFieldRec("ltax", 8), nullptr);

  // Every result column is checked before any row goes.
  for (const char* column : {"rate as nosuch", "rate as item"}) {
    pg->AutoFill->SetText(std::string("select taxcode as ltaxcode, ") + column + " from taxes");
    try {
      v->PopupAutoFill(pg, 2);
      ADD_FAILURE() << column << " was accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string(column).substr(8) + " is not found in dc Line taxes");
    }
    EXPECT_EQ(Rows(4), 8) << column;
    EXPECT_EQ(Value("sub4_item", 8), "ink");
  }
  // Without an auto-fill SQL nothing changes.
  pg->AutoFill.reset();
  EXPECT_FALSE(v->PopupAutoFill(pg, 2));
  EXPECT_EQ(Rows(4), 8);
}

QV_ON_EVERY_ENGINE(ValidatePopGridTest);

}  // namespace
}  // namespace qv::testing
