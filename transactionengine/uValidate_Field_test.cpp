// Field entry and exit: values by mode of entry, selections, fills, the tax
// breakup, calculations, the published value and the number formats.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidateFieldTest : public ValidateTest {
 protected:
  // Enters `field` in `row` after storing `value` (with `id`).
  bool Enter(const std::string& field, const std::string& value, double id = 0, int row = 1) {
    Put(field, row, value, id);
    return v->EnterField(field, row);
  }
};

TEST_P(ValidateFieldTest, NumberFormats) {
  struct Case {
    const char* s;
    int width, dec;
    const char* formatted;
  };
  const Case formatNum[] = {
      {"1,234.5", 10, 2, "1234.50"},
      {"12.5", 10, 0, "12.5"},
      {"1.5E3", 10, 1, "1500.0"},
      {"", 10, 2, ""},
      {"-0.004", 10, 2, "0.00"},
  };
  for (const Case& c : formatNum) EXPECT_EQ(v->FormatNum(c.s, c.width, c.dec), c.formatted) << c.s;
  EXPECT_THROW(v->FormatNum("abc", 10, 2), QvException);

  const pFld basic = sdef->GetField("basic");  // 2 decimals
  const Case formatNumber[] = {
      {"1,234.567", 0, 2, "1234.57"}, {"1E3", 0, 2, "1000.00"}, {"7", 0, 2, "7.00"}, {"", 0, 2, ""},
  };
  for (const Case& c : formatNumber) EXPECT_EQ(v->FormatNumber(basic, c.s), c.formatted) << c.s;
  sdef->quickload = true;
  EXPECT_EQ(v->FormatNumber("basic", ""), "0.00");
  sdef->quickload = false;
  basic->Dec = 0;
  basic->CurDec = 0;
  EXPECT_EQ(v->FormatNumber(basic, "12.7"), "12.7");
  basic->CurDec = 2;
  EXPECT_EQ(v->FormatNumber(basic, "12.7"), "13");
}

// A number is written from all it is given each time: the text, the
// field's decimals, precision and currency decimals, the separators. The
// same steps on a validator that wrote nothing before answer the same, and
// a text that is no number is refused each time it comes.
TEST_P(ValidateFieldTest, ANumberIsWrittenFromAllItIsGivenEachTime) {
  const pFld basic = sdef->GetField("basic");
  struct Step {
    const char* given;
    int dec, curDec, width;
    const char *decimalSeparator, *thousandSeparator, *written;
  };
  const Step steps[] = {
      {"1234.567", 2, 0, 0, ".", ",", "1234.57"},   {"1234.567", 2, 0, 0, ".", ",", "1234.57"},
      {"1234.567", 3, 0, 0, ".", ",", "1234.567"},  {"1234.567", 3, 0, 5, ".", ",", "1234.600"},
      {"1234.567", 3, 0, 0, ",", ".", nullptr}, {"12,5", 2, 0, 0, ",", ".", "12,50"},
      {"12,5", 2, 0, 0, ".", ",", nullptr},         {"12.7", 0, 0, 0, ".", ",", "12.7"},
      {"12.7", 0, 2, 0, ".", ",", "13"},            {"abc", 2, 0, 0, ".", ",", nullptr},
      {"abc", 2, 0, 0, ".", ",", nullptr},          {"12.7", 2, 0, 0, ".", ",", "12.70"},
      {"1,234.5", 2, 0, 0, ".", ",", "1234.50"},    {"1.234,5", 2, 0, 0, ",", ".", "1234,50"}, {"1234.50", 2, 0, 0, ".", ",", "1234.50"},
  };
  TGeneralFunctions& g = dbm->gf;
  const std::string decimalSeparator = g.LocDecimalSeparator, thousandSeparator = g.LocThousandSeparator;
  for (const Step& step : steps) {
    basic->Dec = step.dec;
    basic->CurDec = step.curDec;
    basic->Width = step.width;
    g.LocDecimalSeparator = step.decimalSeparator;
    g.LocThousandSeparator = step.thousandSeparator;
    TValidate fresh(provider.get());
    fresh.sdef = sdef.get();
    if (!step.written) {
      EXPECT_THROW(v->FormatNumber(basic, step.given), QvException) << step.given;
      EXPECT_THROW(fresh.FormatNumber(basic, step.given), QvException) << step.given;
      continue;
    }
    EXPECT_EQ(v->FormatNumber(basic, step.given), step.written) << step.given << " " << step.dec;
    EXPECT_EQ(fresh.FormatNumber(basic, step.given), step.written) << step.given << " " << step.dec;
  }
  g.LocDecimalSeparator = decimalSeparator;
  g.LocThousandSeparator = thousandSeparator;
}

TEST_P(ValidateFieldTest, ADefaultReplacesOnlyAnOpenValue) {
  SetExpression("basic", "100");
  const struct {
    bool service, webSave;
    const char* stored;
    bool computed;
    const char* entered;
  } cases[] = {
      {true, false, "0", false, "100.00"},  // zero counts as empty
      {true, false, "5", false, "5.00"},
      {true, true, "0", false, "0.00"},     // a web save keeps a cleared value the user gave
      {true, true, "0", true, "100.00"},    // but not one the validator computed
      {false, false, "0", false, "0.00"},   // outside the services only computed values are open
      {false, false, "0", true, "100.00"},
  };
  for (const auto& c : cases) {
    dbm->gf.IsService = c.service;
    v->OnWebSave = c.webSave;
    Put("basic", 1, c.stored);
    store->GetFieldRec("basic", 1)->AutoValue = c.computed;
    ASSERT_TRUE(v->EnterField("basic", 1));
    EXPECT_EQ(Value("basic"), c.entered) << c.service << c.webSave << c.stored << c.computed;
    EXPECT_EQ(engine->GetVarValue("basic"), Value("basic"));
  }
}

TEST_P(ValidateFieldTest, EnteringPublishesTheValueItStores) {
  const struct {
    const char* field;
    const char* given;
    const char* entered;
  } cases[] = {
      {"docno", "INV-1", "INV-1"},
      {"basic", "1000", "1000.00"},  // the format changes a plain value
      {"basic", "12.50", "12.50"},
      {"qty", "2", "2.000"},
      {"email", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Enter(c.field, c.given)) << c.field << " " << c.given;
    EXPECT_EQ(Value(c.field), c.entered) << c.given;
    EXPECT_EQ(engine->GetVarValue(c.field), c.entered) << c.given;
  }
}

TEST_P(ValidateFieldTest, SelectionsTakeTheQueryRow) {
  const struct {
    const char* value;
    double id;
    bool ok;
    const char* stored;
    double storedId;
  } sourceKey[] = {
      {"alpha STORES", 0, true, "alpha STORES", 1042},  // found in any case
      {"", 1043, true, "Beta Traders", 1043},           // found by its id
      {"Nobody", 0, false, "Nobody", 0},
  };
  for (const auto& c : sourceKey) {
    EXPECT_EQ(Enter("customer", c.value, c.id), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(v->ErrorStr, "Invalid selection \"Nobody\" in Customer*");
    }
    EXPECT_EQ(Value("customer"), c.stored) << c.value;
    EXPECT_EQ(Id("customer"), c.storedId) << c.value;
  }
  // A query with one row auto-selects it; markers take the city entered before.
  engine->RegisterOutsideVar("custcity", 'c', "Pune");
  ASSERT_TRUE(Enter("region", ""));
  EXPECT_EQ(Value("region"), "West");
  engine->RegisterOutsideVar("custcity", 'c', "Delhi");
  ASSERT_TRUE(Enter("region", "capital"));
  EXPECT_EQ(Value("region"), "Capital");
  EXPECT_FALSE(Enter("region", "West"));
  EXPECT_EQ(v->ErrorStr, "Invalid selection \"West\" in Region");
  // Each item of a comma selection must be in the query; the first missing one is named.
  sdef->GetField("region")->CommaSelection = true;
  EXPECT_FALSE(Enter("region", "North,capital,West"));
  EXPECT_EQ(v->ErrorStr, "Invalid selection \"West\" in Region");
  EXPECT_TRUE(Enter("region", "North,Capital"));
}

TEST_P(ValidateFieldTest, FillsCopyTheLinkFieldsRow) {
  ASSERT_TRUE(Enter("customer", "Gamma & Co", 1044));
  ASSERT_TRUE(Enter("custcity", ""));
  EXPECT_EQ(Value("custcity"), "Pune");
  EXPECT_TRUE(store->GetFieldRec("custcity", 1)->AutoValue);
  ASSERT_TRUE(Enter("customer", "Beta Traders", 1043));
  ASSERT_TRUE(Enter("custcity", ""));
  EXPECT_EQ(Value("custcity"), "Delhi");

  engine->RegisterOutsideVar("customer", 'c', "Nobody");
  EXPECT_FALSE(Enter("custcity", "Delhi"));
  EXPECT_EQ(v->ErrorStr, "Invalid Selection \"Delhi\" in Customer*");
  v->Loading = true;  // while loading a missing row is only traced
  sdef->GetField("custcity")->Tablename.clear();
  EXPECT_TRUE(Enter("custcity", "Delhi"));
  v->Loading = false;

  sdef->GetField("custcity")->LinkField = "nosuch";
  EXPECT_FALSE(Enter("custcity", ""));
  EXPECT_EQ(v->ErrorStr, "Unable to find LinkField for City");
}

TEST_P(ValidateFieldTest, AcceptQueriesBreakUpTheTax) {
  ASSERT_TRUE(Enter("basic", "1,000"));
  ASSERT_TRUE(Enter("taxamt", ""));
  EXPECT_EQ(Value("taxamt"), "180.00");
  EXPECT_EQ(Value("taxlist"), "CGST,90,SGST,90");
  EXPECT_EQ(engine->GetVarValue("sgst"), "90");
  ASSERT_TRUE(Enter("total", ""));
  EXPECT_EQ(Value("total"), "1180.00");
  SetExpression("total", "10 / 3");
  ASSERT_TRUE(Enter("total", "1"));
  EXPECT_EQ(Value("total"), "3.33");
  // The query stays open for the next entry, which reads its first row again.
  ASSERT_TRUE(Enter("taxamt", ""));
  EXPECT_EQ(Value("taxamt"), "180.00");
  // A failing tax formula is no zero tax.
  Exec("update taxes set formula = 'basicamount / nosuchvar' where taxcode = 'SGST'");
  ASSERT_TRUE(Enter("basic", "2000"));
  EXPECT_THROW(Enter("taxamt", ""), QvException);
}

TEST_P(ValidateFieldTest, ExitPublishesTheNormalisedValue) {
  const struct {
    const char* field;
    const char* given;
    const char* published;
    const char* stored;
  } cases[] = {
      {"basic", "1,234.5", "1234.50", "1234.5"},
      {"docdate", "15/03/2024", "15/03/2024", "15/03/2024"},
      {"docdate", "01/01/1900", "", ""},
      {"docdate", "  /  /    ", "  /  /    ", ""},
      {"docdate", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(v->ExitField(c.field, 1, c.given, 0)) << c.given << v->ErrorStr;
    EXPECT_EQ(engine->GetVarValue(c.field), c.published) << c.given;
    EXPECT_EQ(Value(c.field), c.stored) << c.given;
  }
  EXPECT_THROW(v->ExitField("docdate", 1, "31/02/2024", 0), QvException);
  EXPECT_FALSE(v->ExitField("nosuch", 1, "x", 0));
  EXPECT_EQ(v->ErrorStr, "");
  // The checks' answer comes back, the value is stored all the same.
  EXPECT_FALSE(v->ExitField("code", 1, "BAD", 0));
  EXPECT_EQ(v->ErrorStr, "Invalid input in Code");
  EXPECT_EQ(Value("code"), "BAD");
  // A source key's id is published beside its value.
  EXPECT_TRUE(v->ExitField("customer", 1, "Alpha Stores", 1042));
  EXPECT_EQ(engine->GetVarValue("id_customer"), "1042");
}

QV_ON_EVERY_ENGINE(ValidateFieldTest);

}  // namespace
}  // namespace qv::testing
