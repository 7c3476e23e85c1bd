#include "foundation/uGroupedNumber.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Only separators that group digits are dropped; any other text stays as
// it was, for the reader to refuse.
TEST(NumberText, UngroupingKeepsTextsThatAreNotGroupedNumbers) {
  const struct { const char* text; const char* thousands; const char* ungrouped; } cases[] = {
      {"1,234", ",", "1234"},           {"-1,234,567.25", ",", "-1234567.25"}, {"12,34,567", ",", "1234567"},
      {" 999,000 ", ",", "999000"},     {"1.234,5", ".", "1234,5"},           {"1234", ",", "1234"},
      {"1,2,3", ",", "1,2,3"},          {"12,34", ",", "12,34"},              {"1234,567", ",", "1234,567"},
      {"1,234.5,6", ",", "1,234.5,6"},  {",123", ",", ",123"},                {"1,23,4567", ",", "1,23,4567"},
      {"1,234,56", ",", "1,234,56"},    {"101 or 1,000", ",", "101 or 1,000"}, {"1,234", "", "1,234"},
  };
  for (const auto& c : cases) EXPECT_EQ(UngroupedNumber(c.text, c.thousands), c.ungrouped) << c.text;
}

}  // namespace
}  // namespace qv
