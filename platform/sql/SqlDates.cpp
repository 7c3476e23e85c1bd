#include "platform/sql/SqlDates.h"

#include <cctype>
#include <cstdio>

namespace qv::sql {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads exactly `width` digits at `*pos`.
bool ReadNumber(std::string_view text, size_t* pos, size_t width, int* value) {
  if (*pos + width > text.size()) return false;
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[*pos + i];
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *pos += width;
  *value = v;
  return true;
}

bool ReadTime(std::string_view text, size_t* pos, DateTimeParts* parts) {
  if (!ReadNumber(text, pos, 2, &parts->hour) || *pos >= text.size() || text[*pos] != ':') return false;
  ++*pos;
  if (!ReadNumber(text, pos, 2, &parts->minute)) return false;
  parts->second = 0;
  parts->microsecond = 0;
  if (*pos == text.size()) return true;
  if (text[*pos] != ':') return false;
  ++*pos;
  if (!ReadNumber(text, pos, 2, &parts->second)) return false;
  if (*pos < text.size() && text[*pos] == '.') {
    ++*pos;
    uint32_t scale = 100000;
    size_t digits = 0;
    while (*pos < text.size() && IsDigit(text[*pos])) {
      parts->microsecond += static_cast<uint32_t>(text[*pos] - '0') * scale;
      scale /= 10;
      ++*pos;
      ++digits;
    }
    if (digits == 0) return false;
  }
  return *pos == text.size() && parts->hour < 24 && parts->minute < 60 && parts->second < 62;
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
  size_t pos = 0;
  if (text.size() >= 5 && text[2] == ':') {
    parts->hasDate = false;
    return ReadTime(text, &pos, parts);
  }
  if (!ReadNumber(text, &pos, 4, &parts->year) || pos >= text.size() || text[pos++] != '-' ||
      !ReadNumber(text, &pos, 2, &parts->month) || pos >= text.size() || text[pos++] != '-' ||
      !ReadNumber(text, &pos, 2, &parts->day)) {
    return false;
  }
  if (parts->month < 1 || parts->month > 12 || parts->day < 1 || parts->day > 31) return false;
  if (pos == text.size()) {
    parts->hasTime = false;
    return true;
  }
  if (text[pos] != ' ' && text[pos] != 'T') return false;
  ++pos;
  return ReadTime(text, &pos, parts);
}

}  // namespace qv::sql
