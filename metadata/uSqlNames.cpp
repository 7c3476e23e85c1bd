#include "metadata/uSqlNames.h"

#include <cstdio>

namespace qv {

namespace {

bool IsNamePart(std::string_view part) {
  if (part.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(part[0])) return false;
  for (char c : part)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '$') return false;
  return true;
}

}  // namespace

bool IsSqlTableName(std::string_view name) {
  const size_t point = name.find('.');
  if (point == std::string_view::npos) return IsNamePart(name);
  return IsNamePart(name.substr(0, point)) && IsNamePart(name.substr(point + 1));
}

bool IsSqlColumnName(std::string_view name) { return IsNamePart(name); }

bool IsDecimalNumberText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  return digits > 0 && i == text.size();
}

std::string RecordIdText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  // %.15g writes an exponent for 16 digits and more; ids stay below that.
  if (std::string_view(text).find('e') != std::string_view::npos)
    std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace qv
