#include "foundation/uNumberText.h"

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

std::string WithSeparator(std::string text, std::string_view sep) {
  if (sep == ".") return text;
  size_t p = text.find('.');
  if (p != std::string::npos) text.replace(p, 1, sep);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

}  // namespace qv
