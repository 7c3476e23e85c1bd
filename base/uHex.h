// Hexadecimal text of bytes, and back. Pure functions; safe across threads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

namespace hex_detail {
// Each character's digit value, -1 for a character that is none. In the
// header, so that the loops decoding large values read it in place.
inline constexpr std::array<signed char, 256> kDigitValue = [] {
  std::array<signed char, 256> value{};
  value.fill(-1);
  for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
  return value;
}();
}  // namespace hex_detail

// The value of one hexadecimal digit, either case; -1 for any other character.
inline int HexDigitValue(char c) { return hex_detail::kDigitValue[static_cast<unsigned char>(c)]; }
// Appends `byte` as two digits, upper-case unless `lower`.
void AppendHexByte(std::string& out, unsigned char byte, bool lower = false);
// `bytes` as hexadecimal text, two digits a byte.
std::string HexText(std::string_view bytes, bool lower = false);
// The bytes of a text of digit pairs (either case); nothing for an odd length
// or a character that is no hexadecimal digit.
std::optional<std::string> HexBytes(std::string_view hex);

}  // namespace qv
