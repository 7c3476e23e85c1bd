#include "base/uHex.h"

#include <array>

namespace qv {

namespace {

// Each character's digit value, -1 for a character that is none: a large
// value read from the database is decoded a character at a time.
constexpr std::array<signed char, 256> kDigitValue = [] {
  std::array<signed char, 256> value{};
  value.fill(-1);
  for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
  return value;
}();

}  // namespace

int HexDigitValue(char c) { return kDigitValue[static_cast<unsigned char>(c)]; }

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
    if ((high | low) < 0) return std::nullopt;
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

}  // namespace qv
