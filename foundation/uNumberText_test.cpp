/*
 * Checks the writing and reading of numbers in two ways: against short tables of texts worked out
 * by hand, and against slower reference code over hundreds of thousands of generated values. Each
 * sweep first runs a list of awkward values, such as rounding ties and the bounds between
 * notations, then draws from a generator with a constant seed, so a failing value turns up again
 * on the next run. The references are the two printf passes of FormattedFixedText, std::to_chars
 * reworked by FormattedGeneralText, std::from_chars, and for the round trip the writer and strict
 * reader themselves. Texts and read-back values in the sweeps must match exactly, not nearly.
 */
#include "foundation/uNumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "foundation/uNumberTextTestSupport.h"
#include "foundation/uInt64Text.h"

namespace qv {
namespace {

TEST(NumberText, GeneralAndFixedFormats) {
  // The two formats part only at the extremes: 1e20 and 1.5e-6 need an exponent in the general
  // text but are spelled out in the fixed one. 0.1 + 0.2 is stored as 0.30000000000000004, whose
  // 15 significant digits are 0.300000000000000, hence "0.3" in both.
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
  // "1,000" is refused because no grouping of thousands is read: with the default separator a
  // comma is just a foreign character. The value of a refused row is a filler and is not compared.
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
  EXPECT_THROW(TextToFloat("x"), QvException);
}

// The one reading of an integer that every unit uses: blanks around it, one
// sign, 32 bits, nothing else; the message shows the text as given.
TEST(NumberText, StrictIntegerReading) {
  // The smallest int is written as -2147483647 - 1 because 2147483648 is no int literal, and a
  // minus sign in front is applied only afterwards. The rows on either side of the upper limit pin
  // the range: 2147483647 is read, 2147483648 is not.
  const struct { const char* text; bool ok; int value; } cases[] = {
      {" 42 ", true, 42},          {"+7", true, 7},      {"-7", true, -7},  {"007", true, 7},
      {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},    {"", false, 0},       {"  ", false, 0},  {"4.2", false, 0},
      {"12a", false, 0},           {"0x1A", false, 0},   {"1 2", false, 0}, {"++1", false, 0},
      {"+-5", false, 0},           {"-+5", false, 0},    {"- 5", false, 0},
  };
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(TryTextToInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
    } else {
      try {
        TextToInt(c.text);
        // Reached only when TextToInt returned instead of raising; without it such a row would
        // pass unnoticed.
        ADD_FAILURE() << c.text;
      } catch (const QvException& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
      }
    }
    // The 64-bit reader keeps the rule and only widens the range.
    int64_t wide = 0;
    // 2147483648 is the one row refused for its size alone, so it is the one where the two readers
    // differ. Its value column holds 0, which is why the wide result is compared only for rows the
    // 32-bit reader accepts.
    EXPECT_EQ(TryTextToInt64(c.text, wide), c.ok || std::string(c.text) == "2147483648") << c.text;
    if (c.ok) {
      EXPECT_EQ(wide, c.value) << c.text;
    }
  }
  const struct { const char* text; bool ok; int64_t value; } wide[] = {
      {"100000000000123", true, 100000000000123},
      {" 9223372036854775807 ", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"1e15", false, 0},
      {"101 or 1=1", false, 0},
  };
  for (const auto& c : wide) {
    int64_t value = 0;
    EXPECT_EQ(TryTextToInt64(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(TextToInt64(c.text), c.value) << c.text;
    } else {
      EXPECT_THROW(TextToInt64(c.text), QvException) << c.text;
    }
  }
}

// The shortcut must read back exactly what the text would, bit for bit.
TEST(NumberText, RoundTripValueIsWhatTheTextReadsBack) {
  // A failed ASSERT leaves only this lambda, so the callers' loops go on with the next value.
  auto check = [](double value) {
    for (bool fixed : {false, true}) {
      double expected = 0, got = 0;
      const bool readable = TryTextToFloat(fixed ? FloatToFixedText(value) : FloatToText(value), expected);
      ASSERT_EQ(TextRoundTripValue(value, fixed, got), readable) << value;
      if (readable) {
        // Needed beside the comparison below, since 0.0 and -0.0 compare equal and a lost or
        // invented sign would not show there.
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << value;
        ASSERT_EQ(got, expected) << std::hexfloat << value << " fixed " << fixed;
      }
    }
  };
  // Ties at the 16th digit (1 + 2^-15), values near powers of ten and of the
  // shortcut's bounds, integers, and what no text reads.
  for (double v : {0.1 + 0.2, 1.000030517578125, 2.000030517578125, 0.8, 1e-5, 9.99999999999999e-6,
                   0.00001000000000000001, 999999999999999.5, 999999999999999.4, 1e15, 1e15 + 2,
                   123456789012345.67, 0.30000000000000004, 2.5, -0.0, 4503599627370497.0, 1e22, 1e300,
                   5e-324, 1.0 / 3, 2.0 / 3, -7.0 / 9, 1e-9, 99999999999999.95,
                   std::numeric_limits<double>::infinity(), std::nan("")})
    check(v);
  std::mt19937_64 random(26);
  for (int n = 0; n < 200000; ++n) {
    // Random bits over the whole range the shortcut covers and beyond.
    const double mantissa = std::ldexp(static_cast<double>(random() >> 11), -53);
    // The remainder is cast to int before 25 is taken off, as the unsigned result would wrap below
    // zero. The exponent runs from -25 to 54, so magnitudes go from about 3e-8 to 3.6e16 and cross
    // both bounds of the general format, 0.00001 and 1e15.
    const int exponent = static_cast<int>(random() % 80) - 25;
    const double value = (n % 2 ? -1 : 1) * (1 + mantissa) * std::ldexp(1.0, exponent);
    check(value);
    // Quotients give long repeating fractions as well as short decimals; the 1 + keeps the divisor
    // from being zero.
    check(static_cast<double>(random() % 100000) / static_cast<double>(1 + random() % 1000));
  }
}

// The general format as the formatter writes it (15 significant digits,
// the exponent form outside 0.00001 up to 15 integer digits): what the text
// of a number was before its digits were written without the formatter.
std::string FormattedGeneralText(double value, std::string_view separator) {
  // Catches -0.0 too, which equals 0, so it is written without a sign.
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // The magnitude is tested first because casting a double outside the range of int64_t is
  // undefined. Below 1e15 a whole number has at most 15 digits, so nothing needs rounding.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<int64_t>(value));
  char buf[40];
  // to_chars writes no terminating zero; the text ends at written.ptr. Like "%g" it turns to an
  // exponent below 0.0001, one decade earlier than the general format does, which the branch for
  // exponents down to -5 makes up for.
  auto written = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 15);
  std::string text(buf, written.ptr);
  const size_t e = text.find('e');
  auto withSeparator = [&](std::string t) {
    const size_t p = t.find('.');
    if (p != std::string::npos) t.replace(p, 1, separator);
    return t;
  };
  if (e == std::string::npos) return withSeparator(text);
  // stoi takes the sign and the padding zero of the exponent in its stride: "+20" gives 20 and
  // "-06" gives -6, which end up as "E20" and "E-6".
  const int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa = text.substr(0, e);
  // The sign is set aside so that the leading zeros can go between it and the digits.
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  if (exponent < 0 && exponent >= -5) {
    std::string digits;
    for (char c : mantissa)
      if (c != '.') digits += c;
    // For 0.000012345 to_chars gives "1.2345e-05": the digits are "12345", the exponent -5 asks
    // for four zeros after the separator, and the result is "0.000012345".
    return (negative ? "-0" : "0") + std::string(separator) + std::string(static_cast<size_t>(-exponent - 1), '0') +
           digits;
  }
  return (negative ? "-" : "") + withSeparator(mantissa) + "E" + (exponent < 0 ? "-" : "") +
         std::to_string(std::abs(exponent));
}

TEST(NumberText, GeneralTextIsWhatTheFormatterWrites) {
  auto check = [](double value) {
    for (const char* separator : {".", ","})
      ASSERT_EQ(FloatToText(value, separator), FormattedGeneralText(value, separator))
          << std::hexfloat << value << std::defaultfloat << " (" << value << ")";
  };
  // Ties at the 15th digit, digits that round up to a power of ten, the
  // fixed form's bounds, and values made as scripts and reports make them.
  for (double v : {123456789012345.5, 12345678901234.25, 0.1 + 0.2, 999999999999999.5, 999999999999999.9,
                   99999999999999.95, 9.999999999999995, 0.000099999999999999995, 0.0001, 0.00001,
                   0.0000099999999999999995, 9.99999999999999e-6, 1e-5, 1e15 - 0.5, 1.0 / 3, -2.0 / 3, 2.675,
                   1.005, 0.57, 14285.714285714286, 1e14 + 0.5, -0.00012345, 5e-324, 1e300})
    check(v);
  std::mt19937_64 random(114);
  for (int n = 0; n < 300000; ++n) {
    const double mantissa = std::ldexp(static_cast<double>(random() >> 11), -53);
    const int exponent = static_cast<int>(random() % 80) - 25;
    check((n % 2 ? -1 : 1) * (1 + mantissa) * std::ldexp(1.0, exponent));
    check(static_cast<double>(random() % 100000) / static_cast<double>(1 + random() % 1000));
    check(static_cast<double>(random() % 10000000) / 100 * static_cast<double>(random() % 1000) / 7);
  }
}

TEST(NumberText, FixedTextIsWhatTheFormatterWrites) {
  auto check = [](double value) {
    for (const char* separator : {".", ","})
      ASSERT_EQ(FloatToFixedText(value, separator), FormattedFixedText(value, separator))
          << std::hexfloat << value << std::defaultfloat << " (" << value << ")";
  };
  // Whole numbers about the 15-digit bound, either sign, and the values
  // beside them that are not whole.
  for (double v : {1.0, -1.0, 7.0, 1e14, 999999999999999.0, -999999999999999.0, 1e15, 1e15 + 2, -1e15,
                   1234567890123456.0, 9007199254740993.0, 1e16, 1e18, 9.3e18, 1e19, 1e22, 1e23, 12.5,
                   999999999999999.5, 0.5, -0.5, 1e300, -0.0, 5e-324})
    check(v);
  std::mt19937_64 random(115);
  for (int n = 0; n < 200000; ++n) {
    // Shifting by 0 to 63 bits spreads the whole numbers over all lengths, where unshifted draws
    // would nearly all be huge. An unshifted draw with its top bit set becomes negative in the
    // cast.
    const double whole = static_cast<double>(static_cast<int64_t>(random() >> (random() % 64)));
    check(n % 2 ? -whole : whole);
    // Dividing by 4 is exact here and leaves endings of .25, .5 and .75 while the number is small
    // enough to hold them.
    check(whole / 4);
  }
  // Values that are not whole: amounts in cents, thirds, ties of the 15th
  // digit, every magnitude the 22 decimals reach and beyond, any bits.
  for (double v : {0.1, 0.2 + 0.1, 12.345, 1.005, 2.675, 1.0 / 3, -2.0 / 3, 0.000123456789012345, 1e-7, 1.5e-22,
                   1e-23, 123456789.123456789, 99999999999999.95, 1e14 + 0.5, 4.35, 0.035, 5e-15, 1e-300})
    check(v);
  for (int n = 0; n < 200000; ++n) {
    check(static_cast<double>(static_cast<int64_t>(random() % 100000000)) / 100 * (n % 2 ? -1 : 1));
    // A 53-bit integer scaled by 2^-120 to 2^39, so results stay below 2^92, about 5e27.
    check(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 160) - 120));
    double bits = 0;
    const uint64_t pattern = random();
    // Copies raw bits, so subnormals, infinities and NaNs occur as well. NaN does no harm because
    // texts are compared, not doubles. For zero and non-finite values FormattedFixedText itself
    // asks FloatToText, so there the check shows that the two formats agree.
    std::memcpy(&bits, &pattern, sizeof bits);
    check(bits);
  }
}

TEST(NumberText, PlainDecimalsReadAsTheGeneralReaderReadsThem) {
  auto general = [](const std::string& text) {
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The end
    // pointer is checked because from_chars stops quietly at the first character it cannot use.
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    return value;
  };
  std::mt19937_64 random(15);
  std::vector<std::string> texts = {"0", "-0", "5.", ".5", "007", "123456789012345", "0.000000000000001",
                                    "999999999999999", "-1.5", "2.675", "0.1", "4503599627370497"};
  for (int n = 0; n < 100000; ++n) {
    std::string digits = std::to_string(random() % 1000000000000000ULL);
    // The point may fall before the first digit or after the last, giving forms such as ".5" and
    // "5.".
    const size_t point = random() % (digits.size() + 1);
    if (n % 3) digits.insert(point, ".");
    // Added after the point, so the minus stays in front of it.
    if (n % 2) digits.insert(0, "-");
    texts.push_back(digits);
  }
  for (const std::string& text : texts) {
    double fast = 0;
    if (!ReadPlainDecimal(text, '.', fast)) {
      EXPECT_GT(text.size(), 15u) << text;  // only longer ones are left to the general reader
      continue;
    }
    const double expected = general(text);
    // Plain equality on purpose: EXPECT_DOUBLE_EQ would let a result a few units off in the last
    // place pass.
    ASSERT_EQ(fast, expected) << text;
    ASSERT_EQ(std::signbit(fast), std::signbit(expected)) << text;
  }
  double v = 0;
  // Each text breaks one rule, among them no digit at all, a second point, a plus sign, and a
  // sixteenth digit. "1,5" fails only for its separator and is read below once the comma is named.
  for (const char* refused : {"", "-", ".", "1.2.3", "+1", "1e5", " 1", "1,5", "1234567890123456"})
    EXPECT_FALSE(ReadPlainDecimal(refused, '.', v)) << refused;
  EXPECT_TRUE(ReadPlainDecimal("1,5", ',', v));
  EXPECT_EQ(v, 1.5);
}

}  // namespace
}  // namespace qv
