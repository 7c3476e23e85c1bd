/*
 * Tests whether a text is a plain decimal number, and writes a record id held as a double in
 * digits.
 */
#include "metadata/uSqlNames.h"

#include <cstdio>

namespace qv {

bool IsDecimalNumberText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  // Refuses a text without digits, such as "-", and one with characters left over: "1e5" stops at
  // the "e".
  return digits > 0 && i == text.size();
}

// 1e15 prints first as "1e+15", then as "1000000000000000".
std::string RecordIdText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  // %.15g writes an exponent for 16 digits and more; ids stay below that.
  if (std::string_view(text).find('e') != std::string_view::npos)
    std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace qv
