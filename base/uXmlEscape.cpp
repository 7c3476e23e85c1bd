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

constexpr TEntity kQuote = kEntity[static_cast<unsigned char>('"')];

// What a byte's entity adds to the text's length (wrapping for a byte left out).
size_t ExtraOf(char c) { return static_cast<size_t>(kEntity[static_cast<unsigned char>(c)].size) - 1; }

constexpr size_t kBlock = 16;

// The bits set in each byte's value.
constexpr std::array<unsigned char, 256> kBitsOf = [] {
  std::array<unsigned char, 256> bits{};
  for (unsigned b = 1; b < 256; ++b) bits[b] = static_cast<unsigned char>(bits[b >> 1] + (b & 1));
  return bits;
}();
static_assert(kXmlEscapeSlack >= kBlock && kXmlEscapeSlack >= sizeof(TEntity::text));

// Writes the entity of `c` at `write`; answers the end of what it wrote.
char* PutEntity(char* write, char c) {
  const TEntity& e = kEntity[static_cast<unsigned char>(c)];
  std::memcpy(write, e.text, sizeof e.text);
  return write + e.size;
}

#if defined(__SSE2__)

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The bytes not written as they are, and tab and LF with them (below 0x20,
// they are told apart by the table): a bit each for sixteen bytes at once.
unsigned SpecialBytes(__m128i bytes) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, marks)));
}

unsigned QuoteBytes(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
}
#endif

// Writes `text` escaped at `write`, which has room for its escaped size and
// kXmlEscapeSlack more; answers the end of the escaped text.
char* WriteEscaped(char* write, std::string_view text) {
  const char* in = text.data();
  const size_t n = text.size();
  size_t p = 0;
#if defined(__SSE2__)
  for (; p + kBlock <= n; p += kBlock) {
    const __m128i bytes = Load(in + p);
    unsigned m = SpecialBytes(bytes);
    if (!m) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(write), bytes);
      write += kBlock;
      continue;
    }
    // Each plain run is copied a block at a time from a copy of the block
    // padded with room, its marked byte then written over what went too far.
    char block[2 * kBlock] = {};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), bytes);
    size_t from = 0;
    if (m == QuoteBytes(bytes)) {
      // Quotes only, as most blocks of a JSON answer hold: one entity, no look-up.
      for (; m; m &= m - 1) {
        const size_t i = static_cast<size_t>(__builtin_ctz(m));
        std::memcpy(write, block + from, kBlock);
        write += i - from;
        std::memcpy(write, kQuote.text, sizeof kQuote.text);
        write += kQuote.size;
        from = i + 1;
      }
    } else {
      for (; m; m &= m - 1) {
        const size_t i = static_cast<size_t>(__builtin_ctz(m));
        std::memcpy(write, block + from, kBlock);
        write = PutEntity(write + (i - from), block[i]);
        from = i + 1;
      }
    }
    std::memcpy(write, block + from, kBlock);
    write += kBlock - from;
  }
#endif
  for (; p < n; ++p) write = PutEntity(write, in[p]);
  return write;
}

}  // namespace

size_t XmlEscapedSize(std::string_view text) {
  const char* in = text.data();
  const size_t n = text.size();
  size_t p = 0;
  size_t length = n;
#if defined(__SSE2__)
  // Most bytes are written as they are: only the marked ones are looked up,
  // and a block whose marks are all quotes is counted whole.
  for (; p + kBlock <= n; p += kBlock) {
    const __m128i bytes = Load(in + p);
    unsigned m = SpecialBytes(bytes);
    if (!m) continue;
    if (m == QuoteBytes(bytes)) {
      length += (kQuote.size - 1) * (kBitsOf[m & 0xff] + kBitsOf[m >> 8]);
      continue;
    }
    for (; m; m &= m - 1) length += ExtraOf(in[p + static_cast<size_t>(__builtin_ctz(m))]);
  }
#endif
  for (; p < n; ++p) length += ExtraOf(in[p]);
  return length;
}

void AppendXmlEscaped(std::string& out, std::string_view text, size_t size) {
  const size_t at = out.size();
  // Room past the end for a whole block or padded entity, cut off once written.
  out.resize(at + size + kXmlEscapeSlack);
  WriteEscaped(out.data() + at, text);
  out.resize(at + size);
}

void AppendXmlEscaped(std::string& out, std::string_view text) { AppendXmlEscaped(out, text, XmlEscapedSize(text)); }

}  // namespace qv
