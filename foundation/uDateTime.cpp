#include "foundation/uDateTime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "foundation/uQvException.h"

namespace qv {

namespace {

constexpr int kDaysFrom1970To1899 = -25569;  // 30/12/1899 counted from 01/01/1970
constexpr double kMsPerDay = 86400000.0;

// Days since 01/01/1970 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (m <= 2);
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Num(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Length of the run of `c` (any case) at pattern[i].
size_t RunLength(std::string_view pattern, size_t i, char c) {
  size_t n = 0;
  while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
  return n;
}

}  // namespace

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, ms);
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second,
                     int millisecond) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
         minute < 60 && second >= 0 && second < 60 && millisecond >= 0 && millisecond < 1000;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  if (!IsValidDateTime(year, month, day, hour, minute, second, millisecond))
    throw QvException("Invalid argument to date encode");
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kDaysFrom1970To1899);
  double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  // The time of day counts forward from the date also before 30/12/1899.
  return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  double whole = std::trunc(value);
  long long ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= static_cast<long long>(kMsPerDay)) {  // rounding reached the next day
    ms -= static_cast<long long>(kMsPerDay);
    whole += value < 0 ? -1 : 1;
  }
  CivilFromDays(static_cast<long>(whole) + kDaysFrom1970To1899, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(ms % 1000);
  long long secs = ms / 1000;
  p.Second = static_cast<int>(secs % 60);
  p.Minute = static_cast<int>((secs / 60) % 60);
  p.Hour = static_cast<int>(secs / 3600);
  return p;
}

std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  bool afterHour = false;  // "m" right after an hour part means minutes
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '/') { out += settings.DateSeparator; ++i; continue; }
    if (c == ':') { out += settings.TimeSeparator; ++i; continue; }
    if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 'n' || lc == 's' || lc == 'z') {
      size_t n = RunLength(pattern, i, lc);
      switch (lc) {
        case 'y': out += n <= 2 ? Num(p.Year % 100, 2) : Num(p.Year, 4); break;
        case 'm':
          if (afterHour && n <= 2) out += Num(p.Minute, static_cast<int>(n));
          else if (n >= 3) out += kShortMonths[p.Month - 1];
          else out += Num(p.Month, static_cast<int>(n));
          break;
        case 'd':
          if (n >= 3) {
            long days = static_cast<long>(std::trunc(value)) + kDaysFrom1970To1899;
            out += kShortDays[((days % 7) + 11) % 7];  // 01/01/1970 was a Thursday
          } else {
            out += Num(p.Day, static_cast<int>(n));
          }
          break;
        case 'h': out += Num(p.Hour, n >= 2 ? 2 : 1); break;
        case 'n': out += Num(p.Minute, n >= 2 ? 2 : 1); break;
        case 's': out += Num(p.Second, n >= 2 ? 2 : 1); break;
        case 'z': out += n >= 3 ? Num(p.Millisecond, 3) : std::to_string(p.Millisecond); break;
      }
      afterHour = lc == 'h';
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TDateTime* value) {
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Up to six numbers (date, then hh nn ss) parted by runs of separators.
  int parts[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (count == 6 || !isDigit(text[i])) return false;
    int number = 0, digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) {
      if (digits == 4) return false;
      number = number * 10 + (text[i] - '0');
    }
    parts[count++] = number;
    const size_t separators = i;
    while (i < text.size() && !isDigit(text[i])) {
      if (std::isalpha(static_cast<unsigned char>(text[i]))) return false;
      ++i;
    }
    if (i == text.size() && separators != i) return false;  // a trailing separator
  }
  if (count < 3 || count == 4) return false;
  // Day, month and year take the places their letters have in the format.
  int day = -1, month = -1, year = -1;
  int place = 0;
  for (char c : settings.ShortDateFormat) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int* target = letter == 'd' ? &day : letter == 'm' ? &month : letter == 'y' ? &year : nullptr;
    if (target && *target < 0 && place < 3) *target = parts[place++];
  }
  if (day < 0 || month < 0 || year < 0) return false;
  if (year < 100) year += 2000;
  if (!IsValidDateTime(year, month, day, parts[3], parts[4], parts[5])) return false;
  *value = EncodeDateTime(year, month, day, parts[3], parts[4], parts[5]);
  return true;
}

}  // namespace qv
