// TEVAL: number built-ins (powers, rounding, reading and writing numbers, IIF).
#include <cmath>
#include <cstdint>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// The currency range: a fixed-point number of four decimals in 64 bits.
constexpr double kMaxCurrencyUnits = 9223372036854775807.0;

// Rounds to four decimals by way of whole units, so 1.23456 becomes 12345.6, then 12346, and comes
// back as 1.2346. BuiltinPower reads both of its arguments this way, so digits past the fourth
// never reach the power itself.
double ReadCurrency(const TEVAL& ev, std::string_view text) {
  return std::nearbyint(ev.TextToNumber(text) * 10000) / 10000;
}

// Units of 1/10000 written with at most four decimals and no trailing zeros.
std::string CurrencyText(int64_t units, std::string_view decimalSeparator) {
  const bool negative = units < 0;
  // The subtraction is done unsigned because the lowest int64_t has no positive counterpart, and
  // negating it as a signed value would overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Restores the zeros that to_string drops: 5 units give "5", then "0005", and the result reads
  // 0.0005. The remainder has at most four digits, so the count of zeros cannot go below none.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // Whole amounts get no separator: 20000 units are written "2", while 14142 units become
  // "1.4142".
  if (!fraction.empty()) text += std::string(decimalSeparator) + fraction;
  return text;
}

void BuiltinPower(TEVAL& ev, TParamArray& p, std::string& r) {
  const double base = ReadCurrency(ev, Arg(p, 1));
  const double exponent = ReadCurrency(ev, Arg(p, 2));
  const double units = std::nearbyint(std::pow(base, exponent) * 10000);
  // A negative base with a fractional exponent gives not-a-number, and zero to a negative power
  // gives infinity. Both are logged and answered with "0", so the expression around the call goes
  // on.
  if (!std::isfinite(units) || std::fabs(units) > kMaxCurrencyUnits) {
    ev.LogError("EvaluatePower", "Invalid floating point operation");
    r = "0";
    return;
  }
  r = CurrencyText(static_cast<int64_t>(units), ev.gf().LocDecimalSeparator);
}

void BuiltinAbs(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(std::fabs(ev.TextToNumber(Trim(Arg(p, 1)))));
}

void BuiltinRound(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(ev.Round(ev.TextToNumber(Arg(p, 1)), ev.TextToInteger(Arg(p, 2))));
}

void BuiltinRnd(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(ev.Rnd(ev.TextToNumber(Arg(p, 1)), ev.TextToInteger(Arg(p, 2))));
}

void BuiltinVal(TEVAL& ev, TParamArray& p, std::string& r) {
  // An empty argument counts as "0" and so logs nothing; other texts lose their thousands
  // separators before they are read.
  std::string text = Arg(p, 1).empty() ? std::string("0") : ev.gf().RemoveCommas(Arg(p, 1));
  const bool bracketed = !text.empty() && text[0] == '(';
  // An opening bracket marks a negative amount: "(125)" is cut to "125", read as 125 and returned
  // as -125.
  if (bracketed) text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  double value = 0;
  if (TryTextToFloat(text, value, ev.gf().LocDecimalSeparator)) {
    r = ev.NumToText(bracketed ? -value : value);
  } else {
    ev.LogError("CallFunction", "'" + text + "' is not a valid floating point value");
    r = "0";
  }
  r = r.substr(0, r.find(' '));
}

void BuiltinStr(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.Str(ev.TextToNumber(Arg(p, 1))); }

void BuiltinCeil(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(std::ceil(ev.TextToNumber(Arg(p, 1))));
}

void BuiltinFloor(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(std::floor(ev.TextToNumber(Arg(p, 1))));
}

// Only the exact text "0" picks the third argument. An empty condition or "0.0" picks the second.
void BuiltinIIF(TEVAL&, TParamArray& p, std::string& r) { r = Arg(p, 1) != "0" ? Arg(p, 2) : Arg(p, 3); }

constexpr TEVAL::Builtin kPack[] = {
    {"power", BuiltinPower}, {"abs", BuiltinAbs},     {"round", BuiltinRound},
    {"rnd", BuiltinRnd},     {"val", BuiltinVal},     {"str", BuiltinStr},
    {"qvpceil", BuiltinCeil}, {"qvpfloor", BuiltinFloor}, {"iif", BuiltinIIF},
};

}  // namespace

TEvalPack NumberBuiltins() { return kPack; }

double TEVAL::Round(double Num, int D) const { return gf_.RealRound(Num, D); }

double TEVAL::Rnd(double Frm, int RV) const {
  // RV is the divisor of the integer division below, so zero has to be turned away first.
  if (RV == 0) throw QvException("Division by zero");
  const int64_t a = static_cast<int64_t>(std::trunc(Frm * 100));
  const int64_t h = RV / 2;
  const int64_t r = a - RV * (a / RV);
  // Works in hundredths with RV as the step. For RV 100, 7.5 gives a 750, h 50 and r 50, which
  // moves up to 8; 7.25 gives r 25, which moves down to 7.
  return h <= r ? static_cast<double>(a + RV - r) / 100 : static_cast<double>(a - r) / 100;
}

std::string TEVAL::Str(double Num) const { return NumToText(Num); }

std::string TEVAL::IIF(bool BoolExpression, const std::string& True_Res,
                       const std::string& False_Res) const {
  return BoolExpression ? True_Res : False_Res;
}

}  // namespace qv
