// Validation before save: the value checks of a field and the walk over a
// whole transaction.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/uQvException.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidateCheckTest : public ValidateTest {
 protected:
  // A complete invoice: header, two item lines.
  void Invoice() {
    Put("docno", 1, "INV-1");
    Put("docdate", 1, "15/03/2024");
    Put("customer", 1, "Alpha Stores", 1042);
    Put("basic", 1, "1000");
    Put("email", 1, "a@b.in");
    Put("code", 1, "OK");
    for (int r : {1, 2}) {
      Put("item", r, r == 1 ? "pen" : "ink");
      Put("qty", r, "2");
      Put("rate", r, r == 1 ? "10" : "25");
      Put("validrow2", r, "T");
    }
  }
  std::string ThrownBy(const std::function<void()>& work) {
    try {
      work();
    } catch (const QvException& e) {
      return e.what();
    }
    return "<nothing thrown>";
  }
};

TEST_P(ValidateCheckTest, ValidationExpressionResults) {
  dbm->gf.QvValErrMsgs = std::make_unique<pugi::xml_document>();
  dbm->gf.QvValErrMsgs->load_string("<qvvalerrorcode><E12>Code twelve is taken</E12></qvvalerrorcode>");
  const struct {
    const char* expression;
    bool ok;
    const char* message;
  } cases[] = {
      {"{T}", true, ""},
      {"{}", true, ""},
      {"1 = 1", true, ""},
      {"{_only a warning}", true, ""},
      {"{F}", false, "Invalid input in Code"},
      {"1 = 2", false, "Invalid input in Code"},
      {"{-- must be set}", false, "Code must be set"},
      {"{#12}", false, "Code twelve is taken"},
      {"{#13}", false, "Code#13"},
      {"{ is odd}", false, "Code is odd"},
  };
  for (const auto& c : cases) {
    SetExpression("code", c.expression, true);
    EXPECT_EQ(v->ExitField("code", 1, "X1", 0), c.ok) << c.expression;
    EXPECT_EQ(v->ErrorStr, c.message) << c.expression;
  }
  // An expression that cannot be evaluated never passes.
  SetExpression("code", "1 / abc", true);
  EXPECT_FALSE(v->ExitField("code", 1, "X1", 0));
  EXPECT_NE(v->ErrorStr, "");
  // No checks while loading or with validation off.
  v->Loading = true;
  EXPECT_TRUE(v->ExitField("code", 1, "X1", 0));
  v->Loading = false;
  v->Validation = false;
  EXPECT_TRUE(v->ExitField("code", 1, "X1", 0));
}

TEST_P(ValidateCheckTest, ValueChecksInTheirOrder) {
  const pFld basic = sdef->GetField("basic");
  basic->Empty = false;
  const struct {
    const char* field;
    int row;
    const char* value;
    const char* message;  // "" when the value passes
  } cases[] = {
      {"email", 1, "nobody", "The value in Mail should be in this format *@*.*"},
      {"email", 1, "a@b.in", ""},
      {"basic", 1, "0", "Basic amount cannot be left empty."},
      {"basic", 1, "-12", "Basic amount cannot be negative"},
      {"basic", 1, "-12345678901234.5", "Basic amount : value exceeds defined width"},  // the later message wins
      {"basic", 1, "123.456", ""},  // formatted to its decimals before the width is measured
      {"basic", 1, "1234567890.99", ""},
      {"docno", 1, "a very long invoice number", "Invoice no : value exceeds defined width"},
      {"docno", 1, "ÄÖÜäöüßÄÖÜäöüßÄÖÜäö", ""},  // characters, not bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v->ExitField(c.field, c.row, c.value, 0), *c.message == 0) << c.value;
    EXPECT_EQ(v->ErrorStr, c.message) << c.value;
  }
  sdef->GetField("email")->CustType = "Time";
  EXPECT_TRUE(v->ExitField("email", 1, "nobody", 0));
}

TEST_P(ValidateCheckTest, DuplicatesInTheGridAndInTheTable) {
  Put("item", 1, "pen");
  Put("item", 2, "Pen ");
  EXPECT_FALSE(v->ExitField("item", 2, "Pen ", 0));
  EXPECT_EQ(v->ErrorStr, "Duplicate values are not allowed in Item* Row 2 ");
  engine->RegisterVar("OnDuplicate_item", 'c', "--is repeated");
  EXPECT_FALSE(v->ExitField("item", 2, "Pen ", 0));
  EXPECT_EQ(v->ErrorStr, "Item* Row 2  is repeated");
  EXPECT_TRUE(v->ExitField("item", 2, "ink", 0));

  Exec("insert into vhdr (vhdrid, docno) values (5, 'INV-7')");
  EXPECT_FALSE(v->ExitField("docno", 1, "inv-7 ", 0));
  EXPECT_EQ(v->ErrorStr, "Duplicate values are not allowed in Invoice no");
  EXPECT_TRUE(v->ExitField("docno", 1, "INV-8", 0));
  engine->RegisterOutsideVar("docno", 'c', "x' or '1'='1");
  EXPECT_TRUE(v->ExitField("docno", 1, "x' or '1'='1", 0));  // a bound value, found nowhere
}

TEST_P(ValidateCheckTest, AWholeInvoiceFillsAndPasses) {
  Invoice();
  ASSERT_TRUE(v->FillAndValidate(true)) << v->ErrorStr << " at " << v->error_fieldname << " row " << v->error_row;
  EXPECT_EQ(Value("custcity"), "Pune");
  EXPECT_EQ(Value("region"), "West");
  EXPECT_EQ(Value("taxamt"), "180.00");
  EXPECT_EQ(Value("taxlist"), "CGST,90,SGST,90");
  EXPECT_EQ(Value("total"), "1180.00");
  EXPECT_EQ(Value("amount", 2), "50.00");
  // The firmly bound pop-grid got a row per tax for each item line.
  ASSERT_EQ(Rows(4), 4);
  std::vector<std::string> lines;
  for (int r = 1; r <= 4; ++r)
    lines.push_back(Value("sub4_item", r) + "/" + Value("ltaxcode", r) + "/" + Value("ltax", r));
  EXPECT_EQ(lines, (std::vector<std::string>{"pen/CGST/1.80", "pen/SGST/1.80", "ink/CGST/4.50", "ink/SGST/4.50"}));
  EXPECT_FALSE(v->Loading);
}

TEST_P(ValidateCheckTest, EachFieldKeepsTheValueItWasEnteredWith) {
  Invoice();
  // A check that writes the field's own value: the value entered is stored
  // over what it wrote as the field is left.
  SetExpression("code", "setvalue({code}, 1, {ZZ})", true);
  ASSERT_TRUE(v->FillAndValidate(true)) << v->ErrorStr << " at " << v->error_fieldname;
  const struct {
    const char* field;
    int row;
    const char* stored;
  } cases[] = {
      {"code", 1, "OK"},
      {"basic", 1, "1000.00"},  // formatted as it was entered
      {"qty", 2, "2.000"},
      {"docno", 1, "INV-1"},
      {"customer", 1, "Alpha Stores"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.field, c.row), c.stored) << c.field;
  EXPECT_EQ(Id("customer"), 1042);
  // And the expressions after the walk see each value as stored.
  for (const char* field : {"code", "basic", "docno", "customer", "docdate"})
    EXPECT_EQ(engine->GetVarValue(field), Value(field)) << field;
}

TEST_P(ValidateCheckTest, TheFirstFailureStopsTheWalk) {
  Invoice();
  Put("item", 2, "");
  EXPECT_FALSE(v->FillAndValidate(false));
  EXPECT_EQ(v->ErrorStr, "Item* Row 2  cannot be left empty.");
  EXPECT_EQ(v->error_fieldname, "item");
  EXPECT_EQ(v->error_row, "2");
  EXPECT_EQ(v->error_value, "");
  // Values computed before the failure stay.
  EXPECT_EQ(Value("total"), "1180.00");
}

TEST_P(ValidateCheckTest, EmptyAndInvalidRows) {
  // A new transaction's only grid row, empty, goes before the fill grid runs.
  Invoice();
  for (const char* f : {"item", "qty", "rate", "validrow2"}) {
    Put(f, 2, f == std::string("qty") || f == std::string("rate") ? "0" : "");
    Put(f, 1, f == std::string("qty") || f == std::string("rate") ? "0" : "");
  }
  store->DeleteRow(2, 2);
  std::vector<int> filled;
  v->ExecuteFillGrid = [&](int frame) { filled.push_back(frame); };
  EXPECT_EQ(ThrownBy([&] { v->FillAndValidate(false); }), "Items grid in Invoice should have atleast one row.");
  EXPECT_EQ(filled, std::vector<int>{2});
  EXPECT_EQ(Rows(2), 0);

  // With empty rows trimmed, a row marked not valid after validation is dropped.
  Build();
  Invoice();
  Put("validrow2", 2, "");
  Put("item", 3, "");
  Put("qty", 3, "0");
  ASSERT_TRUE(v->FillAndValidate(true)) << v->ErrorStr;
  EXPECT_EQ(Rows(2), 1);
  EXPECT_EQ(Value("item", 1), "pen");
}

TEST_P(ValidateCheckTest, AWebSaveValidatesTheChangedRowsOnly) {
  Invoice();
  Put("item", 1, "");  // would fail, but row 1 is not changed
  dbm->gf.IsService = true;
  v->OnWebSave = true;
  v->chgrowdcs.Add("dc2");
  v->chgrownos.Add("'2',");
  EXPECT_TRUE(v->FillAndValidate(false)) << v->ErrorStr;
  EXPECT_EQ(Value("amount", 2), "50.00");
  EXPECT_EQ(Value("amount", 1), "");  // not visited

  // An unchanged frame is not validated at all, but an empty must-have grid is still refused.
  Build();
  Invoice();
  store->DeleteRow(2, 2);
  store->DeleteRow(2, 1);
  store->LastSavedRecordId = 5;
  v->OnWebSave = true;
  v->error_fieldname = "before";
  EXPECT_EQ(ThrownBy([&] { v->FillAndValidate(false); }), "Items grid in Invoice should have atleast one row.");
  EXPECT_EQ(v->error_fieldname, "");
}

TEST_P(ValidateCheckTest, SubFrameRowsSeeTheirParentRow) {
  store->SubFrames.Add("3");
  store->SubFramesParent.Add("2");
  Invoice();
  Put("qty", 2, "6");
  for (int r : {1, 2, 3}) Put("batchno", r, "B" + std::to_string(r));
  store->SetParentRowNo("batchno", 1, 1);
  store->SetParentRowNo("batchno", 2, 2);
  store->SetParentRowNo("batchno", 3, 2);
  ASSERT_TRUE(v->FillAndValidate(false)) << v->ErrorStr;
  EXPECT_EQ(Value("bqty", 1), "1.000");  // half the parent row's qty
  EXPECT_EQ(Value("bqty", 2), "3.000");
  EXPECT_EQ(Value("bqty", 3), "3.000");
  EXPECT_EQ(store->GetFieldRec("bqty", 3)->ParentRowNo, 2);  // relinked to the row's parent
}

TEST_P(ValidateCheckTest, PlaceholderValuesWaitForTheSave) {
  Invoice();
  Put("email", 1, "SourceRecordId");  // would fail its pattern
  Put("code", 1, "parentrecordid");
  EXPECT_TRUE(v->FillAndValidate(false)) << v->ErrorStr;
  EXPECT_EQ(Value("email"), "SourceRecordId");
}

TEST_P(ValidateCheckTest, ALoadRefreshesTheFieldsThatAreNotSaved) {
  Invoice();
  Put("total", 1, "1");
  Put("pickcust", 1, "");
  SetExpression("pickcust", "{beta traders}");
  v->Loading = true;
  EXPECT_TRUE(v->FillAndValidate(false));
  EXPECT_TRUE(v->Loading);                           // the load path keeps it
  EXPECT_EQ(Value("pickcust"), "beta traders");       // not saved: recomputed and checked
  EXPECT_EQ(Value("total"), "1000.00");               // a saved calculation is evaluated again
  EXPECT_EQ(Value("amount", 1), "20.00");             // in every row
  EXPECT_EQ(Value("custcity"), "");                   // a saved value that is no calculation stays
}

QV_ON_EVERY_ENGINE(ValidateCheckTest);

}  // namespace
}  // namespace qv::testing
