#include "transaction/uStoreText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uSqlNames.h"

namespace qv {

bool IsDynamicPrefixCounter(std::string_view prefixField, std::string_view description) {
  return TrimView(prefixField) == "'" || TrimView(description) == "~dynamic prefix";
}

bool CancelledText(std::string_view cancel) {
  const std::string_view text = TrimView(cancel);
  return SameText(text, "T") || text == "1";
}

std::string IdText(double id) {
  // A whole id (all of them, but for what a caller computed) in a 64-bit
  // integer is its exact digits; -0 keeps its sign as the format writes it.
  if (std::trunc(id) == id && std::fabs(id) < 9.2e18 && !(id == 0 && std::signbit(id))) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(id));
    return std::string(digits, written.ptr);
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.0f", id);
  return buffer;
}

double IdNumber(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return 0;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size())
    throw QvException("'" + trimmed + "' is not a valid number");
  return value;
}

std::string LoadedNumberText(std::string_view columnText) {
  std::string s = Trim(columnText);
  if (s.empty()) return "0";
  if (!IsDecimalNumberText(s)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", std::strtod(s.c_str(), nullptr));
    return buffer;
  }
  const bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.erase(0, 1);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  const size_t lead = s.find_first_not_of('0');
  s = lead == std::string::npos ? "0" : s.substr(lead);
  if (s.empty() || s[0] == '.') s = "0" + s;
  return negative && s != "0" ? "-" + s : s;
}

namespace {

// A text starting with a digit, read as both standard conversions read it
// when it fits: the store's own positions, without their locale's cost.
bool PlainPosition(const std::string& text, unsigned long& at) {
  const char* const begin = text.data();
  return !text.empty() && text[0] >= '0' && text[0] <= '9' &&
         std::from_chars(begin, begin + text.size(), at).ec == std::errc();
}

}  // namespace

size_t IndexedPosition(const std::string& text) {
  unsigned long at = 0;
  return PlainPosition(text, at) ? at : std::stoul(text);
}

size_t ScannedPosition(const std::string& text) {
  unsigned long at = 0;
  return PlainPosition(text, at) ? at : std::strtoul(text.c_str(), nullptr, 10);
}

std::string ProcessDateTimeText(TDateTime value, const TFormatSettings& format) {
  const double fraction = value - std::floor(value);
  const bool midnight = std::fabs(fraction) < 0.5 / 86400.0;
  if (midnight) return FormatDateTime(format.ShortDateFormat, value, format);
  // The date's and the time's patterns joined without a text of their own:
  // every stamp of a save writes one.
  const std::string& date = format.ShortDateFormat;
  const std::string& time = format.LongTimeFormat;
  char joined[128];
  if (date.size() + 1 + time.size() > sizeof joined)
    return FormatDateTime(date + " " + time, value, format);
  std::memcpy(joined, date.data(), date.size());
  joined[date.size()] = ' ';
  std::memcpy(joined + date.size() + 1, time.data(), time.size());
  return FormatDateTime(std::string_view(joined, date.size() + 1 + time.size()), value, format);
}

}  // namespace qv
