// Date-times as a count of days since 30/12/1899 with the time of day as the
// fraction (the form the stored definitions and expressions reckon in), with
// the format-settings record of a call and pattern formatting
// ("dd/mm/yyyy hh:nn:ss"). Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

using TDateTime = double;

// The date and time formats of a call.
struct TFormatSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
};

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// The current local date and time.
TDateTime Now();
// True when the parts make a real calendar date and time of day.
bool IsValidDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                     int millisecond = 0);
// The date-time of the parts; raises QvException when they are not valid.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int millisecond = 0);
TDateTimeParts DecodeDateTime(TDateTime value);

// Formats `value` by `pattern`: "yyyy" "yy" year, "mm"/"m" month (minutes right
// after an hour part), "dd"/"d" day, "ddd" short day name, "mmm" short month
// name, "hh"/"h" hour, "nn"/"n" minute, "ss"/"s" second, "zzz" milliseconds,
// "/" the date separator and ":" the time separator of `settings`; text in
// double quotes is copied; any other character is copied.
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings = TFormatSettings());
// Reads a date in the order of `settings`' ShortDateFormat (day, month and
// year in any order, any non-digit as separator; a two-digit year is in
// 2000..2099), optionally followed by a time "hh:nn[:ss]". Answers false and
// leaves *value alone when the text is not a real date.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TDateTime* value);

}  // namespace qv
