#include "reports/uReportNumbers.h"

#include <cstdio>

#include "expression/uEvalConvert.h"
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

bool AddNumberTexts(std::string_view a, std::string_view b, std::string& sum) {
  double x = 0, y = 0;
  if (!TryTextToFloat(a, x) || !TryTextToFloat(b, y)) return false;
  sum = FloatToText(x + y);
  return true;
}

}  // namespace qv
