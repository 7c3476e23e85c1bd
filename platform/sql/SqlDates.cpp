#include "platform/sql/SqlDates.h"

#include <cstdio>

namespace qv::sql {
namespace {

// The two digits at `at` as a number; -1 when either is not a digit. A
// value's fields lie at fixed places: each is read where it stands,
// without a loop or a look-up of the character's class.
int TwoDigits(const char* at) {
  const unsigned high = static_cast<unsigned char>(at[0]) - unsigned{'0'};
  const unsigned low = static_cast<unsigned char>(at[1]) - unsigned{'0'};
  return high <= 9 && low <= 9 ? static_cast<int>(high * 10 + low) : -1;
}

bool IsDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'} <= 9; }

// "hh:mm[:ss[.f]]" from `pos` to the end of `text`. Without seconds the
// hour and minute are not held to their ranges.
bool ReadTime(std::string_view text, size_t pos, DateTimeParts* parts) {
  const char* t = text.data() + pos;
  const size_t n = text.size() - pos;
  if (n < 5 || t[2] != ':') return false;
  const int hour = TwoDigits(t), minute = TwoDigits(t + 3);
  if (hour < 0 || minute < 0) return false;
  parts->hour = hour;
  parts->minute = minute;
  parts->second = 0;
  parts->microsecond = 0;
  if (n == 5) return true;
  if (n < 8 || t[5] != ':') return false;
  const int second = TwoDigits(t + 6);
  if (second < 0) return false;
  parts->second = second;
  size_t i = 8;
  if (i < n && t[i] == '.') {
    const size_t first = ++i;
    uint32_t scale = 100000;
    for (; i < n && IsDigit(t[i]); ++i) {
      parts->microsecond += static_cast<uint32_t>(t[i] - '0') * scale;
      scale /= 10;
    }
    if (i == first) return false;
  }
  return i == n && hour < 24 && minute < 60 && second < 62;
}

}  // namespace

std::string FormatDateTime(const DateTimeParts& p) {
  char buffer[40];
  int n = 0;
  if (p.hasDate) {
    n += std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  }
  if (p.hasTime) {
    if (p.hasDate) buffer[n++] = ' ';
    n += std::snprintf(buffer + n, sizeof buffer - n, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    if (p.microsecond != 0) {
      n += std::snprintf(buffer + n, sizeof buffer - n, ".%06u", p.microsecond % 1000000);
      while (buffer[n - 1] == '0') --n;
    }
  }
  return std::string(buffer, n);
}

void TrimDateTimeFraction(std::string* text) {
  size_t dot = text->rfind('.');
  // Only a fraction of seconds: "..:ss." followed by digits up to the end
  // or up to a time zone offset.
  if (dot == std::string::npos || dot < 8 || (*text)[dot - 3] != ':') return;
  size_t end = dot + 1;
  while (end < text->size() && IsDigit((*text)[end])) ++end;
  size_t last = end;
  while (last > dot + 1 && (*text)[last - 1] == '0') --last;
  if (last == dot + 1) last = dot;
  text->erase(last, end - last);
}

bool ParseDateTime(std::string_view text, DateTimeParts* parts) {
  *parts = DateTimeParts{};
  if (text.size() >= 5 && text[2] == ':') {
    parts->hasDate = false;
    return ReadTime(text, 0, parts);
  }
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  const char* t = text.data();
  const int century = TwoDigits(t), year = TwoDigits(t + 2), month = TwoDigits(t + 5), day = TwoDigits(t + 8);
  if (century < 0 || year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  parts->year = century * 100 + year;
  parts->month = month;
  parts->day = day;
  if (text.size() == 10) {
    parts->hasTime = false;
    return true;
  }
  if (text[10] != ' ' && text[10] != 'T') return false;
  return ReadTime(text, 11, parts);
}

}  // namespace qv::sql
