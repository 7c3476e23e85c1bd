#include "transaction/uStoreText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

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

}  // namespace
}  // namespace qv
