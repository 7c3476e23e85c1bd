/*
 * Turns numbers into display text in layers: FormatAmount and FormatAccAmount pass on the absolute
 * value as text, FormatAmountValue cuts or pads its decimals, and InsertCommas groups the integer
 * digits. The sign is decided last from the original number, as a word or brackets, so it never
 * disturbs the digit counting. The decimal separator must stay the same through all layers, since
 * the digits are counted up to it.
 */
#include "expression/uFormatAmount.h"

#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"

namespace qv {

std::string StripCommas(std::string_view value) {
  std::string out;
  for (char c : value)
    if (c != ',') out += c;
  return out;
}

std::string InsertCommas(std::string_view value, std::string_view MillionRep, std::string_view decimalSeparator) {
  std::string v = Trim(value);
  if (decimalSeparator == ",") {
    // The last comma is the decimal separator; only the others group.
    const size_t last = v.rfind(',');
    v = last == std::string::npos ? v : StripCommas(v.substr(0, last)) + v.substr(last);
  } else {
    v = StripCommas(v);
  }
  const bool negative = !v.empty() && v[0] == '-';
  // The sign comes off before the digits are counted; otherwise "-123" would count as four and
  // come out as "-,123".
  if (negative) v.erase(0, 1);
  size_t p = decimalSeparator.empty() ? std::string::npos : v.find(decimalSeparator);
  if (p == std::string::npos) p = v.size();  // p counts the integer digits
  const size_t group = LowerCase(MillionRep) == "t" ? 3 : 2;
  if (p > 3) {
    const std::string tail = v.substr(p - 3);
    std::string head = v.substr(0, p - 3), grouped;
    // Groups are split off from the right of what precedes the last three digits: in twos,
    // "1234567" has the head "1234", which yields "34," and leaves "12", so the result is
    // "12,34,567".
    while (head.size() > group) {
      grouped = head.substr(head.size() - group) + "," + grouped;
      head.erase(head.size() - group);
    }
    v = head + "," + grouped + tail;
  }
  return negative ? "-" + v : v;
}

std::string FormatAmountValue(std::string_view value, int Declen, std::string_view ApplyCommas,
                              std::string_view MillionRep, std::string_view decimalSeparator) {
  if (value.empty()) return {};
  std::string v(value);
  const size_t p = v.find(decimalSeparator);
  if (p == std::string::npos) {
    if (Declen > 0) v += std::string(decimalSeparator) + std::string(static_cast<size_t>(Declen), '0');
  } else if (Declen > 0) {
    // Surplus zeros are appended and then cut: "12.5" with Declen 2 is kept up to 2 + 1 + 2
    // characters, giving "12.50".
    v = (v + std::string(21, '0')).substr(0, p + decimalSeparator.size() + static_cast<size_t>(Declen));
  }
  if (LowerCase(ApplyCommas) == "t") v = InsertCommas(v, MillionRep, decimalSeparator);
  return v;
}

std::string FormatAmount(double Value, int DecLen, std::string_view withComma, std::string_view MillionRep,
                         std::string_view NegativeRep, std::string_view PositiveRep,
                         std::string_view decimalSeparator) {
  const std::string s =
      FormatAmountValue(FloatToText(std::fabs(Value), decimalSeparator), DecLen, withComma, MillionRep, decimalSeparator);
  if (NegativeRep == "br" || PositiveRep == "br") return Value < 0 ? "(" + s + ")" : s;
  return Trim(s + " " + std::string(Value < 0 ? NegativeRep : PositiveRep));
}

std::string FormatAccAmount(double Value, int DecLen, std::string_view withComma, std::string_view MillionRep,
                            std::string_view MALIE, std::string_view Rep, std::string_view decimalSeparator) {
  const std::string s =
      FormatAmountValue(FloatToText(std::fabs(Value), decimalSeparator), DecLen, withComma, MillionRep, decimalSeparator);
  const std::string k = LowerCase(Trim(MALIE)), r = LowerCase(Rep);
  // Both tests below are strict, so an amount of zero stays unmarked, as does an unknown nature.
  bool marked = false;
  if (k == "a" || k == "e") marked = Value < 0;
  else if (k == "l" || k == "i") marked = Value > 0;
  if (!marked) return s;
  return r == "br" ? "(" + s + ")" : s + " " + r;
}

std::string NthCommaItem(std::string_view value, int n) {
  if (n < 1) return {};
  const std::vector<std::string> items = SplitAt(value, ',');
  return static_cast<size_t>(n) <= items.size() ? items[static_cast<size_t>(n) - 1] : std::string();
}

double Getinteger(double Value) { return std::trunc(Value); }

int GetMod(int Value, int Divisor) {
  // An integer remainder by zero is undefined in C++, so it is turned into an exception first.
  if (Divisor == 0) throw QvException("Division by zero");
  return Value % Divisor;
}

}  // namespace qv
