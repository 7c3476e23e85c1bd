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

// The decimal digits of `num` as the general format writes them (15
// significant digits): integer digits, fraction digits, sign.
struct DecimalText {
  bool negative = false;
  std::string intDigits;
  std::string fracDigits;
};

DecimalText ToDecimalText(double num) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(num));
  // buf: d.dddddddddddddde[+-]xx
  std::string mantissa = std::string(1, buf[0]) + std::string(buf + 2, 14);
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  DecimalText t;
  t.negative = num < 0;
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    t.intDigits = "0";
    t.fracDigits = std::string(static_cast<size_t>(-point), '0') + mantissa;
  } else if (point >= static_cast<int>(mantissa.size())) {
    t.intDigits = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
  } else {
    t.intDigits = mantissa.substr(0, static_cast<size_t>(point));
    t.fracDigits = mantissa.substr(static_cast<size_t>(point));
  }
  return t;
}

// num rounded on its decimal digits to d decimals, halves away from zero.
double RoundDecimalDigits(double num, int d) {
  if (num == 0 || d < 0 || !std::isfinite(num)) return num;
  DecimalText t = ToDecimalText(num);
  if (static_cast<int>(t.fracDigits.size()) <= d) return num;
  std::string digits = t.intDigits + t.fracDigits.substr(0, static_cast<size_t>(d));
  if (t.fracDigits[static_cast<size_t>(d)] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
    if (i < 0) digits.insert(0, "1");
    else ++digits[static_cast<size_t>(i)];
  }
  std::string text = (t.negative ? "-" : "") + digits.substr(0, digits.size() - static_cast<size_t>(d));
  if (d > 0) text += "." + digits.substr(digits.size() - static_cast<size_t>(d));
  return std::strtod(text.c_str(), nullptr);
}

// The number of a text already trimmed and freed of separators; raises the
// conversion error naming the caller's text.
template <typename Number>
Number ParseNumber(const std::string& t, std::string_view original, const char* kind) {
  Number value{};
  const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size())
    throw QvException("'" + std::string(original) + "' is not a valid " + kind + " value");
  return value;
}

}  // namespace

int32_t TGeneralFunctions::strtointz(std::string_view text) const {
  std::string s = Trim(RemoveCommas(Trim(text)));
  if (s.empty()) return 0;
  return ParseNumber<int32_t>(s, text, "integer");
}

double TGeneralFunctions::strtofloatz(std::string_view s) const {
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
