// Numbers as the platform writes and reads them: the general format (15
// significant digits), the report service's fixed pattern, and strict
// reading of numbers and integers. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `value` in general format: up to 15 significant digits, no trailing zeros,
// exponent form ("1E20", "1.5E-6") only beyond 15 integer digits or below
// 0.00001 in magnitude. `decimalSeparator` stands for the point.
std::string FloatToText(double value, std::string_view decimalSeparator = ".");
// `value` with the pattern "0.######################": fixed notation, at most
// 22 decimals, no trailing zeros, never an exponent.
std::string FloatToFixedText(double value, std::string_view decimalSeparator = ".");

// What TryTextToFloat reads back from FloatToText(value) (FloatToFixedText
// when `fixedPattern`), worked out mostly without making the text: the value
// rounded to its 15 significant digits. False when that text is no number
// (infinite or NaN values).
bool TextRoundTripValue(double value, bool fixedPattern, double& readBack);

// Fast reading of a plain decimal: an optional "-", at most 15 digits and at
// most one `decimalChar`, nothing else; the value is the one TryTextToFloat
// reads. False for any other text.
bool ReadPlainDecimal(std::string_view text, char decimalChar, double& value);

// Strict reading of a number (surrounding blanks allowed, optional sign,
// `decimalSeparator`, optional exponent); false when the text is no number.
bool TryTextToFloat(std::string_view text, double& value, std::string_view decimalSeparator = ".");
// As TryTextToFloat; raises "'<text>' is not a valid floating point value".
double TextToFloat(std::string_view text, std::string_view decimalSeparator = ".");
// Strict reading of a 32-bit integer: blanks around it allowed, one optional
// sign, nothing else. TextToInt raises "'<text>' is not a valid integer value"
// with the text as given.
bool TryTextToInt(std::string_view text, int& value);
int TextToInt(std::string_view text);
// The message TextToInt raises for `text`, for callers that log it instead.
std::string NotAnIntegerMessage(std::string_view text);

// `value` taken as a fixed-point amount of four decimals and written with a
// display mask of "#" (optional digit) and "0" (required digit) characters
// around one `decimalSeparator`: as many decimals as the mask has after the
// separator (rounded, halves away from zero), at least as many integer
// digits as it has "0" before it, a "-" for a negative result; a mask
// without "0" writes an amount that rounds to zero as "".
std::string FormatFloatMask(double value, std::string_view mask, std::string_view decimalSeparator = ".");

}  // namespace qv
