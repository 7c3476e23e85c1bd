// Date-times as a count of days since 30/12/1899 with the time of day as the
// fraction (the form the stored definitions and expressions reckon in), with
// the format-settings record of a call and pattern formatting
// ("dd/mm/yyyy hh:nn:ss"). Free functions; safe across threads.
#pragma once

#include <ctime>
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
// The local time's fields of second `t`, as localtime_r gives them; the
// reference is the calling thread's and holds until its next call.
const std::tm& LocalTimeOf(std::time_t t);
// True when the parts make a real calendar date and time of day.
bool IsValidDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                     int millisecond = 0);
// The date-time of the parts; raises QvException when they are not valid.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int millisecond = 0);
TDateTimeParts DecodeDateTime(TDateTime value);

// Formats `value` by `pattern`: d dd (day), ddd dddd (short and long day
// name), ddddd (short date); m mm (month, or minutes right after an hour
// part), mmm mmmm (short and long month name); yy yyyy; h hh; n nn; s ss;
// z zzz; am/pm, a/p and ampm (12-hour clock); c (the short date and, unless
// midnight, the long time); "/" and ":" the separators of `settings`; text in
// quotes is copied; any other character is copied.
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings = TFormatSettings());
// The date part written with the short date format of `fs`.
std::string DateToText(TDateTime value, const TFormatSettings& fs);
// The date, and the long time unless the value is exactly midnight.
std::string DateTimeToText(TDateTime value, const TFormatSettings& fs);
// The time of day written with the long time format of `fs`.
std::string TimeToText(TDateTime value, const TFormatSettings& fs);

// Two readings of date texts over one scanner.
// The process's reading (stored values, bound parameters): day, month and
// year in the order of `settings`' ShortDateFormat, any non-letter separators,
// a two-digit year in 2000..2099, optionally a time "hh:nn[:ss]". Answers
// false and leaves *value alone when the text is not a real date.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TDateTime* value);
// The expression language's reading: parts parted by the date separator of
// `fs`, day and month alone meaning this year, a two-digit year within 50
// years of now. TryTextToDateTime also takes a following time
// "h:n[:s[.zzz]]" with am/pm, or a time alone.
bool TryTextToDate(std::string_view text, const TFormatSettings& fs, TDateTime& value);
bool TryTextToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& value);
// As the Try forms; raise "'<text>' is not a valid date" / "... date and time".
TDateTime TextToDate(std::string_view text, const TFormatSettings& fs);
TDateTime TextToDateTime(std::string_view text, const TFormatSettings& fs);

}  // namespace qv
