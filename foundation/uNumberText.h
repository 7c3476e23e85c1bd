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

// Strict reading of a number (surrounding blanks allowed, optional sign,
// `decimalSeparator`, optional exponent); false when the text is no number.
bool TryTextToFloat(std::string_view text, double& value, std::string_view decimalSeparator = ".");
// As TryTextToFloat; raises "'<text>' is not a valid floating point value".
double TextToFloat(std::string_view text, std::string_view decimalSeparator = ".");
// Strict reading of a 32-bit integer; raises "'<text>' is not a valid integer value".
bool TryTextToInt(std::string_view text, int& value);
int TextToInt(std::string_view text);

}  // namespace qv
