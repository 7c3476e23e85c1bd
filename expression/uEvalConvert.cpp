#include "expression/uEvalConvert.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/uQvException.h"
#include "foundation/uStrUtils.h"

namespace qv {

namespace {

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

std::string WithSeparator(std::string text, std::string_view sep) {
  if (sep == ".") return text;
  size_t p = text.find('.');
  if (p != std::string::npos) text.replace(p, 1, sep);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only, at least one.
bool ReadDigits(std::string_view t, int& value) {
  if (t.empty() || t.size() > 9) return false;
  value = 0;
  for (char c : t) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

int CurrentYear() { return DecodeDateTime(Now()).Year; }

// A two-digit year lies within 50 years of this year.
int WindowYear(int year, size_t digits) {
  if (digits > 2) return year;
  const int base = CurrentYear() - 50;
  year += base / 100 * 100;
  if (year < base) year += 100;
  return year;
}

bool TryTextToTime(std::string_view text, const TFormatSettings& fs, double& fraction) {
  std::string_view t = TrimView(text);
  int add12 = -1;  // -1: 24-hour clock; 0: am; 12: pm
  auto endsWithText = [&](std::string_view suffix) {
    return t.size() >= suffix.size() && SameText(t.substr(t.size() - suffix.size()), suffix);
  };
  for (std::string_view suffix : {"am", "pm", "a", "p"}) {
    if (endsWithText(suffix)) {
      add12 = (suffix[0] == 'p') ? 12 : 0;
      t = TrimView(t.substr(0, t.size() - suffix.size()));
      break;
    }
  }
  int parts[4] = {0, 0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i <= t.size() && n < 4) {
    char stop = n < 2 ? fs.TimeSeparator : (n == 2 ? '.' : '\0');
    size_t end = t.find(stop, i);
    if (n == 3 || end == std::string_view::npos) end = t.size();
    if (!ReadDigits(t.substr(i, end - i), parts[n])) return false;
    ++n;
    if (end == t.size()) break;
    i = end + 1;
    if (n == 2 && t[end] != fs.TimeSeparator) return false;
  }
  if (n < 2 && add12 < 0) return false;
  int hour = parts[0];
  if (add12 >= 0) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + add12;
  }
  if (hour > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) return false;
  fraction = (hour * 3600000.0 + parts[1] * 60000.0 + parts[2] * 1000.0 + parts[3]) / 86400000.0;
  return true;
}

// The positions of day, month and year in the short date format.
void DateOrder(const std::string& format, int& di, int& mi, int& yi) {
  di = mi = yi = -1;
  int next = 0;
  for (char c : format) {
    char l = static_cast<char>(c | 0x20);
    if (l == 'd' && di < 0) di = next++;
    else if (l == 'm' && mi < 0) mi = next++;
    else if (l == 'y' && yi < 0) yi = next++;
  }
  if (di < 0 || mi < 0 || yi < 0) di = 0, mi = 1, yi = 2;
}

std::string Num(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

std::string FloatToText(double value, std::string_view decimalSeparator) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
    return std::string(buf, r.ptr);
  }
  char buf[40];
  auto written = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 15);
  *written.ptr = '\0';
  char* e = std::strchr(buf, 'e');
  if (!e) return WithSeparator(buf, decimalSeparator);
  int exponent = std::atoi(e + 1);
  std::string mantissa(buf, e);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  if (exponent < 0 && exponent >= -5) {
    // 0.00001 up to 0.0001 still reads in fixed form.
    std::string digits;
    for (char c : mantissa)
      if (IsDigit(c)) digits += c;
    return (negative ? "-0" : "0") + std::string(decimalSeparator) +
           std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return (negative ? "-" : "") + WithSeparator(mantissa, decimalSeparator) + "E" +
         (exponent < 0 ? "-" : "") + std::to_string(std::abs(exponent));
}

std::string FloatToFixedText(double value, std::string_view decimalSeparator) {
  if (value == 0 || !std::isfinite(value)) return FloatToText(value, decimalSeparator);
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.14e", value);
  const double rounded = std::strtod(sci, nullptr);
  const int exponent = std::atoi(std::strchr(sci, 'e') + 1);
  int decimals = 14 - exponent;
  if (decimals < 0) decimals = 0;
  if (decimals > 22) decimals = 22;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  std::string text = buf;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return WithSeparator(text, decimalSeparator);
}

bool TryTextToFloat(std::string_view text, double& value, std::string_view decimalSeparator) {
  std::string_view t = TrimView(text);
  if (t.empty()) return false;
  if (decimalSeparator == ".") {
    // The common case reads in place.
    for (char c : t)
      if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    const char* end = t.data() + t.size();
    if (begin == end || *begin == '+' || (*begin == '-' && begin + 1 < end && begin[1] == '+')) return false;
    auto r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end;
  }
  std::string buf;
  buf.reserve(t.size());
  if (decimalSeparator != "." && t.find('.') != std::string_view::npos) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!decimalSeparator.empty() && t.substr(i, decimalSeparator.size()) == decimalSeparator) {
      buf += '.';
      i += decimalSeparator.size() - 1;
      continue;
    }
    char c = t[i];
    if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
    buf += c;
  }
  const char* begin = buf.data();
  if (*begin == '+') ++begin;
  if (*begin == '+' || (*begin == '-' && begin[1] == '+')) return false;
  auto r = std::from_chars(begin, buf.data() + buf.size(), value);
  return r.ec == std::errc() && r.ptr == buf.data() + buf.size();
}

double TextToFloat(std::string_view text, std::string_view decimalSeparator) {
  double value = 0;
  if (!TryTextToFloat(text, value, decimalSeparator))
    throw QvException("'" + std::string(text) + "' is not a valid floating point value");
  return value;
}

bool TryTextToInt(std::string_view text, int& value) {
  std::string_view t = TrimView(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+') return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

int TextToInt(std::string_view text) {
  int value = 0;
  if (!TryTextToInt(text, value))
    throw QvException("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

bool TryTextToDate(std::string_view text, const TFormatSettings& fs, TDateTime& value) {
  std::string_view t = TrimView(text);
  std::string_view parts[3];
  int n = 0;
  size_t i = 0;
  while (n < 3) {
    size_t end = t.find(fs.DateSeparator, i);
    if (end == std::string_view::npos) end = t.size();
    parts[n++] = TrimView(t.substr(i, end - i));
    if (end == t.size()) break;
    i = end + 1;
    if (n == 3) return false;
  }
  if (n < 2) return false;
  int di, mi, yi;
  DateOrder(fs.ShortDateFormat, di, mi, yi);
  int numbers[3] = {0, 0, 0};
  size_t yearDigits = 4;
  if (n == 2) {
    // Day and month in their order; the year is this year.
    int first = di < mi ? 0 : 1;
    if (!ReadDigits(parts[0], numbers[first]) || !ReadDigits(parts[1], numbers[1 - first]))
      return false;
    int d = numbers[0], m = numbers[1];
    if (!IsValidDateTime(CurrentYear(), m, d)) return false;
    value = EncodeDateTime(CurrentYear(), m, d);
    return true;
  }
  for (int k = 0; k < 3; ++k)
    if (!ReadDigits(parts[k], numbers[k])) return false;
  yearDigits = parts[yi].size();
  int y = WindowYear(numbers[yi], yearDigits), m = numbers[mi], d = numbers[di];
  if (!IsValidDateTime(y, m, d)) return false;
  value = EncodeDateTime(y, m, d);
  return true;
}

bool TryTextToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& value) {
  std::string_view t = TrimView(text);
  size_t blank = t.find(' ');
  std::string_view datePart = t, timePart;
  if (blank != std::string_view::npos) {
    datePart = t.substr(0, blank);
    timePart = TrimView(t.substr(blank + 1));
  }
  if (datePart.find(fs.DateSeparator) == std::string_view::npos) {
    double fraction = 0;
    if (!TryTextToTime(t, fs, fraction)) return false;
    value = fraction;
    return true;
  }
  TDateTime date = 0;
  if (!TryTextToDate(datePart, fs, date)) return false;
  double fraction = 0;
  if (!timePart.empty() && !TryTextToTime(timePart, fs, fraction)) return false;
  value = date + fraction;
  return true;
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

std::string DateToText(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string DateTimeToText(TDateTime value, const TFormatSettings& fs) {
  TDateTimeParts p = DecodeDateTime(value);
  std::string text = DateToText(value, fs);
  if (p.Hour || p.Minute || p.Second || p.Millisecond) text += " " + TimeToText(value, fs);
  return text;
}

std::string TimeToText(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string FormatDateTimeFull(std::string_view pattern, TDateTime value, const TFormatSettings& fs) {
  const TDateTimeParts p = DecodeDateTime(value);
  const std::string lowerPattern = LowerCase(pattern);
  const bool twelveHour = lowerPattern.find("am/pm") != std::string::npos ||
                          lowerPattern.find("a/p") != std::string::npos ||
                          lowerPattern.find("ampm") != std::string::npos;
  const int weekday = static_cast<int>(((static_cast<long>(std::floor(value)) - 1) % 7 + 7) % 7);
  std::string out;
  char lastToken = 0;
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
    if (c == '/') { out += fs.DateSeparator; ++i; continue; }
    if (c == ':') { out += fs.TimeSeparator; ++i; continue; }
    if (lc == 'a') {
      std::string_view rest = pattern.substr(i);
      if (rest.size() >= 5 && SameText(rest.substr(0, 5), "am/pm")) {
        bool upper = rest[0] == 'A';
        out += p.Hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
        i += 5;
      } else if (rest.size() >= 3 && SameText(rest.substr(0, 3), "a/p")) {
        bool upper = rest[0] == 'A';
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
    size_t n = 1;
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == lc) ++n;
    switch (lc) {
      case 'c':
        out += DateTimeToText(value, fs);
        n = 1;
        break;
      case 'y': out += n <= 2 ? Num(p.Year % 100, 2) : Num(p.Year, 4); break;
      case 'm':
        if (lastToken == 'h' && n <= 2) out += Num(p.Minute, static_cast<int>(n));
        else if (n == 1 || n == 2) out += Num(p.Month, static_cast<int>(n));
        else out += n == 3 ? kShortMonths[p.Month - 1] : kLongMonths[p.Month - 1];
        break;
      case 'd':
        if (n <= 2) out += Num(p.Day, static_cast<int>(n));
        else if (n == 3) out += kShortDays[weekday];
        else if (n == 4) out += kLongDays[weekday];
        else out += DateToText(value, fs);
        break;
      case 'h': {
        int hour = twelveHour ? (p.Hour % 12 == 0 ? 12 : p.Hour % 12) : p.Hour;
        out += Num(hour, n >= 2 ? 2 : 1);
        break;
      }
      case 'n': out += Num(p.Minute, n >= 2 ? 2 : 1); break;
      case 's': out += Num(p.Second, n >= 2 ? 2 : 1); break;
      case 'z': out += n >= 3 ? Num(p.Millisecond, 3) : std::to_string(p.Millisecond); break;
      default: out.append(pattern.substr(i, n)); break;
    }
    lastToken = lc;
    i += n;
  }
  return out;
}

}  // namespace qv
