#include "database/uDateText.h"

#include "base/uStrUtils.h"
#include "platform/sql/SqlDates.h"

namespace qv {

bool ParseDriverDateTime(std::string_view text, TDateTime* value) {
  text = TrimView(text);
  // PostgreSQL's zoned types end with "+01" or "-05:30": the offset is not kept.
  if (text.size() > 19 && text[4] == '-') {
    size_t sign = text.find_first_of("+-", 19);
    if (sign != std::string_view::npos) text = text.substr(0, sign);
  }
  qv::sql::DateTimeParts p;
  if (!qv::sql::ParseDateTime(text, &p)) return false;
  if (!p.hasDate) { p.year = 1899; p.month = 12; p.day = 30; }
  const int ms = static_cast<int>(p.microsecond / 1000);
  if (!IsValidDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, ms)) return false;
  *value = EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, ms);
  return true;
}

std::string DriverDateTimeText(TDateTime value) {
  // Written from its parts: every log row of a call takes one or more, and
  // the pattern's reading cost several times the writing. A year outside
  // four digits takes the pattern's way.
  const TDateTimeParts p = DecodeDateTime(value);
  if (p.Year < 0 || p.Year > 9999) return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
  char text[19];
  auto two = [&text](size_t at, int n) {
    text[at] = static_cast<char>('0' + n / 10);
    text[at + 1] = static_cast<char>('0' + n % 10);
  };
  two(0, p.Year / 100);
  two(2, p.Year % 100);
  text[4] = '-';
  two(5, p.Month);
  text[7] = '-';
  two(8, p.Day);
  text[10] = ' ';
  two(11, p.Hour);
  text[13] = ':';
  two(14, p.Minute);
  text[16] = ':';
  two(17, p.Second);
  return std::string(text, sizeof text);
}

}  // namespace qv
