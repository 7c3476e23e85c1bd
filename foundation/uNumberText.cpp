#include "foundation/uNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uInt64Text.h"

namespace qv {

namespace {

std::string WithSeparator(std::string text, std::string_view sep) {
  if (sep == ".") return text;
  size_t p = text.find('.');
  if (p != std::string::npos) text.replace(p, 1, sep);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a * b as p + e exactly (no overflow or underflow assumed).
void ExactProduct(double a, double b, double& p, double& e) {
  p = a * b;
#ifdef __FP_FAST_FMA
  e = std::fma(a, b, -p);
#else
  // Veltkamp's split and Dekker's product.
  auto split = [](double x, double& hi, double& lo) {
    const double c = 134217729.0 * x;
    hi = c - (c - x);
    lo = x - hi;
  };
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
#endif
}

// `magnitude` (1e-5 up to 1e15) rounded to 15 significant digits: the
// digits as the integer `digits` (1e14 up to 1e15) and the power of ten
// `scale` that magnitude was multiplied by; false for an exact tie, which is
// left to the text.
bool Round15Digits(double magnitude, int64_t& digits, int& scale) {
  uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int exponent2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  // floor(exponent2 * log10(2)), then corrected by the loop below.
  int k = 14 - ((exponent2 * 78913) >> 18);
  double p = 0, e = 0;
  for (int turn = 0; turn < 3; ++turn) {
    if (k < 0 || k > 22) return false;
    ExactProduct(magnitude, kPow10[k], p, e);
    if (p < 1e14 || (p == 1e14 && e < 0)) {
      ++k;
    } else if (p > 1e15 || (p == 1e15 && e >= 0)) {
      --k;
    } else {
      break;
    }
  }
  if (p < 1e14 || p > 1e15) return false;
  // p + e is the exact scaled value. p's fraction is a multiple of its unit
  // and |e| at most half of one, so e decides only a fraction of one half.
  double m = static_cast<double>(static_cast<int64_t>(p));
  const double fraction = p - m;
  if (fraction > 0.5 || (fraction == 0.5 && e > 0)) {
    m += 1;
  } else if (fraction == 0.5 && e == 0) {
    return false;
  }
  digits = static_cast<int64_t>(m);
  scale = k;
  return true;
}

// `magnitude` rounded to 15 significant digits as reading that decimal gives it.
bool RoundTo15Digits(double magnitude, double& rounded) {
  int64_t digits = 0;
  int scale = 0;
  if (!Round15Digits(magnitude, digits, scale)) return false;
  // Both exact, so the quotient is the correctly rounded reading of the decimal.
  rounded = static_cast<double>(digits) / kPow10[scale];
  return true;
}

// The general format of a value that is no whole number, from 1e-5 up to
// 1e15 in magnitude, written from its 15 digits without the formatter: the
// fixed form without trailing zeros. False where that takes the formatter
// (a tie, or digits that round up to a power of ten).
bool FixedGeneralText(double value, std::string_view decimalSeparator, std::string& out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return false;
  int64_t digits = 0;
  int scale = 0;
  if (!Round15Digits(magnitude, digits, scale) || digits >= 1000000000000000) return false;
  char text[16];
  std::to_chars(text, text + sizeof text, digits);  // 15 digits
  int length = 15;
  while (length > 1 && text[length - 1] == '0') --length;
  const int exponent = 14 - scale;  // of the first digit
  out.clear();
  if (value < 0) out += '-';
  if (exponent >= 0) {
    const int whole = exponent + 1;
    out.append(text, static_cast<size_t>(whole));
    if (length > whole) {
      out += decimalSeparator;
      out.append(text + whole, static_cast<size_t>(length - whole));
    }
  } else {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(text, static_cast<size_t>(length));
  }
  return true;
}

}  // namespace

bool ReadPlainDecimal(std::string_view text, char decimalChar, double& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (++count > 15) return false;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++decimals;
    } else if (c == decimalChar && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  // At most 15 digits and a power of ten both exact: one correctly rounded division.
  const double whole = static_cast<double>(digits);
  const double magnitude = decimals == 0 ? whole : whole / kPow10[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

bool TextRoundTripValue(double value, bool fixedPattern, double& readBack) {
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && value == static_cast<double>(static_cast<int64_t>(value))) {
    readBack = value == 0 ? 0.0 : value;
    return true;
  }
  double rounded = 0;
  if (magnitude >= 1e-5 && magnitude < 1e15 && RoundTo15Digits(magnitude, rounded)) {
    readBack = value < 0 ? -rounded : rounded;
    return true;
  }
  return TryTextToFloat(fixedPattern ? FloatToFixedText(value) : FloatToText(value), readBack);
}

std::string FloatToText(double value, std::string_view decimalSeparator) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
    return std::string(buf, r.ptr);
  }
  if (std::string fixed; FixedGeneralText(value, decimalSeparator, fixed)) return fixed;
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
  // A whole number of at most 15 digits is its own 15-digit rounding: its
  // digits, written without the two formatted passes below.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    return std::string(digits, written.ptr);
  }
  // The 15-digit rounding and its fixed writing, exact as printf's "%.14e"
  // and "%.*f" are, without their format parsing (every numeric field of a
  // save is written so).
  char sci[40];
  const std::to_chars_result scientific =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
  double rounded = 0;
  std::from_chars(sci, scientific.ptr, rounded, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(scientific.ptr - sci)));
  int exponent = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, scientific.ptr, exponent);
  int decimals = 14 - exponent;
  if (decimals < 0) decimals = 0;
  if (decimals > 22) decimals = 22;
  char buf[400];
  const std::to_chars_result written =
      std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  std::string text(buf, written.ptr);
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
  if ((decimalSeparator == "." || decimalSeparator == ",") && ReadPlainDecimal(t, decimalSeparator[0], value))
    return true;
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

namespace {

template <typename Integer>
bool TryTextToInteger(std::string_view text, Integer& value) {
  std::string_view t = TrimView(text);
  // One sign at most: from_chars reads a "-" but not a "+".
  const bool plus = !t.empty() && t[0] == '+';
  if (plus) t.remove_prefix(1);
  if (t.empty() || t[0] == '+' || (plus && t[0] == '-')) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

bool TryTextToInt(std::string_view text, int& value) { return TryTextToInteger(text, value); }

bool TryTextToInt64(std::string_view text, int64_t& value) { return TryTextToInteger(text, value); }

std::string NotAnIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

int TextToInt(std::string_view text) {
  int value = 0;
  if (!TryTextToInt(text, value)) throw QvException(NotAnIntegerMessage(text));
  return value;
}

int64_t TextToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryTextToInt64(text, value)) throw QvException(NotAnIntegerMessage(text));
  return value;
}

std::string FormatFloatMask(double value, std::string_view mask, std::string_view decimalSeparator) {
  const size_t sep = decimalSeparator.empty() ? std::string_view::npos : mask.find(decimalSeparator);
  const std::string_view intMask = mask.substr(0, sep);
  const std::string_view decMask =
      sep == std::string_view::npos ? std::string_view() : mask.substr(sep + decimalSeparator.size());
  int decimals = 0, required = 0;
  for (char c : decMask)
    if (c == '0' || c == '#') ++decimals;
  for (char c : intMask)
    if (c == '0') ++required;
  const bool anyRequired = required > 0 || decMask.find('0') != std::string_view::npos;
  // The amount in ten-thousandths, then rounded to the mask's decimals.
  long double scaled = static_cast<long double>(value) * 10000.0L;
  long long units = static_cast<long long>(scaled < 0 ? scaled - 0.5L : scaled + 0.5L);
  const bool negative = units < 0;
  unsigned long long magnitude = static_cast<unsigned long long>(negative ? -units : units);
  const int drop = 4 - std::min(decimals, 4);
  unsigned long long divisor = 1;
  for (int k = 0; k < drop; ++k) divisor *= 10;
  magnitude = (magnitude + divisor / 2) / divisor;
  const int kept = std::min(decimals, 4);
  unsigned long long decimalDivisor = 1;
  for (int k = 0; k < kept; ++k) decimalDivisor *= 10;
  const unsigned long long whole = magnitude / decimalDivisor;
  const unsigned long long fraction = magnitude % decimalDivisor;
  if (magnitude == 0 && !anyRequired) return "";
  std::string intText = whole == 0 ? std::string() : std::to_string(whole);
  if (static_cast<int>(intText.size()) < required) intText.insert(0, static_cast<size_t>(required) - intText.size(), '0');
  std::string out = negative && magnitude != 0 ? "-" : "";
  out += intText;
  if (decimals > 0) {
    std::string fracText = std::to_string(fraction);
    if (static_cast<int>(fracText.size()) < kept) fracText.insert(0, static_cast<size_t>(kept) - fracText.size(), '0');
    fracText.append(static_cast<size_t>(decimals - kept), '0');
    // Optional decimal places ("#") drop their trailing zeros.
    int optional = 0;
    for (size_t k = decMask.size(); k-- > 0 && decMask[k] == '#';) ++optional;
    while (optional-- > 0 && !fracText.empty() && fracText.back() == '0') fracText.pop_back();
    if (!fracText.empty()) out += std::string(decimalSeparator) + fracText;
  }
  return out;
}

}  // namespace qv
