// Hexadecimal text of bytes, and back. Pure functions; safe across threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The value of one hexadecimal digit, either case; -1 for any other character.
int HexDigitValue(char c);
// Appends `byte` as two digits, upper-case unless `lower`.
void AppendHexByte(std::string& out, unsigned char byte, bool lower = false);
// `bytes` as hexadecimal text, two digits a byte.
std::string HexText(std::string_view bytes, bool lower = false);
// The bytes of a text of digit pairs (either case); nothing for an odd length
// or a character that is no hexadecimal digit.
std::optional<std::string> HexBytes(std::string_view hex);

}  // namespace qv
