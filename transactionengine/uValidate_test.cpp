// The validator's wiring and row variables: form values as variables, parent
// rows of sub-frames, values for SQL.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidateCoreTest : public ValidateTest {};

TEST_P(ValidateCoreTest, AnOwnEngineNeedsTheDefinitionBeforeTheStore) {
  TValidate own(provider.get());
  EXPECT_TRUE(own.FreeParser);
  EXPECT_EQ(own.SubTypeField, "*");
  EXPECT_TRUE(own.Validation);
  EXPECT_THROW(own.SetStoreData(store.get()), QvException);
  own.sdef = sdef.get();
  own.SetStoreData(store.get());
  EXPECT_EQ(own.Parser->StoreData(), store.get());
  Put("docno", 1, "INV1");
  EXPECT_TRUE(own.EnterField("docno", 1));
  EXPECT_EQ(own.Parser->GetVarValue("docno"), "INV1");

  std::unique_ptr<TDunmereEVAL> taken = own.ReleaseParser();
  EXPECT_FALSE(own.FreeParser);
  EXPECT_EQ(own.Parser, taken.get());  // still used; now the caller's to free
}

TEST_P(ValidateCoreTest, ValuesForSql) {
  store->SetCompanyName("acme");
  engine->RegisterVar("comp_name", 'c', "not this");
  Put("docno", 1, "it's");
  Put("basic", 1, "1500");
  v->FillFieldValue("docno", 1);
  v->EnterField("docno", 1);
  v->EnterField("basic", 1);
  engine->RegisterVar("path", 'c', "C:\\");
  const struct {
    const char* name;
    int row;
    std::string postgres, mariadb;
  } cases[] = {
      {"Comp_Name", 3, "acme.", "acme."},
      {"Comp_Name", -1, "acme.", "acme."},
      {"docno", 1, "it's", "it's"},
      {"docno", -1, "'it''s'", "'it''s'"},
      {"basic", -1, "1500", "1500"},
      {"path", -1, "'C:\\'", "'C:\\\\'"},
      {"username", -1, "'admin'", "'admin'"},
      {"nosuchname", 1, "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(v->GetValue(c.name, c.row), Postgres() ? c.postgres : c.mariadb) << c.name << c.row;
  EXPECT_EQ(v->GetParamDataType("BASIC"), "n");
  EXPECT_EQ(v->GetParamDataType("path"), "c");
  EXPECT_EQ(v->GetParamDataType("nosuchname"), "");
}

TEST_P(ValidateCoreTest, FillFieldValueLoadsTheRegisters) {
  Put("customer", 1, "Alpha Stores", 1042);
  v->FillFieldValue("CUSTOMER", 1);
  EXPECT_EQ(v->FieldValue, "Alpha Stores");
  EXPECT_EQ(v->IdValue, 1042);
  EXPECT_GE(v->FieldIndex, 0);
  EXPECT_EQ(v->SubFrameNo, 1);
  v->ParentRowno = 7;
  v->FillFieldValue("docno", 1);  // no value: the other registers stay
  EXPECT_EQ(v->FieldIndex, -1);
  EXPECT_EQ(v->FieldValue, "");
  EXPECT_EQ(v->IdValue, 0);
  EXPECT_EQ(v->ParentRowno, 7);
}

TEST_P(ValidateCoreTest, RegisterRowSeesTheParentRowOnce) {
  store->SubFrames.Add("3");
  store->SubFramesParent.Add("2");
  Put("item", 1, "pen");
  Put("item", 2, "ink");
  Put("batchno", 1, "B1");
  store->SetParentRowNo("batchno", 1, 2);
  v->FillFieldValue("batchno", 1);
  v->LastRegisteredRow = 0;
  v->RegisterRow();
  EXPECT_EQ(engine->GetVarValue("item"), "ink");
  EXPECT_EQ(v->ParentFrameNo, 2);
  engine->RegisterVar("item", 'c', "changed");
  v->RegisterRow();  // the same parent row: not registered again
  EXPECT_EQ(engine->GetVarValue("item"), "changed");
  v->LastRegisteredRow = 0;
  v->RegisterRow();
  EXPECT_EQ(engine->GetVarValue("item"), "ink");

  // A source key of the parent frame is seen as its id.
  store->SubFrames.Add("2");
  store->SubFramesParent.Add("1");
  Put("customer", 1, "Alpha Stores", 1042);
  Put("item", 1, "pen");
  store->SetParentRowNo("item", 1, 1);
  v->FillFieldValue("item", 1);
  v->LastRegisteredRow = 0;
  v->RegisterRow();
  EXPECT_EQ(engine->GetVarValue("customer"), "1042");

  v->SubFrameNo = 4;  // no parent frame
  EXPECT_THROW(
      {
        try {
          v->RegisterRow();
        } catch (const QvException& e) {
          EXPECT_STREQ(e.what(), "No Parent Frame is available for subframe 4");
          throw;
        }
      },
      QvException);
}

TEST_P(ValidateCoreTest, CaptionsAndCustomMessages) {
  const pFld item = sdef->GetField("item");
  const pFld ltax = sdef->GetField("ltax");
  sdef->GetField("code")->Caption = "Short~code";
  sdef->GetField("docno")->Caption = "";
  sdef->GetField("docno")->Hint = "the number";
  engine->RegisterVar("activeprow", 'n', "2");
  v->ActualRowNo = 3;
  EXPECT_EQ(v->GetFieldCaption(sdef->GetField("code"), 1), "Short code");
  EXPECT_EQ(v->GetFieldCaption(sdef->GetField("docno"), 1), "the number");
  EXPECT_EQ(v->GetFieldCaption(item, 4), "Item* Row 4 ");
  EXPECT_EQ(v->GetFieldCaption(ltax, 9), "Line tax Parent Row 2, Popgrid Row 3 ");
  v->fld = item;
  EXPECT_EQ(v->FormatCustomMessage("--is doubled", 4), "Item* Row 4  is doubled");
}

// A transaction engine needs the form's stored definition; its SQL post
// answers the error form while the importer is missing; the validator swap.
TEST_P(ValidateCoreTest, TransactionEngineNeedsAStoredFormAndSwapsItsValidator) {
  TDbCall call;
  call.Dbm = dbm.get();
  call.qvprovider = provider.get();
  EXPECT_THROW(call.SetTransid("vform"), std::exception);  // no definition store here
  EXPECT_EQ(call.transid(), "");
  EXPECT_EQ(call.SQLPost("select 1", "vform", "", "", "s").rfind("@error*", 0), 0u);
  call.UseLinkValidate(v.get());
  EXPECT_EQ(call.Validate, v.get());
  call.RestoreMainValidate();
  EXPECT_EQ(call.Validate, nullptr);
}

QV_ON_EVERY_ENGINE(ValidateCoreTest);

}  // namespace
}  // namespace qv::testing
