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
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

}  // namespace qv
