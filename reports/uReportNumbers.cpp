/*
 * Writes numbers as fixed-notation text by two routes that must agree: FixedText rounds a double,
 * while FixedTextOfDecimal rounds the digits of a text without going through a double. The second
 * first asks IsFixedText whether the text can stand unchanged, and its false answer leaves the
 * number to be read and written by other means. AddNumberTexts, in contrast, reads both texts as
 * doubles and adds those.
 */
#include "reports/uReportNumbers.h"

#include <algorithm>
#include <charconv>

#include "foundation/uNumberText.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

std::string FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  const double rounded = TGeneralFunctions::RoundEx(value, decimals);
  char buffer[128];
  std::string text;
  if (auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
      ec == std::errc()) {
    text.assign(buffer, end);
  } else {
    // Beyond 1e100 or with many decimals: a larger buffer.
    text.resize(400 + static_cast<size_t>(decimals));
    // The largest double has 309 integer digits, so 400 plus the decimals leaves room for sign and
    // point.
    auto [wide, wideEc] = std::to_chars(text.data(), text.data() + text.size(), rounded, std::chars_format::fixed, decimals);
    text.resize(wideEc == std::errc() ? static_cast<size_t>(wide - text.data()) : 0);
  }
  // A small negative value can round to zero: -0.001 with 2 decimals comes out as "-0.00" and is
  // returned as "0.00".
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

bool FixedTextOfDecimal(std::string_view text, int decimals, std::string& out) {
  if (decimals < 0) decimals = 0;
  if (IsFixedText(text, decimals)) {  // most database numbers come so
    out.assign(text);
    return true;
  }
  const bool negative = !text.empty() && text[0] == '-';
  const size_t intStart = negative ? 1 : 0;
  size_t i = intStart;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t intEnd = i;
  size_t fracStart = i, fracEnd = i;
  if (i < text.size()) {
    if (text[i] != '.') return false;
    fracStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fracEnd = i;
    if (i != text.size() || fracEnd == fracStart) return false;
  }
  // The digits TryTextToFloat reads exactly: at most 15, as a double holds them.
  if (intEnd == intStart || (intEnd - intStart) + (fracEnd - fracStart) > 15) return false;
  // The digits kept: the integer part without its leading zeros, then the
  // first `decimals` fraction digits, padded with zeros.
  std::string digits;
  // The last integer digit is kept even when it is zero: "007" gives "7", and "0" stays "0".
  size_t lead = intStart;
  while (lead + 1 < intEnd && text[lead] == '0') ++lead;
  digits.reserve(intEnd - lead + static_cast<size_t>(decimals) + 1);
  digits.append(text.substr(lead, intEnd - lead));
  const size_t fracDigits = fracEnd - fracStart;
  const size_t kept = std::min(fracDigits, static_cast<size_t>(decimals));
  digits.append(text.substr(fracStart, kept));
  // After this, digits holds the number without its point, with exactly `decimals` fraction
  // digits: "5" with 3 decimals is "5000".
  digits.append(static_cast<size_t>(decimals) - kept, '0');
  // Halves away from zero, on the first digit dropped.
  if (fracDigits > static_cast<size_t>(decimals) && text[fracStart + static_cast<size_t>(decimals)] >= '5') {
    // The carry runs left through the nines. "99.995" with 2 decimals keeps "9999", which turns to
    // "0000" and gets a 1 in front: "10000", written as "100.00".
    size_t d = digits.size();
    while (d > 0 && digits[d - 1] == '9') digits[--d] = '0';
    if (d == 0) digits.insert(0, 1, '1');
    else ++digits[d - 1];
  }
  // Counted from the right end, because a carry may have added an integer digit.
  const size_t intDigits = digits.size() - static_cast<size_t>(decimals);
  // Padding or a carry can pass the limit that the input itself met: "1234567890123.45" with 4
  // decimals needs 13 + 4 digits and is refused.
  if (intDigits + static_cast<size_t>(decimals) > 15) return false;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  // First write to `out`; each refusal above leaves it as it was.
  out.clear();
  if (negative && !zero) out += '-';
  out.append(digits, 0, intDigits);
  if (decimals > 0) {
    out += '.';
    out.append(digits, intDigits, std::string::npos);
  }
  return true;
}

bool IsFixedText(std::string_view text, int decimals) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t intDigits = i - intStart;
  // A lone "0" passes, "05" does not.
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
  // Both texts are read before `sum` is written, so either may be a view of `sum` itself. Trailing
  // zeros are not kept: "15" and "7.00" give "22".
  sum = FloatToText(x + y);
  return true;
}

}  // namespace qv
