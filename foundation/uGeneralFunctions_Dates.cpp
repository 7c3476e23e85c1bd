// Date, stamp and counter members of TGeneralFunctions.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// The engine's date pattern, without the time.
const char* EngineDatePattern(std::string_view lowerDbType) {
  if (lowerDbType == "ms sql" || lowerDbType == "access") return "mm/dd/yyyy";
  if (lowerDbType == "mysql" || lowerDbType == "mariadb" || lowerDbType == "postgre")
    return "yyyy-mm-dd";
  return "dd/mm/yyyy";
}

bool IsMidnight(TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  return p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.Millisecond == 0;
}

// The seconds stamp and the count of stamps taken in it, shared by the process
// so that concurrent calls never get the same stamp.
std::mutex stampMutex;
std::string stampSecond;
int stampCount = 0;
constexpr int kMaxStampsPerSecond = 9999;  // the counter has four digits

std::string NextStamp() {
  while (true) {
    std::string second = FormatDateTime("yyyymmddhhnnss", Now());
    {
      std::lock_guard<std::mutex> lock(stampMutex);
      // A clock set back keeps counting in the last second used.
      if (second > stampSecond) {
        stampSecond = second;
        stampCount = 0;
      }
      if (stampCount < kMaxStampsPerSecond) {
        ++stampCount;
        return stampSecond + TGeneralFunctions::LeftPad(std::to_string(stampCount), 4, '0');
      }
    }
    // Four digits are used up in this second: wait for the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::atomic<int> serialCounter{0};

}  // namespace

std::string TGeneralFunctions::ConvertToDBDateTime(std::string_view DbType, TDateTime DateTime) {
  return FormatDateTime(std::string(EngineDatePattern(LowerCase(Trim(DbType)))) + " hh:nn:ss", DateTime);
}

std::string TGeneralFunctions::ConvertToDBDateValue(std::string_view DbType, TDateTime DateTime) {
  if (!IsMidnight(DateTime)) return ConvertToDBDateTime(DbType, DateTime);
  return FormatDateTime(EngineDatePattern(LowerCase(Trim(DbType))), DateTime);
}

std::string TGeneralFunctions::ConvertDateTime(std::string_view DbType, TDateTime DateTime) {
  const std::string db = LowerCase(Trim(DbType));
  const std::string value = ConvertToDBDateTime(db, DateTime);
  if (db == "oracle") return "to_date('" + value + "','dd/mm/yyyy hh24:mi:ss')";
  if (db == "access") return "#" + value + "#";
  if (db == "postgre") return "timestamp '" + value + "'";
  return "'" + value + "'";
}

std::string TGeneralFunctions::ToShortDateFormat(std::string_view DbType,
                                                 std::string_view DateText) const {
  const std::string db = LowerCase(Trim(DbType));
  int parts[3] = {0, 0, 0};
  int n = 0;
  std::string_view text = TrimView(DateText);
  size_t i = 0;
  while (n < 3 && i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      if (text[i] == ' ') break;  // the time part is not read
      ++i;
      continue;
    }
    int v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    parts[n++] = v;
  }
  if (n < 3) return std::string(DateText);
  int y, m, d;
  if (db == "ms sql" || db == "access") {
    m = parts[0]; d = parts[1]; y = parts[2];
  } else if (db == "mysql" || db == "mariadb" || db == "postgre") {
    y = parts[0]; m = parts[1]; d = parts[2];
  } else {
    d = parts[0]; m = parts[1]; y = parts[2];
  }
  if (!IsValidDateTime(y, m, d)) return std::string(DateText);
  return FormatDateTime(ShortDateFormat.ShortDateFormat, EncodeDateTime(y, m, d), ShortDateFormat);
}

std::string TGeneralFunctions::GetDateTimeStampString() {
  return FormatDateTime("yyyymmddhhnnsszzz", Now());
}

std::string TGeneralFunctions::ConvertTimestampToDateTime(std::string_view stamp) const {
  auto part = [&](size_t from, size_t count) {
    return TextToInt(from < stamp.size() ? stamp.substr(from, count) : std::string_view());
  };
  const int y = part(0, 4), mo = part(4, 2), d = part(6, 2), h = part(8, 2), mi = part(10, 2),
            s = part(12, 2), ms = part(14, 3);
  char text[64];
  std::snprintf(text, sizeof text, "%4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", y, mo, d, h, mi, s);
  if (!IsValidDateTime(y, mo, d, h, mi, s, ms)) return text;
  try {
    return FormatDateTime(ShortDateFormat.ShortDateFormat + " " + ShortDateFormat.LongTimeFormat,
                          EncodeDateTime(y, mo, d, h, mi, s, ms), ShortDateFormat);
  } catch (...) {
    return text;  // a format the settings cannot write: the stamp's own digits
  }
}

std::string TGeneralFunctions::NowString() const {
  return NextStamp() + LeftPad(std::to_string(SesCount), 4, '0') +
         LeftPad(std::to_string(SiteNo), LenMaxSiteNo, '0');
}

std::string TGeneralFunctions::NowStringWithPriority(std::string_view priority) const {
  return NextStamp() + LeftPad(std::to_string(SesCount), 4, '0') + LeftPad(priority, 3, '0') +
         LeftPad(std::to_string(SiteNo), LenMaxSiteNo, '0');
}

std::string TGeneralFunctions::GetNumber() {
  // The serial number comes from the process so that concurrent calls with
  // the same connect number never name the same temporary file.
  GlobalSerialNo = ++serialCounter;
  return LeftPad(std::to_string(SesCount), 3, '0') + LeftPad(std::to_string(GlobalSerialNo), 5, '0');
}

double TGeneralFunctions::Gen_id(std::string_view /*TableName*/) {
  GlobalSerialNo = ++serialCounter;
  return GlobalSerialNo;
}

}  // namespace qv
