#include "foundation/uKeyParts.h"

namespace qv {

namespace {

constexpr const char* kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string Base64Url(std::string_view bytes) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kBase64Url[(value >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kBase64Url[(value << (6 - bits)) & 0x3F];
  return out;
}

std::optional<std::string> FromBase64Url(std::string_view text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::char_traits<char>::find(kBase64Url, 64, c);
    if (!at) return std::nullopt;
    value = (value << 6) | static_cast<unsigned>(at - kBase64Url);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  // A single leftover character, or leftover bits that are set, is no encoding of ours.
  if (bits >= 6 || (value & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string KeyIdentityText(std::string_view identityPart) {
  return FromBase64Url(identityPart).value_or("");
}

std::string KeyTimeId(TDateTime at) { return FormatDateTime("yyyymmddhhnnss", at); }

std::optional<TDateTime> KeyTime(std::string_view timeId) {
  if (timeId.size() != 14 || timeId.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  auto part = [&](size_t at, size_t n) { return std::stoi(std::string(timeId.substr(at, n))); };
  const int y = part(0, 4), m = part(4, 2), d = part(6, 2), h = part(8, 2), n = part(10, 2),
            s = part(12, 2);
  if (!IsValidDateTime(y, m, d, h, n, s)) return std::nullopt;
  return EncodeDateTime(y, m, d, h, n, s);
}

}  // namespace qv
