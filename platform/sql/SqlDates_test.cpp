/*
 * Checks the date and time texts with tables of literal cases, each test looping over its own
 * table and sharing nothing with the others. Formatting is checked against the expected text and
 * then through the parser and back, so the two directions must agree. Parsing is compared field by
 * field, and trimming text against text.
 */
#include "platform/sql/SqlDates.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qv::sql {
namespace {

TEST(FormatDateTime, FractionOnlyWhenNotZero) {
  struct Case {
    // Filled by position: year to second, microsecond, hasDate, hasTime. Reordering the struct's
    // fields changes what each row means.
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
    // Stops the test here, since parts left by a failed parse would make the next comparison
    // meaningless.
    ASSERT_TRUE(ParseDateTime(c.text, &parsed)) << c.text;
    EXPECT_EQ(FormatDateTime(parsed), c.text);
  }
}

TEST(ParseDateTime, ReadsEachFormItTakesAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool read;
    DateTimeParts parts;
  };
  // Day 30 of February is read because days are held to 1..31 whatever the month. In "61.1234567"
  // the seventh digit is weighted by a scale that has reached 0, so 123456 remains: the fraction
  // is cut, not rounded.
  const Case cases[] = {
      {"2024-02-29", true, {2024, 2, 29, 0, 0, 0, 0, true, false}},
      {"0001-12-31", true, {1, 12, 31, 0, 0, 0, 0, true, false}},
      {"2024-02-29 13:45", true, {2024, 2, 29, 13, 45, 0, 0, true, true}},
      {"2024-02-29T13:45:07", true, {2024, 2, 29, 13, 45, 7, 0, true, true}},
      {"2024-02-29 23:59:61.1234567", true, {2024, 2, 29, 23, 59, 61, 123456, true, true}},
      {"2024-02-30 00:00:00.000001", true, {2024, 2, 30, 0, 0, 0, 1, true, true}},
      {"08:05", true, {0, 0, 0, 8, 5, 0, 0, false, true}},
      {"99:99", true, {0, 0, 0, 99, 99, 0, 0, false, true}},  // without seconds no range is held
      {"08:05:00.5", true, {0, 0, 0, 8, 5, 0, 500000, false, true}},
      {"", false, {}},
      {"2024-2-29", false, {}},
      {"2024/02/29", false, {}},
      {"2024-00-10", false, {}},
      {"2024-13-10", false, {}},
      {"2024-02-00", false, {}},
      {"2024-02-32", false, {}},
      {"2024-02-2x", false, {}},
      {"2024-02-29 ", false, {}},
      {"2024-02-29x13:45", false, {}},
      {"2024-02-29 13:4", false, {}},
      {"2024-02-29 13:45:", false, {}},
      {"2024-02-29 13:45:0", false, {}},
      {"2024-02-29 13:45:07.", false, {}},
      {"2024-02-29 13:45:07.5Z", false, {}},
      {"2024-02-29 13:45:07+01", false, {}},
      {"2024-02-29 24:00:00", false, {}},
      {"2024-02-29 23:60:00", false, {}},
      {"2024-02-29 23:59:62", false, {}},
      {"8:05", false, {}},
      {"08-05", false, {}},
      {"08:5x", false, {}},
      {"08:05 ", false, {}},
      {" 2024-02-29", false, {}},
      {"\xd9\xa3" "24-02-29", false, {}},  // a digit of another script
  };
  for (const Case& c : cases) {
    DateTimeParts parsed;
    ASSERT_EQ(ParseDateTime(c.text, &parsed), c.read) << c.text;
    // A refused text may leave fields already written, such as hour 24 from "24:00:00", so they
    // are not compared.
    if (!c.read) continue;
    const DateTimeParts& want = c.parts;
    EXPECT_EQ(std::tie(parsed.year, parsed.month, parsed.day, parsed.hour, parsed.minute, parsed.second,
                       parsed.microsecond, parsed.hasDate, parsed.hasTime),
              std::tie(want.year, want.month, want.day, want.hour, want.minute, want.second, want.microsecond,
                       want.hasDate, want.hasTime))
        << c.text;
  }
}

TEST(TrimDateTimeFraction, DropsTrailingZerosOnly) {
  // With "07.100+02" the digits end at the "+", so only the two zeros before it go and the offset
  // moves up. In "13:45:07.000" the dot stands at index 8, the earliest place that is accepted.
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
    // Trimming edits in place, so each row needs its own string.
    std::string text = in;
    TrimDateTimeFraction(&text);
    EXPECT_EQ(text, out);
  }
}

}  // namespace
}  // namespace qv::sql
