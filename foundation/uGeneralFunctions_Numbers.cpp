// Number members of TGeneralFunctions: conversion, rounding and formatting.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

// num rounded on its decimal digits to d decimals, halves away from zero:
// the digits are the 15 significant ones the general format writes. Works
// in buffers of its own, since reports and scripts round every value.
double RoundDecimalDigits(double num, int d) {
  if (num == 0 || d < 0 || !std::isfinite(num)) return num;
  char sci[32];
  const auto written = std::to_chars(sci, sci + sizeof sci, std::fabs(num), std::chars_format::scientific, 14);
  // sci: d.dddddddddddddde[+-]xx
  char mantissa[15];
  mantissa[0] = sci[0];
  std::memcpy(mantissa + 1, sci + 2, 14);
  int digits = 15;
  while (digits > 1 && mantissa[digits - 1] == '0') --digits;
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(written.ptr - sci)));
  int exponent = 0;
  std::from_chars(e + 2, written.ptr, exponent);
  if (e[1] == '-') exponent = -exponent;
  const int point = exponent + 1;  // digits before the decimal point
  const int fraction = point <= 0 ? digits - point : std::max(0, digits - point);
  if (fraction <= d) return num;
  // The k-th digit after the point (k < fraction).
  auto fractionDigit = [&](int k) { return k + point < 0 ? '0' : mantissa[k + point]; };
  // A sign, up to 15 integer digits, a carry, a point and d < fraction <= 340 decimals.
  char text[400];
  char* kept = text + 2;  // room for the sign and a carry digit before
  int length = 0;
  if (point <= 0) {
    kept[length++] = '0';
  } else {
    std::memcpy(kept, mantissa, static_cast<size_t>(point));
    length = point;
  }
  for (int k = 0; k < d; ++k) kept[length++] = fractionDigit(k);
  if (fractionDigit(d) >= '5') {
    int i = length - 1;
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i < 0) {
      *--kept = '1';
      ++length;
    } else {
      ++kept[i];
    }
  }
  char* begin = kept;
  if (num < 0) *--begin = '-';
  char* end = kept + length;
  if (d > 0) {
    std::memmove(end - d + 1, end - d, static_cast<size_t>(d));
    end[-d] = '.';
    ++end;
  }
  double value = 0;
  std::from_chars(begin, end, value);
  return value;
}

// The number of a text already trimmed and freed of separators; raises the
// conversion error naming the caller's text.
template <typename Number>
Number ParseNumber(std::string_view t, std::string_view original, const char* kind) {
  Number value{};
  const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size())
    throw QvException("'" + std::string(original) + "' is not a valid " + kind + " value");
  return value;
}

// The trimmed text when the separators leave it as it is (a number as the
// server writes it), to be read in place without the copies a separator
// takes; `decimal` is the decimal separator to turn into ".", "" for none.
bool PlainNumberText(std::string_view text, std::string_view thousands, std::string_view decimal,
                     std::string_view& plain) {
  plain = TrimView(text);
  if (!thousands.empty() && plain.find(thousands) != std::string_view::npos) return false;
  return decimal.empty() || decimal == "." || plain.find(decimal) == std::string_view::npos;
}

}  // namespace

int32_t TGeneralFunctions::strtointz(std::string_view text) const {
  if (std::string_view plain; PlainNumberText(text, LocThousandSeparator, "", plain))
    return plain.empty() ? 0 : ParseNumber<int32_t>(plain, text, "integer");
  std::string s = Trim(RemoveCommas(Trim(text)));
  if (s.empty()) return 0;
  return ParseNumber<int32_t>(s, text, "integer");
}

double TGeneralFunctions::strtofloatz(std::string_view s) const {
  if (std::string_view plain; PlainNumberText(s, LocThousandSeparator, LocDecimalSeparator, plain))
    return plain.empty() ? 0 : ParseNumber<double>(plain, s, "floating point");
  std::string t = Trim(RemoveCommas(Trim(s)));
  if (t.empty()) return 0;
  if (!LocDecimalSeparator.empty() && LocDecimalSeparator != ".")
    t = FindAndReplace(t, LocDecimalSeparator, ".");
  return ParseNumber<double>(t, s, "floating point");
}

double TGeneralFunctions::RealRound(double num, int d) const { return RoundDecimalDigits(num, d); }

double TGeneralFunctions::RoundEx(double num, int d) { return RoundDecimalDigits(num, d); }

double TGeneralFunctions::PRound(double x, int d) { return RoundDecimalDigits(x, d); }

std::string TGeneralFunctions::FormatValue(std::string_view value, int Declen) const {
  if (value.empty()) return {};
  if (Declen <= 0) return std::string(value);
  size_t sep = LocDecimalSeparator.empty() ? std::string_view::npos : value.find(LocDecimalSeparator);
  if (sep == std::string_view::npos)
    return std::string(value) + LocDecimalSeparator + std::string(Declen == 1 ? 2 : Declen, '0');
  std::string padded = std::string(value) + "00000";
  return padded.substr(0, sep + LocDecimalSeparator.size() + static_cast<size_t>(Declen));
}

std::string TGeneralFunctions::InsertCommas(std::string_view Value) const {
  std::string v = RemoveCommas(Trim(Value));
  std::string sign;
  if (!v.empty() && v[0] == '-') {
    sign = "-";
    v.erase(0, 1);
  }
  size_t sep = LocDecimalSeparator.empty() ? std::string::npos : v.find(LocDecimalSeparator);
  std::string intPart = v.substr(0, sep);
  std::string rest = sep == std::string::npos ? std::string() : v.substr(sep);
  if (intPart.size() <= 3) return sign + intPart + rest;
  // The last three digits form one group; the digits before them groups of
  // two (Indian grouping) or of three (Millions).
  const size_t group = Millions ? 3 : 2;
  const size_t lead = intPart.size() - 3;
  std::string out = sign;
  out.reserve(sign.size() + intPart.size() * (1 + LocThousandSeparator.size()) + rest.size());
  for (size_t i = 0; i < lead; ++i) {
    if (i > 0 && (lead - i) % group == 0) out += LocThousandSeparator;
    out += intPart[i];
  }
  out += LocThousandSeparator;
  out.append(intPart, lead, 3);
  return out + rest;
}

std::string TGeneralFunctions::InsertSeparator(std::string_view Value) const {
  return InsertCommas(Value);
}

std::string TGeneralFunctions::MakeFormatString(int Width, int Decimals) const {
  if (Decimals <= 0) return std::string(static_cast<size_t>(std::max(Width, 0)), '#');
  int hashes = Width - Decimals - 2;
  return std::string(static_cast<size_t>(std::max(hashes, 0)), '#') + "0" + LocDecimalSeparator +
         std::string(static_cast<size_t>(Decimals), '0');
}

}  // namespace qv
