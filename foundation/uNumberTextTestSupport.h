// The fixed text of a number as the two printf passes write it ("%.14e",
// then "%.*f" with the decimals that leaves): what FloatToFixedText answers,
// written the slow way, for its tests to check it against and its benchmark
// to measure it beside. Test and benchmark code only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/uNumberText.h"

namespace qv {

inline std::string FormattedFixedText(double value, const std::string& separator = ".") {
  if (value == 0 || !std::isfinite(value)) return FloatToText(value, separator);
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.14e", value);
  const int decimals = std::clamp(14 - std::atoi(std::strchr(sci, 'e') + 1), 0, 22);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::strtod(sci, nullptr));
  std::string text = buf;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

}  // namespace qv
