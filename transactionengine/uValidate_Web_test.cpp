// Field preparation for the web client: values, ids and open drop-down
// queries of the record family and of the quick text family.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlConnection.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidateWebTest : public ValidateTest {
 protected:
  pFld F(const std::string& name) { return sdef->GetField(name); }
  void Var(const std::string& name, const std::string& value) { engine->RegisterOutsideVar(name, 'c', value); }
  TFieldRec* Rec(const std::string& field, int row = 1) { return store->GetFieldRec(field, row); }
  bool ListOpen(const std::string& field) { return F(field)->QSelect && F(field)->QSelect->Active(); }
};

TEST_P(ValidateWebTest, ADropDownValueMissingFromItsListIsClearedUnlessTheCallKeepsIt) {
  // The record family: a default that is no row of the list goes with its id.
  SetExpression("customer", "{Nobody Ltd}");
  TFieldRec* r = v->PrepareField(F("customer"), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Value, "");
  EXPECT_EQ(r->IdValue, 0);
  EXPECT_TRUE(ListOpen("customer"));  // left open for the JSON writer
  SetExpression("customer", "{Beta Traders}");
  r = v->PrepareField(F("customer"), 1);
  EXPECT_EQ(r->Value, "Beta Traders");
  EXPECT_EQ(r->IdValue, 1043);

  // LoadDropDown clears a missing value unless the field has a component type.
  SetExpression("customer", "");
  for (const char* component : {"", "cb"}) {
    F("customer")->ComponentType = component;
    Put("customer", 1, "Nobody Ltd", 77);
    r = v->LoadDropDown(F("customer"), Rec("customer"));
    EXPECT_EQ(r->Value, *component ? "Nobody Ltd" : "") << component;
  }
  F("customer")->ComponentType.clear();

  // The quick family: cleared, except on a data load (unless the application asks).
  F("customer")->Autoselect = true;
  const struct {
    const char* mode;
    bool compatibility;
    const char* result;
  } cases[] = {
      {"", false, "`1`0"},
      {"loaddata", false, "Nobody Ltd`1`0"},
      {"loaddata", true, "`1`0"},
  };
  for (const auto& c : cases) {
    dbm->gf.AutoselectCompatibility = c.compatibility;
    Var("customer", "Nobody Ltd");
    EXPECT_EQ(v->Prepare_Selected_Field(F("customer"), c.mode, 1), c.result) << c.mode << c.compatibility;
  }
}

TEST_P(ValidateWebTest, AutoSelectAndFastDataDecideWhenAListOpens) {
  Var("custcity", "Pune");  // region's list then has one row
  TFieldRec* r = v->PrepareField(F("region"), 1);
  EXPECT_EQ(r->Value, "West");  // taken even without a value
  Put("region", 1, "");
  EXPECT_EQ(v->LoadDropDown(F("region"), Rec("region"))->Value, "");  // only with a value
  Put("region", 1, "west");
  EXPECT_EQ(v->LoadDropDown(F("region"), Rec("region"))->Value, "West");

  // With FastDataFlag a list opens only for an auto-select field or a computed value.
  Build();
  v->FastDataFlag = true;
  Put("customer", 1, "Beta Traders", 1043);
  EXPECT_EQ(v->LoadDropDown(F("customer"), Rec("customer"))->IdValue, 1043);
  EXPECT_FALSE(ListOpen("customer"));
  SetExpression("customer", "{Alpha Stores}");
  Put("customer", 1, "");
  EXPECT_EQ(v->LoadDropDown(F("customer"), Rec("customer"))->IdValue, 1042);
  EXPECT_TRUE(ListOpen("customer"));
  Var("custcity", "Delhi");
  EXPECT_EQ(v->PrepareField(F("region"), 1)->Value, "");  // auto-select opens it: two rows
  EXPECT_TRUE(ListOpen("region"));

  // A list whose parents are no grid fields is computed for the first row only.
  Build();
  pFld qty = F("qty");
  qty->ModeofEntry = "select";
  qty->QSelect = dbm->GetXDS();
  qty->QSelect->SetSqlText("select 'x' as v");
  Put("qty", 2, "7");
  TFieldRec* second = Rec("qty", 2);
  EXPECT_EQ(v->LoadDropDown(qty, second), second);
  EXPECT_FALSE(qty->QSelect->Active());
  EXPECT_EQ(second->Value, "7");
}

TEST_P(ValidateWebTest, TheQuickTextJoinsValueRowAndId) {
  pFld customer = F("customer");
  customer->Autoselect = true;
  Var("customer", "Alpha Stores");
  EXPECT_EQ(v->Prepare_Selected_Field(customer, "", 3), "Alpha Stores`3`1042");
  EXPECT_EQ(Id("customer"), 1042);
  Var("docno", "INV-1");
  EXPECT_EQ(v->Prepare_Selected_Field(F("docno"), "", 1), "INV-1`1`0");

  // A suggestive text fill field keeps what the user typed over the master's value.
  pFld city = F("custcity");
  for (bool suggestive : {false, true}) {
    city->Suggestive = suggestive;
    Var("custcity", "Mumbai");
    EXPECT_EQ(v->Prepare_Selected_Field(city, "", 1), suggestive ? "Mumbai`1`0" : "Pune`1`0");
  }

  // A fill field without its master field prepares nothing.
  city->LinkField = "nosuch";
  Put("custcity", 1, "kept");
  EXPECT_EQ(v->PrepareField(city, 1), nullptr);
  EXPECT_EQ(v->Prepare_Selected_Field(city, "", 1), "");
  v->dependcall = true;
  EXPECT_EQ(v->Prepare_Selected_Field(city, 1, ""), "");
  EXPECT_EQ(v->ErrorStr, "Unable to find LinkField for City");
  EXPECT_EQ(Value("custcity"), "kept");
}

TEST_P(ValidateWebTest, TheQuickPathCatchesFailuresAndRecordsGlobalsOnFormLoad) {
  Build([](std::string& xml) {
    const std::string from = "select regionname from regions where city = '{custcity}' order by regionname";
    xml.replace(xml.find(from), from.size(), "select regionname from regions where city = :appcity");
  });
  dbm->gf.AppVars = std::make_unique<TStringList>();
  dbm->gf.AppVars->Add("appcity=Pune");
  engine->RegisterVar("appcity", 'c', "Pune");
  v->FormLoadPrepareField = true;
  SetExpression("total", "basic * appcity");
  EXPECT_EQ(v->Prepare_Selected_Field(F("region"), "", 1), "West`1`0");
  v->Prepare_Selected_Field(F("total"), "", 1);
  ASSERT_TRUE(dbm->gf.GlobalVarsInSqlParams);
  EXPECT_EQ(dbm->gf.GlobalVarsInSqlParams->Text(), "appcity=Pune\n");

  // An autogenerate field shows no number while a form loads.
  F("docno")->ModeofEntry = "autogenerate";
  EXPECT_EQ(v->Prepare_Selected_Field(F("docno"), "", 1), "`1`0");

  // A query that fails: the value so far is stored and the message kept.
  F("region")->QSelect->close();
  F("region")->QSelect->SetSqlText("select nosuch from regions");
  Put("region", 1, "North");
  Var("region", "");
  EXPECT_EQ(v->Prepare_Selected_Field(F("region"), "", 1), "`1`0");
  EXPECT_NE(v->ErrorStr, "");
  EXPECT_EQ(Value("region"), "");
}

TEST_P(ValidateWebTest, ExpressionsAndChangedDropDownsReachTheirDependents) {
  engine->RegisterVar("basic", 'n', "10");
  engine->RegisterVar("taxamt", 'n', "5.5");
  v->IdValue = 1042;  // left by the field prepared before
  TFieldRec* r = v->EvalExpression(F("total"), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Value, "15.5");  // stored unformatted
  EXPECT_EQ(r->IdValue, 0);     // the id of another field does not come along
  EXPECT_EQ(v->EvalExpression(F("basic"), nullptr), nullptr);  // no expression

  // A drop-down whose value changed on load refreshes its dependents; those
  // of other frames are reported once, frame dependents ("d") are not refreshed.
  Build([](std::string& xml) {
    const std::string at = "<a9>False</a9><a12>True</a12><a15>True</a15><a17>True</a17>";
    xml.replace(xml.find(at), at.size(), at + "<a58>ecustcity,eamount,d2,eamount</a58>");
  });
  SetExpression("customer", "{Gamma & Co}");
  v->LoadDropDown(F("customer"), nullptr);
  EXPECT_EQ(Value("custcity"), "Pune");
  EXPECT_EQ(v->FldDependentFields, "amount");
  Put("customer", 1, "Gamma & Co", 1044);
  v->LoadDropDown(F("customer"), Rec("customer"));
  EXPECT_EQ(v->FldDependentFields, "amount");  // unchanged value: no refresh, the last list stays

  // Present and absent values of grid and header fields.
  Put("docno", 1, "");
  Put("item", 2, "pen");
  EXPECT_FALSE(v->IsFieldEmpty(F("docno"), 5));  // outside a grid any row counts
  EXPECT_TRUE(v->EmptyCheck(F("docno"), 5));
  EXPECT_FALSE(v->EmptyCheck(F("item"), 2));
  EXPECT_TRUE(v->IsFieldEmpty(F("item"), 1));
}

// The list a load sends ahead is what LoadDropDown's open then reads, to
// the text and values: sent with another read, it answers that open with
// no round trip of its own. None where a value of the form enters the list
// or decides whether it is read.
TEST_P(ValidateWebTest, AListReadAheadIsItsOpensOwnReadOrNone) {
  TConnection& on = *dbm->Connection;
  const std::optional<qv::sql::Statement> customer = v->DropDownListRead(F("customer"), on);
  ASSERT_TRUE(customer);
  EXPECT_EQ(Trim(customer->sql), "select customersid, custname, city from customers order by custname");
  EXPECT_TRUE(customer->params.empty());
  Put("customer", 1, "Beta Traders", 1043);
  if (Postgres()) {
    on.Backend->SendWithNextQuery(*customer);
    on.Backend->Query("select 1", {});
    const uint64_t before = qv::sql::ThreadRoundTrips();
    EXPECT_EQ(v->LoadDropDown(F("customer"), Rec("customer"))->IdValue, 1043);
    EXPECT_EQ(qv::sql::ThreadRoundTrips() - before, 0u);
    EXPECT_TRUE(ListOpen("customer"));
  }

  const std::string fixed = "select customersid, custname, city from customers order by custname";
  const struct {
    const char* what;
    const char* field;
    std::function<void()> make;
    bool sent;
  } cases[] = {
      {"a list of the form's value", "customer", [&] {
         Build([&](std::string& xml) {
           xml.replace(xml.find(fixed), fixed.size(),
                       "select customersid, custname, city from customers where city = :custcity order by custname");
         });
       }, false},
      {"a list made of the form's values", "region", nullptr, false},
      {"a searched list", "pickcust", nullptr, false},
      {"no select field", "taxamt", nullptr, false},
      {"fast data, not auto-selected", "customer", [&] { v->FastDataFlag = true; }, false},
      {"fast data, auto-selected", "customer", [&] {
         v->FastDataFlag = true;
         F("customer")->Autoselect = true;
       }, true},
      {"a paged list", "customer", [&] { dbm->gf.pagination_pagesize = 10; }, false},
      {"a list open already", "customer", [&] { F("customer")->QSelect->open(); }, false},
      {"a grid's list", "qty", [&] {
         F("qty")->ModeofEntry = "select";
         F("qty")->QSelect = dbm->GetXDS();
         F("qty")->QSelect->SetSqlText("select 'x' as v");
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    dbm->gf.pagination_pagesize = 0;
    if (c.make) c.make();
    EXPECT_EQ(v->DropDownListRead(F(c.field), on).has_value(), c.sent);
  }
}

QV_ON_EVERY_ENGINE(ValidateWebTest);

}  // namespace
}  // namespace qv::testing
