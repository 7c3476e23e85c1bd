// TEVAL: amounts in words, in the Indian scale (hundred, thousand, lakh,
// crore) and the international one (thousand, million, billion, trillion).
// The pieces keep their trailing blanks, so results hold double blanks in
// fixed places; printed vouchers rely on them.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

const char* const kUnits[] = {"",          "One ",      "Two ",      "Three ",   "Four ",
                              "Five ",     "Six ",      "Seven ",    "Eight ",   "Nine ",
                              "Ten ",      "Eleven ",   "Twelve ",   "Thirteen ", "Fourteen ",
                              "Fifteen ",  "Sixteen ",  "Seventeen ", "Eighteen ", "Nineteen "};
// IndianWords takes 10 to 19 from kUnits and looks here only from 20 up.
const char* const kTens[] = {"",       "Ten ",   "Twenty ",  "Thirty ", "Forty ",
                             "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};
// By the count of digits that follow the piece.
const char* const kPlaces[] = {"", "", "Hundred ", "Thousand ", "Thousand ", "Lakh", "Lakh", "Crore", "Crore"};
const char* const kScales[] = {"Trillion", "Billion", "Million", "Thousand"};
// kPlaces has nine entries, so nine digits is the longest number whose every piece finds a place
// word; the length check in IndianWords keeps that index in range.
constexpr size_t kMaxIndianDigits = 9;

// Cuts the digits from the left into pieces of one or two, the hundreds digit standing alone:
// 1234567 becomes 12, 34, 5 and 67. s must hold digits only. A zero piece writes nothing, so an
// empty or all-zero s gives an empty result, which the callers use to leave a part out.
std::string IndianWords(std::string_view s, bool millions) {
  const size_t L = s.size();
  if (L > kMaxIndianDigits)
    throw QvException("The amount " + std::string(s) + " is too large to be written in words");
  // An even length starts with one digit and an odd one with two, so that two digits remain after
  // the hundreds: six digits split 1-2-1-2, seven split 2-2-1-2.
  const size_t firstLength = L % 2 == 0 ? 1 : 2;
  std::string result;
  size_t d = 0;
  for (size_t p = 0; p < L;) {
    const size_t r = L - p;
    const size_t c = (r == 3 || L < 2) ? 1 : L == 2 ? 2 : p == 0 ? firstLength : 2;
    const std::string_view piece = s.substr(p, c);
    int n = 0;
    for (char ch : piece) n = n * 10 + (ch - '0');
    std::string words;
    const char* plural = "s ";
    if (n > 0 && n < 20) {
      words = kUnits[n];
      if (n == 1) plural = " ";
    } else if (n >= 20) {
      words = kTens[n / 10];
      if (n % 10 != 0) words += kUnits[n % 10];
    }
    if (!words.empty()) {
      // d is the value of r at the last piece that wrote words, and 3 means the hundreds. So 105
      // gets the "and", while 1005, whose hundreds digit is zero, does not.
      if (d == 3 && !millions) result += " and ";
      d = r;
      // The index counts the digits after the piece's first one, so the 5 of 5000 (index 3) and
      // the 25 of 25000 (index 4) both get Thousand.
      words += kPlaces[L - p - 1];
      // Lakh and Crore have no trailing blank in the table because the ending adds it: One Lakh,
      // Two Lakhs.
      if (r > 5) words += plural;
      result += words;
    }
    p += c;
  }
  return result;
}

// Spells each quotient through IndianWords and the remainder below 1000 last: 2500000 gives Two
// Millions, then Five Hundred Thousand.
std::string InternationalWords(std::string_view s, bool millions) {
  int64_t a = 0;
  for (char ch : s) a = a * 10 + (ch - '0');
  std::string result;
  const int64_t divisors[] = {1000000000000LL, 1000000000LL, 1000000LL, 1000LL};
  for (int i = 0; i < 4; ++i) {
    if (a <= 0) continue;  // a level whose quotient is below 1 still writes its blank
    const int64_t g = a / divisors[i];
    a -= g * divisors[i];
    result += " " + IndianWords(std::to_string(g), millions);
    // The bare "s" needs no blank, since the next level or the return puts one in front.
    const char* suffix = g == 1 ? " " : (i < 3 ? "s" : " ");
    if (g != 0) result += std::string(" ") + kScales[i] + suffix;
  }
  return result + " " + IndianWords(std::to_string(a), millions);
}

// The integer digits of an amount, truncated toward zero.
std::string IntegerDigits(double amount) {
  if (amount < 0 || !std::isfinite(amount))
    throw QvException("Only amounts of zero or more can be written in words");
  char buf[64];
  // "%.0f" rounds, so without trunc 5.75 would give 6 here and still have its 75 written as the
  // fraction.
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(amount));
  return buf;
}

// The amount written with `decimals` decimals and the decimal separator.
std::string Formatted(double amount, int decimals, std::string_view separator) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%16.*f", decimals < 0 ? 0 : decimals, amount);
  std::string text = Trim(buf);
  const size_t point = text.find('.');
  if (point != std::string::npos && separator != ".") text.replace(point, 1, separator);
  return text;
}

void BuiltinAmtWord(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.AmtWord(ev.TextToNumber(Arg(p, 1)));
}

void BuiltinCurrAmtWord(TEVAL& ev, TParamArray& p, std::string& r) {
  // The emptiness test must come first, as it guards the [0]. Any text starting with t or T counts
  // as yes.
  const bool international = !Arg(p, 4).empty() && LowerCase(Arg(p, 4))[0] == 't';
  r = ev.CurrAmtWord(ev.TextToNumber(Arg(p, 1)), Arg(p, 2), Arg(p, 3), international,
                     ev.TextToInteger(Arg(p, 5)));
}

constexpr TEVAL::Builtin kPack[] = {
    {"amtword", BuiltinAmtWord},
    {"curramtword", BuiltinCurrAmtWord},
};

}  // namespace

TEvalPack WordBuiltins() { return kPack; }

std::string TEVAL::AmtWord(double Act_Num) const {
  const std::string& sep = gf_.LocDecimalSeparator;
  const std::string digits = IntegerDigits(Act_Num);
  const std::string text = Formatted(Act_Num, 2, sep);
  const size_t point = text.find(sep);
  if (point == std::string::npos) throw QvException("'" + text + "' holds no decimal separator");
  const std::string paise = text.substr(point + sep.size(), 2);
  const std::string rupees = gf_.Millions ? InternationalWords(digits, true) : IndianWords(digits, false);
  std::string words;
  if (!rupees.empty()) words = "Rupees " + rupees;
  const std::string paiseWords = IndianWords(paise, gf_.Millions);
  if (!words.empty() && !paiseWords.empty()) words += " and Paise " + paiseWords;
  else if (!paiseWords.empty()) words = "Paise " + paiseWords;
  return words.empty() ? std::string() : words + " only";
}

std::string TEVAL::CurrAmtWord(double Act_Num, std::string_view CurcyName, std::string_view SubCurcyName,
                               bool MRep, int DecWidth) const {
  const std::string& sep = gf_.LocDecimalSeparator;
  const std::string digits = IntegerDigits(Act_Num);
  const std::string text = Formatted(Act_Num, DecWidth, sep);
  const size_t point = text.find(sep);
  // With DecWidth of 0 or less the text has no separator, and "0" then yields no fraction words.
  // Otherwise the digits are read as one whole number: with three decimals 1.250 is spelled from
  // 250. More than nine decimals make IndianWords throw.
  const std::string fraction =
      point == std::string::npos ? "0" : text.substr(point + sep.size(), static_cast<size_t>(DecWidth));
  // MRep picks the international scale even when Millions is off, but the "and" after the hundreds
  // still follows Millions alone. Trim takes off only the outer blanks.
  const std::string main = Trim(gf_.Millions || MRep ? InternationalWords(digits, gf_.Millions)
                                                     : IndianWords(digits, gf_.Millions));
  std::string words;
  if (!main.empty()) words = Trim(CurcyName) + " " + main;
  const std::string fractionWords = Trim(IndianWords(fraction, gf_.Millions));
  if (!words.empty() && !fractionWords.empty())
    words += " and " + std::string(SubCurcyName) + " " + fractionWords;
  else if (!fractionWords.empty())
    words = std::string(SubCurcyName) + " " + fractionWords;
  return words.empty() ? std::string() : words + " only";
}

}  // namespace qv
