/*
 * Checks that date-times held as a count of days survive encoding, decoding, formatting and
 * reading. Most results are compared as formatted text, so a reading test also leans on
 * FormatDateTime and DecodeDateTime, which the first test checks directly. The two table tests for
 * reading share one convention: a null expected text means the reader must refuse the input.
 * Formats are passed in as TFormatSettings, while the local clock and zone enter only through Now
 * and LocalTimeOf.
 */
#include "foundation/uDateTime.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv {
namespace {

TEST(DateTime, EncodeDecodeAndFormat) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0);
  // Day 0 is 30/12/1899 and day 1 is 31/12/1899, so 01/01/1900 is day 2. The time is a fraction of
  // a day, so noon below adds 0.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
  EXPECT_THROW(EncodeDateTime(2023, 2, 29), QvException);
  EXPECT_NO_THROW(EncodeDateTime(2024, 2, 29));

  // A fraction of a day seldom holds a millisecond exactly. DecodeDateTime rounds to the nearest
  // one, where cutting off could turn 999 into 998.
  const TDateTime t = EncodeDateTime(2024, 12, 31, 23, 59, 58, 999);
  const TDateTimeParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 12);
  EXPECT_EQ(p.Day, 31);
  EXPECT_EQ(p.Hour, 23);
  EXPECT_EQ(p.Minute, 59);
  EXPECT_EQ(p.Second, 58);
  EXPECT_EQ(p.Millisecond, 999);

  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", t), "31/12/2024 23:59:58.999");
  // The first mm follows yyyy and is the month. The second follows hh and is the minutes, as the
  // ":" between them does not clear the remembered hour part.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss", t), "2024-12-31 23:59:58");
  // The quotes keep GMT literal. Bare, its M would be read as a month.
  EXPECT_EQ(FormatDateTime("ddd, dd mmm yyyy \"GMT\"", t), "Tue, 31 Dec 2024 GMT");
  EXPECT_EQ(FormatDateTime("yymmdd", t), "241231");
  TFormatSettings dots;
  dots.DateSeparator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", t, dots), "31.12.2024");
}

// The kept fields of one second are that second's only: each second asked
// for, again or after another, gets what localtime_r gives for it.
TEST(DateTime, LocalTimeOfEachSecondIsItsOwn) {
  // LocalTimeOf keeps one second per thread: the repeat at the start takes the kept fields, and
  // the later returns to 1700000000 must work them out again.
  const std::time_t seconds[] = {1700000000, 1700000000, 1700000001, 1700003600, 0, 1700000000, 1719792000};
  for (const std::time_t t : seconds) {
    std::tm expected{};
    localtime_r(&t, &expected);
    // A copy, because the reference points at fields that the thread's next call may overwrite.
    const std::tm got = LocalTimeOf(t);
    EXPECT_EQ(std::vector<long>({got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec,
                                 got.tm_isdst, got.tm_gmtoff}),
              std::vector<long>({expected.tm_year, expected.tm_mon, expected.tm_mday, expected.tm_hour,
                                 expected.tm_min, expected.tm_sec, expected.tm_isdst, expected.tm_gmtoff}))
        << t;
  }
}

TEST(DateTime, TryStrToDateTimeReadsTheProcessFormat) {
  TFormatSettings dmy;
  TFormatSettings mdy;
  mdy.ShortDateFormat = "mm/dd/yyyy";
  TFormatSettings ymd;
  ymd.ShortDateFormat = "yyyy-mm-dd";
  // DateOrder ignores case and counts only the first d, m and y, so "YYYY.Mm.dD" gives year,
  // month, day.
  TFormatSettings mdyUpper;
  mdyUpper.ShortDateFormat = "MM/DD/YYYY";
  TFormatSettings ymdUpper;
  ymdUpper.ShortDateFormat = "YYYY.Mm.dD";
  // Three, five or six numbers are accepted: "29/02/2024 13" has four and is refused. "20245"
  // exceeds the four-digit limit, and in "1.3.24" the year 24 is below 100 and becomes 2024. Seven
  // numbers fail the count check, while an eighth already stops the scanner.
  const struct { const char* text; const TFormatSettings* format; const char* read; } cases[] = {
      {"29/02/2024", &dmy, "2024-02-29 00:00:00"},
      {" 29/02/2024 13:45:07 ", &dmy, "2024-02-29 13:45:07"},
      {"29/02/2024 13:45", &dmy, "2024-02-29 13:45:00"},
      {"1.3.24", &dmy, "2024-03-01 00:00:00"},
      {"02/29/2024", &mdy, "2024-02-29 00:00:00"},
      {"2024-02-29", &ymd, "2024-02-29 00:00:00"},
      {"31/02/2024", &dmy, nullptr},
      {"29/02/2023", &dmy, nullptr},
      {"29/02/2024 24:00", &dmy, nullptr},
      {"29/02/2024 13", &dmy, nullptr},
      {"29/02", &dmy, nullptr},
      {"29/02/2024/", &dmy, nullptr},
      {"x29/02/2024", &dmy, nullptr},
      {"29 Feb 2024", &dmy, nullptr},
      {"29/02/20245", &dmy, nullptr},
      {"29/02/2024 13:45:07:10", &dmy, nullptr},
      {"29/02/2024 13:45:07 1 2 3", &dmy, nullptr},
      {"not a date", &dmy, nullptr},
      {"", &dmy, nullptr},
      // Blanks are the C library's spaces; a separator is any non-letter,
      // also a byte of a UTF-8 character; letters refuse in either case.
      {"\t29/02/2024\r\n", &dmy, "2024-02-29 00:00:00"},
      {"\v\f29/02/2024 13:45\f", &dmy, "2024-02-29 13:45:00"},
      {"29@02`2024[1{2", &dmy, "2024-02-29 01:02:00"},
      {"29\xC2\xB7" "02\xC2\xB7" "2024", &dmy, "2024-02-29 00:00:00"},
      {"29/02/2024 1:45 PM", &dmy, nullptr},
      {"29/02/2024 Z", &dmy, nullptr},
      {"29/02/2024z", &dmy, nullptr},
      {"02/29/2024", &mdyUpper, "2024-02-29 00:00:00"},
      {"2024.02.29", &ymdUpper, "2024-02-29 00:00:00"}};
  for (const auto& c : cases) {
    // The -1 is a marker: a refused text must leave it untouched.
    TDateTime value = -1;
    const bool ok = TryStrToDateTime(c.text, *c.format, &value);
    EXPECT_EQ(ok, c.read != nullptr) << c.text;
    if (ok) { EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", value), c.read) << c.text; }
    else EXPECT_EQ(value, -1) << c.text;
  }
}

TEST(DateTime, LanguageReadingAndFullPatterns) {
  TFormatSettings dmy;
  const int thisYear = DecodeDateTime(Now()).Year;
  // With am/pm the hour must be 1 to 12 and is taken modulo 12, plus 12 for pm: 12:00 am gives 0,
  // 2:05 pm gives 14, and 13:00 pm is refused. A time alone falls on day 0, hence 1899-12-30.
  const struct { const char* text; bool dateOnly; const char* read; } cases[] = {
      {"15/08/2024", true, "2024-08-15 00:00:00"},
      {" 15 / 08 / 2024 ", true, "2024-08-15 00:00:00"},
      {"15/08/2024 10:30", false, "2024-08-15 10:30:00"},
      {"15/08/2024 10:30:05.250", false, "2024-08-15 10:30:05"},
      {"15/08/2024 2:05 pm", false, "2024-08-15 14:05:00"},
      {"12:00 am", false, "1899-12-30 00:00:00"},
      {"15/08/2024 10:30", true, nullptr},
      {"15-08-2024", true, nullptr},
      {"15/08/2024/", true, nullptr},
      {"31/02/2024", true, nullptr},
      {"15/08/2024 25:00", false, nullptr},
      {"15/08/2024 10:30:05.250.1", false, nullptr},
      {"15/08/2024 10:30:05.250 7 8 9", false, nullptr},
      {"13:00 pm", false, nullptr},
      {"abc", false, nullptr},
      {"", true, nullptr}};
  for (const auto& c : cases) {
    TDateTime value = -1;
    const bool ok = c.dateOnly ? TryTextToDate(c.text, dmy, value) : TryTextToDateTime(c.text, dmy, value);
    EXPECT_EQ(ok, c.read != nullptr) << c.text;
    if (ok) { EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", value), c.read) << c.text; }
  }
  TDateTime value = 0;
  ASSERT_TRUE(TryTextToDate("15/08", dmy, value));
  EXPECT_EQ(DecodeDateTime(value).Year, thisYear);
  EXPECT_THROW(TextToDate("x", dmy), QvException);

  const TDateTime t = EncodeDateTime(2024, 8, 15, 14, 5, 9);
  EXPECT_EQ(FormatDateTime("dddd d mmmm yyyy", t), "Thursday 15 August 2024");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", t), "2:05 pm");
  // The A/P mark is matched before its "/" could be written as a date separator, and its first
  // letter sets the case.
  EXPECT_EQ(FormatDateTime("hh:mm A/P", t), "02:05 P");
  EXPECT_EQ(FormatDateTime("c", t), "15/08/2024 14:05:09");
  // At exactly midnight "c" leaves the time out.
  EXPECT_EQ(FormatDateTime("c", EncodeDateTime(2024, 8, 15)), "15/08/2024");
  EXPECT_EQ(FormatDateTime("ddddd", t), "15/08/2024");

  // Each part's width and the 12-hour marks in any case.
  const TDateTime early = EncodeDateTime(5, 3, 7, 4, 6, 8, 9);
  // One or two z set no width, so 120 is written in full. Midnight shows as 12 on the 12-hour
  // clock, and ampm gives capitals whatever its own case.
  const struct { const char* pattern; TDateTime value; const char* written; } patterns[] = {
      {"d/m/yy h:n:s z", early, "7/3/05 4:6:8 9"},
      {"dd/mm/yyyy hh:nn:ss zzz", early, "07/03/0005 04:06:08 009"},
      {"yyyy-mm-dd hh:nn:ss.zzz", EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), "9999-12-31 23:59:59.999"},
      {"h AM/PM", t, "2 PM"},
      {"hh AmPm", t, "02 PM"},
      {"hh:nn A/p", EncodeDateTime(2024, 8, 15, 0, 5), "12:05 A"},
      {"HH:NN", t, "14:05"},
      {"z zz zzz", EncodeDateTime(2024, 8, 15, 0, 0, 0, 120), "120 120 120"},
  };
  for (const auto& c : patterns) EXPECT_EQ(FormatDateTime(c.pattern, c.value), c.written) << c.pattern;
}

}  // namespace
}  // namespace qv
