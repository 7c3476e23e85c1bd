// Number texts of the report engine: values written in fixed notation with a
// column's decimals, and sums kept as shortest decimal texts. Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uSharedTypes.h"

namespace qv {

// True for a column of numbers (data type "n"); asked for every cell.
inline bool IsNumeric(const TColData& column) { return column.datatype == "n"; }

// `value` in fixed notation with `decimals` decimals (halves away from zero),
// "." as the decimal point; a negative zero is written without its sign.
std::string FixedText(double value, int decimals);
// FixedText of the number `text` reads as, worked out on its digits where
// that gives the same text: `text` a plain decimal (an optional "-", digits,
// optionally "." and digits) whose integer digits and `decimals` together
// come to at most 15, so that a double holds every digit that is written.
// False, with `out` untouched, for any other text.
bool FixedTextOfDecimal(std::string_view text, int decimals, std::string& out);
// True when `text` already is what FixedText writes for it: an optional "-",
// digits without a leading zero (but "0"), and a point with exactly
// `decimals` digits (none when decimals is 0); at most 15 digits.
bool IsFixedText(std::string_view text, int decimals);
// The sum of two number texts as the shortest decimal text (15 significant
// digits); false, with `sum` untouched, when either is no number.
bool AddNumberTexts(std::string_view a, std::string_view b, std::string& sum);

}  // namespace qv
