#include "transaction/uStoreText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {
namespace {

std::string FormattedId(double id) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.0f", id);
  return buffer;
}

// An id's text is what the "%.0f" format writes, for ids as they are stored
// (whole, up to the largest 64-bit one and beyond) and for what a caller may
// have computed: halves, -0, no number at all.
TEST(StoreText, AnIdIsWrittenAsTheWholeNumberFormatWritesIt) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double id : {0.0, -0.0, 1.0, -1.0, 1234500000012345.0, 9007199254740993.0, 9.2e18, 9.3e18,
                    9223372036854775807.0, -9223372036854775807.0, 1e19, 1e300, 0.5, 1.5, 2.5, -2.5,
                    123.4999, inf, -inf, std::nan("")})
    EXPECT_EQ(IdText(id), FormattedId(id)) << std::hexfloat << id;
  std::mt19937_64 random(116);
  for (int n = 0; n < 200000; ++n) {
    const double whole = static_cast<double>(static_cast<int64_t>(random() >> (random() % 64)));
    for (double id : {whole, -whole, whole / 2})
      ASSERT_EQ(IdText(id), FormattedId(id)) << std::hexfloat << id;
  }
}

// A value index's position reads as std::stoul reads it: the positions the
// store writes, and whatever else a list may hold, to the same number or
// the same failure.
TEST(StoreText, AnIndexedPositionReadsAsTheStandardConversion) {
  const auto read = [](const std::string& text, size_t (*convert)(const std::string&)) {
    try {
      return std::to_string(convert(text));
    } catch (const std::invalid_argument&) {
      return std::string("invalid");
    } catch (const std::out_of_range&) {
      return std::string("out of range");
    }
  };
  const auto standard = [](const std::string& text) -> size_t { return std::stoul(text); };
  for (const std::string text : {"0", "7", "0042", "18446744073709551615", "18446744073709551616",
                                 "99999999999999999999999", "12x", "3 4", " 5", "\t6", "+7", "-1", "-0", "",
                                 "x", ".5", "0x10"})
    EXPECT_EQ(read(text, &IndexedPosition), read(text, standard)) << '"' << text << '"';
  for (size_t n : {size_t{1}, size_t{999}, size_t{123456789}})
    EXPECT_EQ(IndexedPosition(std::to_string(n)), n);
}

// The readers that take a failed read for a stale index read a position as
// std::strtoul does: no number is 0, one past the largest is the largest.
TEST(StoreText, AScannedPositionReadsAsTheLenientConversion) {
  for (const std::string& text : std::vector<std::string>{
           "0", "7", "0042", "18446744073709551615", "18446744073709551616", "99999999999999999999999", "12x",
           "3 4", " 5", "\t6", "+7", "-1", "-0", "", "x", ".5", "0x10", std::string("4\0" "2", 3)})
    EXPECT_EQ(ScannedPosition(text), std::strtoul(text.c_str(), nullptr, 10)) << '"' << text << '"';
}

}  // namespace
}  // namespace qv
