#include "base/uBase64.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>

#include <iterator>
#include <sstream>

namespace qv {

namespace {

constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Keys are encoded and read on every call: done here by table rather than
// through the stream encoder.
std::string Encoded(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 2 ? 1 : 2, '=');
  }
  return out;
}

}  // namespace

std::string Base64Text(std::string_view bytes) { return Encoded(bytes, kStandardAlphabet, true); }

std::string FromBase64Text(std::string_view text) {
  std::string standard;
  standard.reserve(text.size());
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
      standard += c;
    else if (c == '-')
      standard += '+';
    else if (c == '_')
      standard += '/';
  }
  if (standard.size() % 4 == 1) standard.pop_back();
  while (standard.size() % 4 != 0) standard += '=';
  std::istringstream in(standard);
  Poco::Base64Decoder decoder(in);
  try {
    return std::string(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
  } catch (const Poco::Exception&) {
    return {};  // the text was made decodable above
  }
}

std::string Base64Url(std::string_view bytes) { return Encoded(bytes, kUrlAlphabet, false); }

std::optional<std::string> FromBase64Url(std::string_view text) {
  // The decoder passes over blanks and does not look at the last
  // character's spare bits: both would let two texts stand for one value.
  if (text.find_first_not_of(kUrlAlphabet) != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
  if (text.size() % 4 != 0) {
    const size_t last = kUrlAlphabet.find(text.back());
    const unsigned spare = text.size() % 4 == 2 ? 0xF : 0x3;
    if ((last & spare) != 0) return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    bits = (bits << 6) | static_cast<unsigned>(kUrlAlphabet.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

}  // namespace qv
