#include "foundation/uDateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

namespace {

constexpr int kDaysFrom1970To1899 = -25569;  // 30/12/1899 counted from 01/01/1970
constexpr double kMsPerDay = 86400000.0;

// Days since 01/01/1970 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  return static_cast<long>(sys_days{date}.time_since_epoch().count());
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{z}}};
  y = static_cast<int>(date.year());
  m = static_cast<int>(static_cast<unsigned>(date.month()));
  d = static_cast<int>(static_cast<unsigned>(date.day()));
}

int DaysInMonth(int y, int m) {
  using namespace std::chrono;
  const year_month_day_last last{year{y} / month{static_cast<unsigned>(m)} / std::chrono::last};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Appends value with at least `width` characters, zeros leading.
void AppendNum(std::string& out, int value, int width) {
  if (value < 0) {
    // Only a year far out of range is negative: written as it always was.
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    out += s;
    return;
  }
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  if (n < width) out.append(static_cast<size_t>(width - n), '0');
  while (n > 0) out += digits[--n];
}

// The C library's classes in the "C" locale the server runs in, without its
// table look-up per character (every date of a save is read and written).
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsAlphaChar(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsSpaceChar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Length of the run of `c` (any case) at pattern[i].
size_t RunLength(std::string_view pattern, size_t i, char c) {
  size_t n = 0;
  while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
  return n;
}

}  // namespace

const std::tm& LocalTimeOf(std::time_t t) {
  // localtime_r takes the zone's lock and works its rules out again, and a
  // call asks for the time many times within one second.
  thread_local bool kept = false;
  thread_local std::time_t keptSecond = 0;
  thread_local std::tm keptFields{};
  if (!kept || t != keptSecond) {
    localtime_r(&t, &keptFields);
    keptSecond = t;
    kept = true;
  }
  return keptFields;
}

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  const std::tm& local = LocalTimeOf(system_clock::to_time_t(now));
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

namespace {

// EncodeDateTime of parts already found valid.
TDateTime EncodeValid(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0) {
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kDaysFrom1970To1899);
  double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  // The time of day counts forward from the date also before 30/12/1899.
  return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  if (!IsValidDateTime(year, month, day, hour, minute, second, millisecond))
    throw QvException("Invalid argument to date encode");
  return EncodeValid(year, month, day, hour, minute, second, millisecond);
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
  // Each 12-hour mark begins with an "a": most patterns hold none.
  const bool anyA = pattern.find('a') != std::string_view::npos || pattern.find('A') != std::string_view::npos;
  const bool twelveHour = anyA && (ContainsText(pattern, "am/pm") || ContainsText(pattern, "a/p") ||
                                   ContainsText(pattern, "ampm"));
  const long days = static_cast<long>(std::floor(value)) + kDaysFrom1970To1899;
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 01/01/1970 was a Thursday
  std::string out;
  char lastToken = 0;  // "m" right after an hour part means minutes
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '/') { out += settings.DateSeparator; ++i; continue; }
    if (c == ':') { out += settings.TimeSeparator; ++i; continue; }
    if (lc == 'a') {
      const std::string_view rest = pattern.substr(i);
      const bool upper = c == 'A';
      if (rest.size() >= 5 && SameText(rest.substr(0, 5), "am/pm")) {
        out += p.Hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
        i += 5;
      } else if (rest.size() >= 3 && SameText(rest.substr(0, 3), "a/p")) {
        out += p.Hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
        i += 3;
      } else if (rest.size() >= 4 && SameText(rest.substr(0, 4), "ampm")) {
        out += p.Hour < 12 ? "AM" : "PM";
        i += 4;
      } else {
        out += c;
        ++i;
      }
      lastToken = 'a';
      continue;
    }
    if (lc < 'a' || lc > 'z') { out += c; ++i; continue; }
    size_t n = RunLength(pattern, i, lc);
    switch (lc) {
      case 'c':
        out += DateTimeToText(value, settings);
        n = 1;
        break;
      case 'y':
        if (n <= 2) AppendNum(out, p.Year % 100, 2);
        else AppendNum(out, p.Year, 4);
        break;
      case 'm':
        if (lastToken == 'h' && n <= 2) AppendNum(out, p.Minute, static_cast<int>(n));
        else if (n <= 2) AppendNum(out, p.Month, static_cast<int>(n));
        else out += n == 3 ? kShortMonths[p.Month - 1] : kLongMonths[p.Month - 1];
        break;
      case 'd':
        if (n <= 2) AppendNum(out, p.Day, static_cast<int>(n));
        else if (n == 3) out += kShortDays[weekday];
        else if (n == 4) out += kLongDays[weekday];
        else out += DateToText(value, settings);
        break;
      case 'h': {
        const int hour = twelveHour ? (p.Hour % 12 == 0 ? 12 : p.Hour % 12) : p.Hour;
        AppendNum(out, hour, n >= 2 ? 2 : 1);
        break;
      }
      case 'n': AppendNum(out, p.Minute, n >= 2 ? 2 : 1); break;
      case 's': AppendNum(out, p.Second, n >= 2 ? 2 : 1); break;
      case 'z': AppendNum(out, p.Millisecond, n >= 3 ? 3 : 1); break;
      default: out.append(pattern.substr(i, n)); break;
    }
    lastToken = lc;
    i += n;
  }
  return out;
}

std::string DateToText(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string DateTimeToText(TDateTime value, const TFormatSettings& fs) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string text = DateToText(value, fs);
  if (p.Hour || p.Minute || p.Second || p.Millisecond) text += " " + TimeToText(value, fs);
  return text;
}

std::string TimeToText(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, value, fs);
}
namespace {

// One reading of a date-time text: the numbers it holds, each with the
// separator before it, and a trailing am/pm mark. Both date readers below
// interpret the same scan; only their rules differ.
struct TDateScan {
  struct Number {
    int value = 0;
    size_t digits = 0;
    std::string_view before;  // separator text before the number ("" for the first)
  };
  // At most seven: a date of three and a time of four. A text holding more
  // is no date-time to either reader, so it is refused as it is read, and
  // the numbers of a text read on every save need no allocation.
  struct Numbers {
    Number items[7];
    size_t count = 0;
    bool full() const { return count == std::size(items); }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const Number& operator[](size_t i) const { return items[i]; }
  } numbers;
  int meridiem = -1;  // -1 none, 0 am, 12 pm
  bool trailingSeparator = false;
};

bool IsBlankText(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsSpaceChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpaceChar(s.back())) s.remove_suffix(1);
  return s;
}

// False for letters (other than a trailing am/pm mark when `meridiem`) or
// numbers of more than `maxDigits` digits.
bool ScanDateText(std::string_view text, bool meridiem, size_t maxDigits, TDateScan& scan) {
  std::string_view t = TrimBlanks(text);
  if (meridiem) {
    for (std::string_view suffix : {"am", "pm", "a", "p"}) {
      if (t.size() > suffix.size() && SameText(t.substr(t.size() - suffix.size()), suffix)) {
        scan.meridiem = suffix[0] == 'p' ? 12 : 0;
        t = TrimBlanks(t.substr(0, t.size() - suffix.size()));
        break;
      }
    }
  }
  size_t i = 0;
  std::string_view before;
  while (i < t.size()) {
    if (!IsDigitChar(t[i])) return false;
    TDateScan::Number n;
    n.before = before;
    for (; i < t.size() && IsDigitChar(t[i]); ++i, ++n.digits) {
      if (n.digits == maxDigits) return false;
      n.value = n.value * 10 + (t[i] - '0');
    }
    if (scan.numbers.full()) return false;
    scan.numbers.items[scan.numbers.count++] = n;
    const size_t from = i;
    while (i < t.size() && !IsDigitChar(t[i])) {
      if (IsAlphaChar(t[i])) return false;
      ++i;
    }
    before = t.substr(from, i - from);
    if (i == t.size() && from != i) scan.trailingSeparator = true;
  }
  return true;
}

// The positions of day, month and year among three numbers, in the order
// of the short date format (day, month, year when it names them not all).
void DateOrder(const std::string& format, int& di, int& mi, int& yi) {
  di = mi = yi = -1;
  int next = 0;
  for (char c : format) {
    const char letter = LowerChar(c);
    if (letter == 'd' && di < 0) di = next++;
    else if (letter == 'm' && mi < 0) mi = next++;
    else if (letter == 'y' && yi < 0) yi = next++;
  }
  if (di < 0 || mi < 0 || yi < 0) di = 0, mi = 1, yi = 2;
}

int ThisYear() { return DecodeDateTime(Now()).Year; }

// A two-digit year of the language lies within 50 years of this year.
int WindowYear(int year) {
  const int base = ThisYear() - 50;
  year += base / 100 * 100;
  if (year < base) year += 100;
  return year;
}

// The language's reading: date parts parted by the date separator (blanks
// around it allowed), day and month alone meaning this year, then after a
// blank a time "h:n[:s[.z]]" with am/pm; or a time alone.
bool ReadLanguageDateTime(std::string_view text, const TFormatSettings& fs, bool dateOnly,
                          TDateTime& value) {
  TDateScan scan;
  if (!ScanDateText(text, !dateOnly, 9, scan) || scan.trailingSeparator || scan.numbers.empty())
    return false;
  const auto& n = scan.numbers;
  auto isDateSep = [&](std::string_view s) {
    s = TrimBlanks(s);
    return s.size() == 1 && s[0] == fs.DateSeparator;
  };
  size_t dateCount = 1;
  while (dateCount < n.size() && dateCount < 3 && isDateSep(n[dateCount].before)) ++dateCount;
  TDateTime date = 0;
  size_t k = 0;
  if (dateCount >= 2) {
    int di, mi, yi;
    DateOrder(fs.ShortDateFormat, di, mi, yi);
    int day, month, year;
    if (dateCount == 2) {
      // Day and month in their order; the year is this year.
      const size_t first = di < mi ? 0 : 1;
      day = n[first].value;
      month = n[1 - first].value;
      year = ThisYear();
    } else {
      day = n[static_cast<size_t>(di)].value;
      month = n[static_cast<size_t>(mi)].value;
      year = n[static_cast<size_t>(yi)].value;
      if (n[static_cast<size_t>(yi)].digits <= 2) year = WindowYear(year);
    }
    if (!IsValidDateTime(year, month, day)) return false;
    date = EncodeValid(year, month, day);
    k = dateCount;
    if (k == n.size()) {
      if (scan.meridiem >= 0) return false;
      value = date;
      return true;
    }
    if (dateOnly || !IsBlankText(n[k].before)) return false;
  } else if (dateOnly) {
    return false;
  }
  // The time: hours, minutes, seconds parted by the time separator, then "." and milliseconds.
  int parts[4] = {0, 0, 0, 0};
  int count = 0;
  for (; k < n.size(); ++k, ++count) {
    if (count == 4) return false;
    if (count > 0) {
      const std::string_view sep = n[k].before;
      const char want = count == 3 ? '.' : fs.TimeSeparator;
      if (sep.size() != 1 || sep[0] != want) return false;
    }
    parts[count] = n[k].value;
  }
  if (count < 2 && scan.meridiem < 0) return false;
  int hour = parts[0];
  if (scan.meridiem >= 0) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + scan.meridiem;
  }
  if (hour > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) return false;
  value = date + (hour * 3600000.0 + parts[1] * 60000.0 + parts[2] * 1000.0 + parts[3]) / kMsPerDay;
  return true;
}

}  // namespace

bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, TDateTime* value) {
  TDateScan scan;
  if (!ScanDateText(text, false, 4, scan) || scan.trailingSeparator) return false;
  const auto& n = scan.numbers;
  if (n.size() < 3 || n.size() == 4 || n.size() > 6) return false;
  int di, mi, yi;
  DateOrder(settings.ShortDateFormat, di, mi, yi);
  const int day = n[static_cast<size_t>(di)].value, month = n[static_cast<size_t>(mi)].value;
  int year = n[static_cast<size_t>(yi)].value;
  if (year < 100) year += 2000;
  const int hour = n.size() > 3 ? n[3].value : 0, minute = n.size() > 4 ? n[4].value : 0,
            second = n.size() > 5 ? n[5].value : 0;
  if (!IsValidDateTime(year, month, day, hour, minute, second)) return false;
  *value = EncodeValid(year, month, day, hour, minute, second);
  return true;
}

bool TryTextToDate(std::string_view text, const TFormatSettings& fs, TDateTime& value) {
  return ReadLanguageDateTime(text, fs, true, value);
}

bool TryTextToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& value) {
  return ReadLanguageDateTime(text, fs, false, value);
}

TDateTime TextToDate(std::string_view text, const TFormatSettings& fs) {
  TDateTime value = 0;
  if (!TryTextToDate(text, fs, value))
    throw QvException("'" + std::string(text) + "' is not a valid date");
  return value;
}

TDateTime TextToDateTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime value = 0;
  if (!TryTextToDateTime(text, fs, value))
    throw QvException("'" + std::string(text) + "' is not a valid date and time");
  return value;
}

}  // namespace qv
