#include "platform/sql/SqlDates.h"

#include <gtest/gtest.h>

namespace qv::sql {
namespace {

TEST(FormatDateTime, FractionOnlyWhenNotZero) {
  struct Case {
    DateTimeParts parts;
    const char* text;
  };
  const Case cases[] = {
      {{2024, 2, 29, 13, 45, 7, 0, true, true}, "2024-02-29 13:45:07"},
      {{2024, 2, 29, 13, 45, 7, 250000, true, true}, "2024-02-29 13:45:07.25"},
      {{2024, 2, 29, 0, 0, 0, 1, true, true}, "2024-02-29 00:00:00.000001"},
      {{2024, 2, 29, 0, 0, 0, 0, true, false}, "2024-02-29"},
      {{0, 0, 0, 8, 5, 0, 0, false, true}, "08:05:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.parts), c.text);
    DateTimeParts parsed;
    ASSERT_TRUE(ParseDateTime(c.text, &parsed)) << c.text;
    EXPECT_EQ(FormatDateTime(parsed), c.text);
  }
}

TEST(TrimDateTimeFraction, DropsTrailingZerosOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-02-29 13:45:07.250000", "2024-02-29 13:45:07.25"},
      {"2024-02-29 13:45:07.000000", "2024-02-29 13:45:07"},
      {"2024-02-29 13:45:07.5+02", "2024-02-29 13:45:07.5+02"},
      {"2024-02-29 13:45:07.100+02", "2024-02-29 13:45:07.1+02"},
      {"13:45:07.000", "13:45:07"},
      {"2024-02-29", "2024-02-29"},
      {"2024-02-29 13:45:07", "2024-02-29 13:45:07"},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    TrimDateTimeFraction(&text);
    EXPECT_EQ(text, out);
  }
}

}  // namespace
}  // namespace qv::sql
