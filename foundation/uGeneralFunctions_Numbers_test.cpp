/*
 * Checks the rounding, formatting, grouping and parsing of numbers, and the number made from a
 * version text. Rounding is tested twice: against a table of known answers, then against
 * RoundOnWrittenDigits, a plain string version of the same algorithm, on many generated values.
 * The parsing and formatting tests set the separators and the grouping flag on the object, because
 * those members decide how a text is read or written.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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
  // 2.675 is stored slightly below its written value, yet its 15 significant digits end in 5, so
  // it rounds up to 2.68. In 9.995 the carry runs through all the kept digits: 999 becomes 1000,
  // read as 10.00. 1.2 to 3 decimals has nothing to cut and is returned as it is.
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

// Rounding on the decimal digits written out as text, step by step: what
// the rounding answered before it worked in buffers of its own.
double RoundOnWrittenDigits(double num, int d) {
  // Infinity and NaN must leave here: they are printed without an exponent, so the search for 'e'
  // below would return null.
  if (num == 0 || d < 0 || !std::isfinite(num)) return num;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(num));
  // One digit before the point and 14 after it make 15 significant digits; buf[1], the point, is
  // skipped.
  std::string mantissa = std::string(1, buf[0]) + std::string(buf + 2, 14);
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string intDigits, fracDigits;
  const int point = exponent + 1;
  // The exponent places the point in one of three ways. 0.00123 has point -2, giving "0" and
  // "00123"; 1200 has mantissa "12" and point 4, giving "1200" and no fraction; 123.45 has point
  // 3, giving "123" and "45".
  if (point <= 0) {
    intDigits = "0";
    fracDigits = std::string(static_cast<size_t>(-point), '0') + mantissa;
  } else if (point >= static_cast<int>(mantissa.size())) {
    intDigits = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
  } else {
    intDigits = mantissa.substr(0, static_cast<size_t>(point));
    fracDigits = mantissa.substr(static_cast<size_t>(point));
  }
  // With no digit to cut, the number itself is returned, so whatever it holds beyond 15 digits is
  // kept.
  if (static_cast<int>(fracDigits.size()) <= d) return num;
  std::string digits = intDigits + fracDigits.substr(0, static_cast<size_t>(d));
  if (fracDigits[static_cast<size_t>(d)] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
    // A carry past the first digit makes the text one longer. The split below counts the decimals
    // from the end, so the point still falls in the right place.
    if (i < 0) digits.insert(0, "1");
    else ++digits[static_cast<size_t>(i)];
  }
  // The sign is kept even when all the digits become zero: -0.001 to 2 decimals is "-0.00", read
  // as negative zero.
  std::string text = (num < 0 ? "-" : "") + digits.substr(0, digits.size() - static_cast<size_t>(d));
  if (d > 0) text += "." + digits.substr(digits.size() - static_cast<size_t>(d));
  return std::strtod(text.c_str(), nullptr);
}

TEST(GeneralFunctionsNumbers, RoundingAnswersAsTheWrittenDigitsDo) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(114);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30), decimals(0, 8), wide(0, 400);
  std::uniform_int_distribution<int64_t> cents(-99999999, 99999999);
  for (int n = 0; n < 300000; ++n) {
    double num = 0;
    switch (n % 4) {
      case 0: num = mantissa(random) * std::pow(10.0, exponent(random)); break;
      case 1: num = static_cast<double>(cents(random)) / 1000;  break;  // ties of the written digits
      case 2: num = static_cast<double>(cents(random)) / 7; break;
      default: {
        uint64_t bits = random();
        std::memcpy(&num, &bits, sizeof num);  // any double, subnormals and huge ones too
      }
    }
    // Every fiftieth number gets up to 400 decimals, which reaches the case of more decimals than
    // the number has digits.
    const int d = n % 50 == 0 ? wide(random) : decimals(random);
    const double want = RoundOnWrittenDigits(num, d), got = TGeneralFunctions::PRound(num, d);
    // Random bits can form a NaN, for which it is enough that the result is a NaN too.
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got));
      continue;
    }
    // The bytes are compared because == would accept 0.0 for negative zero.
    ASSERT_EQ(std::memcmp(&want, &got, sizeof got), 0) << num << " to " << d << ": " << got << " beside " << want;
  }
  // The smallest double, 5e-324, has 338 decimals when written with 15 significant digits, so even
  // d = 330 cuts digits from it and does not return early.
  for (const double num : {9.9999999999999995, 999999999999999.5, 0.99999999999999994, 5e-324, 1.7976931348623157e308})
    for (const int d : {0, 1, 2, 14, 15, 16, 330})
      EXPECT_EQ(TGeneralFunctions::PRound(num, d), RoundOnWrittenDigits(num, d)) << num << " to " << d;
}

TEST(GeneralFunctionsNumbers, FormattingAndGrouping) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.FormatValue("", 2), "");
  EXPECT_EQ(gf.FormatValue("12", 0), "12");
  EXPECT_EQ(gf.FormatValue("12", 2), "12.00");
  // Without a separator in the text, one decimal is still filled up to two zeros. With a separator
  // the text is cut and not rounded, as 12.3456 shows.
  EXPECT_EQ(gf.FormatValue("12", 1), "12.00");
  EXPECT_EQ(gf.FormatValue("12.3", 2), "12.30");
  EXPECT_EQ(gf.FormatValue("12.3456", 2), "12.34");

  struct Case {
    std::string value, indian, millions;
  };
  // The last three digits form one group. The 1234 left of 1234567 is split from its right end, by
  // twos into 12,34 or by threes into 1,234. Separators already present are removed first, so
  // grouping a grouped text is harmless.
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
    // The object is shared by all the cases and the previous one left the flag true, so it must be
    // reset.
    gf.Millions = false;
    EXPECT_EQ(gf.InsertCommas(c.value), c.indian);
    EXPECT_EQ(gf.InsertSeparator(c.value), c.indian);
    gf.Millions = true;
    EXPECT_EQ(gf.InsertCommas(c.value), c.millions);
  }

  // Width 8 less 2 decimals, the point and the leading 0 leaves 4 hashes. For width 3 that count
  // is -1, taken as 0, so the pattern comes out wider than asked.
  EXPECT_EQ(gf.MakeFormatString(8, 2), "####0.00");
  EXPECT_EQ(gf.MakeFormatString(3, 2), "0.00");
  EXPECT_EQ(gf.MakeFormatString(5, 0), "#####");
}

TEST(GeneralFunctionsNumbers, ConversionsOfText) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.strtointz(" 1,234 "), 1234);
  EXPECT_EQ(gf.strtointz("   "), 0);
  EXPECT_EQ(gf.strtointz("-42"), -42);
  // The whole text must be read as a number: stopping at "a" or at the point raises, and so does a
  // value beyond 32 bits.
  EXPECT_THROW(gf.strtointz("12a"), QvException);
  EXPECT_THROW(gf.strtointz("1.5"), QvException);
  EXPECT_THROW(gf.strtointz("99999999999"), QvException);
  EXPECT_DOUBLE_EQ(gf.strtofloatz("1,234.5"), 1234.5);
  EXPECT_DOUBLE_EQ(gf.strtofloatz(""), 0);
  EXPECT_THROW(gf.strtofloatz("abc"), QvException);
  gf.LocDecimalSeparator = ",";
  gf.LocThousandSeparator = ".";
  // The thousands separator goes first, then the comma becomes a point. In the other order the new
  // point would be removed too, giving 12345.
  EXPECT_DOUBLE_EQ(gf.strtofloatz("1.234,5"), 1234.5);
}

// A number the separators leave as it is is read in place; one they change
// is read after them: both readings agree with what the separators mean.
TEST(GeneralFunctionsNumbers, ConversionsUnderEachSeparatorSetting) {
  // A lone "+" raises because no digits follow the sign, while a blank text counts as 0. "1,5.0"
  // with "." for thousands becomes "1,50", hence 1.5.
  const struct {
    const char* thousands;
    const char* decimal;
    const char* text;
    double number;  // NAN: raises
    int whole;      // -999: raises
  } cases[] = {
      {",", ".", " 12.5 ", 12.5, -999},   {",", ".", "\t+3\t", 3, 3},
      {",", ".", "1,2,3", 123, 123},      {",", ".", " 1, ", 1, 1},
      {",", ".", "-0.25", -0.25, -999},   {",", ".", "1 2", NAN, -999},
      {",", ".", "+", NAN, -999},         {",", ".", " ", 0, 0},
      {".", ",", "12,5", 12.5, -999},     {".", ",", "1.234", 1234, 1234},
      {".", ",", " 7 ", 7, 7},            {".", ",", "12.5,1", 125.1, -999},
      {".", ",", "1,5.0", 1.5, -999},     {"", ".", "1,5", NAN, -999},
      {"", ".", "2.5", 2.5, -999},        {"", "", "2.5", 2.5, -999},
      {" ", ".", "1 000.5", 1000.5, -999}, {" ", ".", "1 000", 1000, 1000},
  };
  for (const auto& c : cases) {
    TGeneralFunctions gf;
    gf.LocThousandSeparator = c.thousands;
    gf.LocDecimalSeparator = c.decimal;
    const std::string what = std::string("'") + c.text + "' with '" + c.thousands + "' and '" + c.decimal + "'";
    if (std::isnan(c.number)) EXPECT_THROW(gf.strtofloatz(c.text), QvException) << what;
    else EXPECT_DOUBLE_EQ(gf.strtofloatz(c.text), c.number) << what;
    // The integer reading does not know the decimal separator, so 12.5 raises, while "1," passes
    // because its comma is a thousands separator.
    if (c.whole == -999) EXPECT_THROW(gf.strtointz(c.text), QvException) << what;
    else EXPECT_EQ(gf.strtointz(c.text), c.whole) << what;
  }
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
