/*
 * Writes bytes as hexadecimal digit pairs, high half first, and reads such pairs back, so HexBytes
 * undoes HexText in either letter case.
 */
#include "base/uHex.h"

namespace qv {

void AppendHexByte(std::string& out, unsigned char byte, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

std::string HexText(std::string_view bytes, bool lower) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) AppendHexByte(out, c, lower);
  return out;
}

std::optional<std::string> HexBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigitValue(hex[2 * i]), low = HexDigitValue(hex[2 * i + 1]);
    // A character that is no digit gives -1, whose sign bit survives the OR, so one test covers
    // both.
    if ((high | low) < 0) return std::nullopt;
    // For "4a": 4 << 4 | 10 = 74.
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

}  // namespace qv
