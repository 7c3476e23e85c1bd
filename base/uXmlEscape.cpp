#include "base/uXmlEscape.h"

#include <array>
#include <cstring>

namespace qv {

namespace {

// Each byte's entity: its text (padded, so that it is copied whole), and
// how many bytes it writes (1 for a byte written as it is, 0 for one left out).
struct TEntity {
  char text[8];
  unsigned char size;
};

constexpr std::array<TEntity, 256> kEntity = [] {
  std::array<TEntity, 256> entity{};
  for (unsigned c = 0; c < 256; ++c) entity[c] = {{static_cast<char>(c)}, 1};
  entity[static_cast<unsigned char>('&')] = {"&amp;", 5};
  entity[static_cast<unsigned char>('<')] = {"&lt;", 4};
  entity[static_cast<unsigned char>('>')] = {"&gt;", 4};
  entity[static_cast<unsigned char>('"')] = {"&quot;", 6};
  entity[static_cast<unsigned char>('\r')] = {"&#13;", 5};
  // Control characters XML 1.0 has no way to write (not even as a character
  // reference) are left out, so that what is written always parses.
  for (unsigned c = 0; c < 0x20; ++c)
    if (c != '\t' && c != '\n' && c != '\r') entity[c] = {{}, 0};
  return entity;
}();

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
  size_t length = 0;
  for (unsigned char c : text) length += kEntity[c].size;
  const size_t at = out.size();
  // Room for a whole padded entity past the end, cut off once written.
  out.resize(at + length + sizeof(TEntity::text));
  char* write = out.data() + at;
  for (unsigned char c : text) {
    const TEntity& e = kEntity[c];
    std::memcpy(write, e.text, sizeof e.text);
    write += e.size;
  }
  out.resize(at + length);
}

}  // namespace qv
