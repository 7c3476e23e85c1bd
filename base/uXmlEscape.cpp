#include "base/uXmlEscape.h"

#include <array>

namespace qv {

namespace {

// For each byte, the index of its entity in kEntities, or 0 when it is written as it is.
constexpr std::array<unsigned char, 256> kEntityIndex = [] {
  std::array<unsigned char, 256> index{};
  index[static_cast<unsigned char>('&')] = 1;
  index[static_cast<unsigned char>('<')] = 2;
  index[static_cast<unsigned char>('>')] = 3;
  index[static_cast<unsigned char>('"')] = 4;
  index[static_cast<unsigned char>('\r')] = 5;
  // Control characters XML 1.0 has no way to write (not even as a character
  // reference) are left out, so that what is written always parses.
  for (unsigned c = 0; c < 0x20; ++c)
    if (c != '\t' && c != '\n' && c != '\r') index[c] = 6;
  return index;
}();
constexpr std::string_view kEntities[] = {"", "&amp;", "&lt;", "&gt;", "&quot;", "&#13;", ""};

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
  size_t length = text.size();
  for (unsigned char c : text) length += kEntities[kEntityIndex[c]].size() - (kEntityIndex[c] ? 1 : 0);
  size_t at = out.size();
  out.resize(at + length);
  char* write = out.data() + at;
  for (unsigned char c : text) {
    if (unsigned char entity = kEntityIndex[c]) {
      for (char e : kEntities[entity]) *write++ = e;
    } else {
      *write++ = static_cast<char>(c);
    }
  }
}

}  // namespace qv
