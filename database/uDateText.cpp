#include "database/uDateText.h"

#include <cctype>

#include "foundation/uStrUtils.h"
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
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

bool ParseProcessDateTime(std::string_view text, const TFormatSettings& format, TDateTime* value) {
  text = TrimView(text);
  int parts[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (i < text.size() && count < 6) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    int v = 0, digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 5) {
      v = v * 10 + (text[i++] - '0');
      ++digits;
    }
    parts[count++] = v;
  }
  if (count < 3 || count == 4 || i < text.size()) return false;
  // The order of day, month and year follows the format's letters.
  const std::string order = LowerCase(format.ShortDateFormat);
  const size_t d = order.find('d'), m = order.find('m'), y = order.find('y');
  if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return false;
  int day = 0, month = 0, year = 0;
  int rank[3] = {0, 0, 0};  // position of d, m, y among the three
  rank[0] = (d > m) + (d > y);
  rank[1] = (m > d) + (m > y);
  rank[2] = (y > d) + (y > m);
  day = parts[rank[0]];
  month = parts[rank[1]];
  year = parts[rank[2]];
  if (year < 100) year += 2000;
  const int hour = parts[3], minute = parts[4], second = parts[5];
  if (!IsValidDateTime(year, month, day, hour, minute, second)) return false;
  *value = EncodeDateTime(year, month, day, hour, minute, second);
  return true;
}

}  // namespace qv
