// The form evaluator's formatting of amounts: decimals cut or padded,
// grouping in thousands or in the two-digit groups of lakh notation, sign
// words or brackets, account amounts marked by the account's nature. Free
// functions over the call's decimal separator; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `value` without any ",".
std::string StripCommas(std::string_view value);
// The integer digits of `value` grouped by ",": in threes when MillionRep
// is "t" (any case), else the last three and then in twos.
std::string InsertCommas(std::string_view value, std::string_view MillionRep, std::string_view decimalSeparator);
// `value` with exactly Declen decimals (cut, not rounded; at most 21 zeros
// added), grouped when ApplyCommas is "t"; "" for "".
std::string FormatAmountValue(std::string_view value, int Declen, std::string_view ApplyCommas,
                              std::string_view MillionRep, std::string_view decimalSeparator);
// The absolute amount formatted, followed by the sign word, or in brackets
// for a negative amount when either word is "br".
std::string FormatAmount(double Value, int DecLen, std::string_view withComma, std::string_view MillionRep,
                         std::string_view NegativeRep, std::string_view PositiveRep,
                         std::string_view decimalSeparator = ".");
// The amount marked by the account nature MALIE ("a"/"e" mark negatives,
// "l"/"i" positives) with the lower-cased marker Rep, or brackets for "br".
std::string FormatAccAmount(double Value, int DecLen, std::string_view withComma, std::string_view MillionRep,
                            std::string_view MALIE, std::string_view Rep, std::string_view decimalSeparator = ".");
// The n-th item (from 1) of a comma list; "" when there is none.
std::string NthCommaItem(std::string_view value, int n);
// The integer part, cut toward zero.
double Getinteger(double Value);
// The remainder with the sign of Value; raises for a divisor of 0.
int GetMod(int Value, int Divisor);

}  // namespace qv
