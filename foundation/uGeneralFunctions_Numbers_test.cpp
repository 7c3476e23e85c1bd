#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

TEST(GeneralFunctionsNumbers, RoundingByDecimalDigits) {
  TGeneralFunctions gf;
  struct Case {
    double num;
    int d;
    double want;
  };
  const Case cases[] = {
      {2.675, 2, 2.68},   {1.005, 2, 1.01},    {-2.675, 2, -2.68}, {0.125, 2, 0.13},
      {9.995, 2, 10.0},   {123.4549, 2, 123.45}, {1.2, 3, 1.2},    {0, 2, 0},
      {5, 0, 5},          {2.5, 0, 3},         {-2.5, 0, -3},     {1e-7, 2, 0},
      {1234567.125, 2, 1234567.13}, {0.0005, 3, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + " to " + std::to_string(c.d));
    EXPECT_DOUBLE_EQ(gf.RealRound(c.num, c.d), c.want);
    EXPECT_DOUBLE_EQ(TGeneralFunctions::PRound(c.num, c.d), c.want);
  }
  EXPECT_DOUBLE_EQ(TGeneralFunctions::RoundEx(-1.115, 2), -1.12);
}

TEST(GeneralFunctionsNumbers, FormattingAndGrouping) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.FormatValue("", 2), "");
  EXPECT_EQ(gf.FormatValue("12", 0), "12");
  EXPECT_EQ(gf.FormatValue("12", 2), "12.00");
  EXPECT_EQ(gf.FormatValue("12", 1), "12.00");
  EXPECT_EQ(gf.FormatValue("12.3", 2), "12.30");
  EXPECT_EQ(gf.FormatValue("12.3456", 2), "12.34");

  struct Case {
    std::string value, indian, millions;
  };
  const Case cases[] = {
      {"1234567", "12,34,567", "1,234,567"},
      {"-1234567.891", "-12,34,567.891", "-1,234,567.891"},
      {" 1,234,567 ", "12,34,567", "1,234,567"},
      {"123456", "1,23,456", "123,456"},
      {"1234", "1,234", "1,234"},
      {"123", "123", "123"},
      {"-12.5", "-12.5", "-12.5"},
      {"", "", ""},
      {"123456789012", "1,23,45,67,89,012", "123,456,789,012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    gf.Millions = false;
    EXPECT_EQ(gf.InsertCommas(c.value), c.indian);
    EXPECT_EQ(gf.InsertSeparator(c.value), c.indian);
    gf.Millions = true;
    EXPECT_EQ(gf.InsertCommas(c.value), c.millions);
  }

  EXPECT_EQ(gf.MakeFormatString(8, 2), "####0.00");
  EXPECT_EQ(gf.MakeFormatString(3, 2), "0.00");
  EXPECT_EQ(gf.MakeFormatString(5, 0), "#####");
}

TEST(GeneralFunctionsNumbers, ConversionsOfText) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.strtointz(" 1,234 "), 1234);
  EXPECT_EQ(gf.strtointz("   "), 0);
  EXPECT_EQ(gf.strtointz("-42"), -42);
  EXPECT_THROW(gf.strtointz("12a"), QvException);
  EXPECT_THROW(gf.strtointz("1.5"), QvException);
  EXPECT_THROW(gf.strtointz("99999999999"), QvException);
  EXPECT_DOUBLE_EQ(gf.strtofloatz("1,234.5"), 1234.5);
  EXPECT_DOUBLE_EQ(gf.strtofloatz(""), 0);
  EXPECT_THROW(gf.strtofloatz("abc"), QvException);
  gf.LocDecimalSeparator = ",";
  gf.LocThousandSeparator = ".";
  EXPECT_DOUBLE_EQ(gf.strtofloatz("1.234,5"), 1234.5);
}

TEST(GeneralFunctionsNumbers, VersionNumbers) {
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("10.2.3.4"), 10020304);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("1.2"), 1020000);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("1.123.0.5"), 11230005);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("1.2.3.4.5"), 1020304);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo(""), 0);
  EXPECT_THROW(TGeneralFunctions::GetNumericVerNo("1.x"), QvException);
}

}  // namespace
}  // namespace qv
