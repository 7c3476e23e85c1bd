// Text forms of the transaction store: record ids, loaded numbers and dates,
// and the fixed-width saved-id entries. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace qv {

// A record id as decimal text without decimals ("0" for none).
std::string IdText(double id);
// The number of a text ("" is 0); raises QvException for a text that is not one.
double IdNumber(std::string_view text);
// A number read from a column, as the store keeps it: plain decimal text kept
// digit for digit without trailing fraction zeros ("12.50" -> "12.5", "7.00" ->
// "7", "-0" -> "0"); any other form through the shortest float text.
std::string LoadedNumberText(std::string_view columnText);
// The order in which the counter rows of a field are chosen: the active row
// first, then by the row's own id, so that every engine picks the same row.
inline constexpr char kCounterRowOrder[] = " order by activesequence desc, sequenceid";
// Whether a counter row was made for one value of a dynamic prefix (its
// prefix field a single apostrophe, or the description such rows carry).
bool IsDynamicPrefixCounter(std::string_view prefixField, std::string_view description);
// Whether a primary row's "cancel" column text marks it cancelled ("T" in
// any case, or "1").
bool CancelledText(std::string_view cancel);
// A date-time in the process's date format, with " hh:nn:ss" when the time
// of day is not midnight.
std::string ProcessDateTimeText(TDateTime value, const TFormatSettings& format);
// A position of a field's value index (TFld::DataRows), read as std::stoul
// reads it, raising as it does; the decimal text the store writes without
// its conversion's cost.
size_t IndexedPosition(const std::string& text);
// The same position read as std::strtoul reads it in base 10 (0 for a text
// that holds no number, the largest value past it), for the readers that
// treat a failed read as a stale index rather than an error.
size_t ScannedPosition(const std::string& text);

}  // namespace qv
