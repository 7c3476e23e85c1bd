// Text conversions of numbers and dates the expression language reckons in:
// the general number format (15 significant digits), the report service's
// fixed pattern, strict number and integer reading, dates and date-times read
// and written with a call's format settings, and the full date-time pattern
// language (day and month names, am/pm, "c"). Free functions; safe across
// threads. Failures raise QvException with the conversion message.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace qv {

// `value` in general format: up to 15 significant digits, no trailing zeros,
// exponent form ("1E20", "1.5E-6") only beyond 15 integer digits or below
// 0.00001 in magnitude. `decimalSeparator` stands for the point.
std::string FloatToText(double value, std::string_view decimalSeparator = ".");
// `value` with the pattern "0.######################": fixed notation, at most
// 22 decimals, no trailing zeros, never an exponent.
std::string FloatToFixedText(double value, std::string_view decimalSeparator = ".");

// Strict reading of a number (surrounding blanks allowed, optional sign,
// `decimalSeparator`, optional exponent); false when the text is no number.
bool TryTextToFloat(std::string_view text, double& value, std::string_view decimalSeparator = ".");
// As TryTextToFloat; raises "'<text>' is not a valid floating point value".
double TextToFloat(std::string_view text, std::string_view decimalSeparator = ".");
// Strict reading of a 32-bit integer; raises "'<text>' is not a valid integer value".
bool TryTextToInt(std::string_view text, int& value);
int TextToInt(std::string_view text);

// A date written in the order and with the separator of `fs` (a missing
// year is this year, a two-digit year falls within 50 years of now).
bool TryTextToDate(std::string_view text, const TFormatSettings& fs, TDateTime& value);
// A date, optionally followed by a time ("hh:nn[:ss[.zzz]]" with am/pm), or a time alone.
bool TryTextToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& value);
// As the Try forms; raise "'<text>' is not a valid date" / "... date and time".
TDateTime TextToDate(std::string_view text, const TFormatSettings& fs);
TDateTime TextToDateTime(std::string_view text, const TFormatSettings& fs);

// The date part written with the short date format of `fs`.
std::string DateToText(TDateTime value, const TFormatSettings& fs);
// The date, and the long time unless the value is exactly midnight.
std::string DateTimeToText(TDateTime value, const TFormatSettings& fs);
// The time of day written with the long time format of `fs`.
std::string TimeToText(TDateTime value, const TFormatSettings& fs);

// `value` written with the full pattern language: d dd ddd dddd, m mm mmm
// mmmm (minutes right after h/hh), yy yyyy, h hh, n nn, s ss, z zzz, am/pm and
// a/p (12-hour clock), c (short date and long time), "/" and ":" as the
// separators of `fs`, quoted text copied.
std::string FormatDateTimeFull(std::string_view pattern, TDateTime value, const TFormatSettings& fs);

}  // namespace qv
