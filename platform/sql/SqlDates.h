// Date and time texts as every driver hands them out ("yyyy-mm-dd",
// "yyyy-mm-dd hh:mm:ss[.f]", "hh:mm:ss[.f]"; a fraction only when it is not
// zero, without trailing zeros) and the parsing of date-time parameters.
// Free functions; safe across threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::sql {

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  uint32_t microsecond = 0;
  bool hasDate = true;
  bool hasTime = true;
};

// The text of `parts`: date, date and time, or time only.
std::string FormatDateTime(const DateTimeParts& parts);

// Drops the zeros that end the fraction of a date-time or time text in place
// (and the "." when nothing is left); any other text stays as it is.
void TrimDateTimeFraction(std::string* text);

// Parses "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.f]]" (a "T" may stand for the
// blank) or "hh:mm[:ss[.f]]". False when `text` is none of these.
bool ParseDateTime(std::string_view text, DateTimeParts* parts);

}  // namespace qv::sql
