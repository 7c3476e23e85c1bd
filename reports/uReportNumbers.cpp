#include "reports/uReportNumbers.h"

#include <algorithm>
#include <cstdio>

#include "foundation/uNumberText.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

std::string FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  const double rounded = TGeneralFunctions::RoundEx(value, decimals);
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
  std::string text;
  if (n < static_cast<int>(sizeof buffer)) {
    text.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, rounded);
    text.pop_back();
  }
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

bool IsFixedText(std::string_view text, int decimals) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t intDigits = i - intStart;
  if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) return false;
  size_t fracDigits = 0;
  if (i < text.size()) {
    if (text[i] != '.') return false;
    ++i;
    const size_t fracStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fracDigits = i - fracStart;
    if (i != text.size() || fracDigits == 0) return false;
  }
  if (static_cast<int>(fracDigits) != std::max(decimals, 0) || intDigits + fracDigits > 15) return false;
  // A negative zero is written without its sign.
  return intStart == 0 || text.find_first_not_of("-0.") != std::string_view::npos;
}

bool AddNumberTexts(std::string_view a, std::string_view b, std::string& sum) {
  double x = 0, y = 0;
  if (!TryTextToFloat(a, x) || !TryTextToFloat(b, y)) return false;
  sum = FloatToText(x + y);
  return true;
}

}  // namespace qv
