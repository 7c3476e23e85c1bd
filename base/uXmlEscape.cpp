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
  return index;
}();
constexpr std::string_view kEntities[] = {"", "&amp;", "&lt;", "&gt;", "&quot;", "&#13;"};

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
