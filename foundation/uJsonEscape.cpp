#include "foundation/uJsonEscape.h"

#include <array>

#include "base/uHex.h"

namespace qv {

namespace {

// The length of the valid UTF-8 sequence that starts at text[at]; 0 when
// none does (a stray continuation byte, an overlong or cut sequence, a
// surrogate or a code point past U+10FFFF).
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// The bytes that are not copied as they are: control characters, '"', '\\'
// and everything from 0x80 (checked as UTF-8).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (int c = 0; c < 256; ++c) special[static_cast<size_t>(c)] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return special;
}();

// Appends the escaped inside of a string literal; a byte that starts no
// valid UTF-8 sequence goes to onInvalid, which answers whether to go on.
template <class OnInvalid>
bool AppendEscaped(std::string& out, std::string_view text, OnInvalid onInvalid) {
  size_t i = 0;
  while (i < text.size()) {
    // Copy the run of plain ASCII at once.
    size_t end = i;
    while (end < text.size() && !kSpecial[static_cast<unsigned char>(text[end])]) ++end;
    if (end > i) {
      out.append(text, i, end - i);
      i = end;
      if (i == text.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const size_t length = Utf8Length(text, i)) {
        out.append(text, i, length);
        i += length;
      } else {
        if (!onInvalid(out)) return false;
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        AppendHexByte(out, c, true);
    }
    ++i;
  }
  return true;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  AppendEscaped(out, text, [](std::string& o) {
    o += "\\ufffd";
    return true;
  });
}

bool AppendJsonStringAsDumped(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out += '"';
  if (!AppendEscaped(out, text, [](std::string&) { return false; })) {
    out.resize(start);
    return false;
  }
  out += '"';
  return true;
}

}  // namespace qv
