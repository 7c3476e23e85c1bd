#include "foundation/uNumberText.h"

#include <gtest/gtest.h>

#include "foundation/uQvException.h"

namespace qv {
namespace {

TEST(NumberText, GeneralAndFixedFormats) {
  const struct { double value; const char* general; const char* fixed; } cases[] = {
      {0, "0", "0"},
      {12.5, "12.5", "12.5"},
      {-3, "-3", "-3"},
      {0.1 + 0.2, "0.3", "0.3"},
      {1e20, "1E20", "100000000000000000000"},
      {0.00005, "0.00005", "0.00005"},
      {1.5e-6, "1.5E-6", "0.0000015"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToText(c.value), c.general) << c.general;
    EXPECT_EQ(FloatToFixedText(c.value), c.fixed) << c.general;
  }
  EXPECT_EQ(FloatToText(12.5, ","), "12,5");
}

TEST(NumberText, StrictReading) {
  const struct { const char* text; bool ok; double value; } cases[] = {
      {" 12.5 ", true, 12.5}, {"-3", true, -3}, {"+4", true, 4}, {"1e3", true, 1000},
      {"", false, 0},         {"12a", false, 0}, {"1,000", false, 0}, {"++1", false, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(TryTextToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) { EXPECT_DOUBLE_EQ(v, c.value) << c.text; }
  }
  double v = 0;
  EXPECT_TRUE(TryTextToFloat("12,5", v, ","));
  EXPECT_DOUBLE_EQ(v, 12.5);
  int i = 0;
  EXPECT_TRUE(TryTextToInt(" 42 ", i));
  EXPECT_EQ(i, 42);
  EXPECT_FALSE(TryTextToInt("4.2", i));
  EXPECT_THROW(TextToInt("x"), QvException);
  EXPECT_THROW(TextToFloat("x"), QvException);
}

}  // namespace
}  // namespace qv
