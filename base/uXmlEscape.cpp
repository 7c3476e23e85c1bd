#include "base/uXmlEscape.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What a byte's entity adds to the text's length (wrapping for a byte left out).
size_t ExtraOf(char c) { return static_cast<size_t>(kEntity[static_cast<unsigned char>(c)].size) - 1; }

constexpr size_t kBlock = 16;

// The bytes not written as they are, and tab and LF with them (below 0x20,
// they are told apart by the table): a bit each for sixteen bytes at once.
#if defined(__SSE2__)

unsigned SpecialBytes(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, marks)));
}
#endif

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
  const char* in = text.data();
  const size_t n = text.size();
  size_t p = 0;
  size_t length = n;
#if defined(__SSE2__)
  // Most bytes are written as they are: only the marked ones are looked up.
  for (; p + kBlock <= n; p += kBlock)
    for (unsigned m = SpecialBytes(in + p); m; m &= m - 1)
      length += ExtraOf(in[p + static_cast<size_t>(__builtin_ctz(m))]);
#endif
  for (; p < n; ++p) length += ExtraOf(in[p]);
  const size_t at = out.size();
  // Room past the end for a whole block or padded entity, cut off once written.
  out.resize(at + length + kBlock);
  char* write = out.data() + at;
  p = 0;
#if defined(__SSE2__)
  for (; p + kBlock <= n; p += kBlock) {
    unsigned m = SpecialBytes(in + p);
    if (!m) {
      std::memcpy(write, in + p, kBlock);
      write += kBlock;
      continue;
    }
    // Each plain run is copied a block at a time from a copy of the block
    // padded with room, its marked byte then written over what went too far.
    char block[2 * kBlock] = {};
    std::memcpy(block, in + p, kBlock);
    size_t from = 0;
    for (; m; m &= m - 1) {
      const size_t i = static_cast<size_t>(__builtin_ctz(m));
      std::memcpy(write, block + from, kBlock);
      write += i - from;
      const TEntity& e = kEntity[static_cast<unsigned char>(block[i])];
      std::memcpy(write, e.text, sizeof e.text);
      write += e.size;
      from = i + 1;
    }
    std::memcpy(write, block + from, kBlock);
    write += kBlock - from;
  }
#endif
  for (; p < n; ++p) {
    const TEntity& e = kEntity[static_cast<unsigned char>(in[p])];
    std::memcpy(write, e.text, sizeof e.text);
    write += e.size;
  }
  out.resize(at + length);
}

}  // namespace qv
