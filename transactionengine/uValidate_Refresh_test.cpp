// Dependent refresh: a field recomputed by its mode after a value it
// depends on changed.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidateRefreshTest : public ValidateTest {
 protected:
  std::string Refresh(const std::string& field, bool depcall = false, int row = 1) {
    return v->RefreshField(sdef->GetField(field), row, depcall);
  }
};

TEST_P(ValidateRefreshTest, SelectsFollowTheirQuery) {
  engine->RegisterOutsideVar("custcity", 'c', "Pune");
  Put("region", 1, "");
  EXPECT_EQ(Refresh("region"), "West");  // one row, auto-selected
  EXPECT_EQ(Value("region"), "West");
  engine->RegisterOutsideVar("custcity", 'c', "Delhi");
  EXPECT_EQ(Refresh("region"), "");  // no longer among the rows
  EXPECT_EQ(Value("region"), "");
  EXPECT_EQ(engine->GetVarValue("region"), "");

  Put("customer", 1, "beta traders", 0);
  EXPECT_EQ(Refresh("customer"), "beta traders");
  EXPECT_EQ(Id("customer"), 1043);
  Put("customer", 1, "Nobody", 1042);
  EXPECT_EQ(Refresh("customer"), "");
  EXPECT_EQ(Id("customer"), 0);
}

TEST_P(ValidateRefreshTest, ExpressionsByModeAndCause) {
  SetExpression("basic", "100");
  const struct {
    const char* stored;
    bool depcall;
    const char* refreshed;
  } cases[] = {
      {"5", false, "5"},       // a value the user entered stays
      {"5", true, "100.00"},   // unless a field it depends on changed
      {"0", false, "100.00"},  // an empty value is filled
  };
  for (const auto& c : cases) {
    Put("basic", 1, c.stored);
    EXPECT_EQ(Refresh("basic", c.depcall), c.refreshed) << c.stored << c.depcall;
  }
  Put("basic", 1, "40");
  Put("total", 1, "7");
  engine->RegisterVar("basic", 'n', "40");
  engine->RegisterVar("taxamt", 'n', "2");
  EXPECT_EQ(Refresh("total"), "42.00");  // a calculation always runs
  SetExpression("total", "{}");
  Refresh("total");
  EXPECT_EQ(Value("total"), "42.00");  // an empty numeric result stores nothing
}

TEST_P(ValidateRefreshTest, AcceptsAndFills) {
  engine->RegisterVar("basic", 'n', "200");
  EXPECT_EQ(Refresh("taxamt"), "36.00");
  EXPECT_EQ(Value("taxlist"), "CGST,18,SGST,18");

  Put("customer", 1, "Beta Traders", 1043);
  engine->RegisterOutsideVar("customer", 'c', "Beta Traders");
  EXPECT_EQ(Refresh("custcity"), "Delhi");
  engine->RegisterOutsideVar("customer", 'c', "Gamma & Co");
  EXPECT_EQ(Refresh("custcity"), "Pune");
  engine->RegisterOutsideVar("customer", 'c', "Nobody");
  EXPECT_EQ(Refresh("custcity"), "");
  EXPECT_EQ(Value("custcity"), "");

  sdef->GetField("custcity")->LinkField = "nosuch";
  Put("custcity", 1, "kept");
  EXPECT_EQ(Refresh("custcity"), "kept");
  EXPECT_EQ(v->ErrorStr, "Unable to find LinkField for City");
}

QV_ON_EVERY_ENGINE(ValidateRefreshTest);

}  // namespace
}  // namespace qv::testing
