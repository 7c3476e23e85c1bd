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

// The room past its place that writing one block may take: sixteen quotes,
// the last followed by the sixteen bytes after it.
constexpr size_t kBlockRoom = kBlock * kQuote.size + kBlock;
static_assert(kXmlEscapeSlack >= kBlockRoom && kBlockRoom >= sizeof(TEntity::text));

#if !defined(__SSE2__)
// Writes the entity of `c` at `write`; answers the end of what it wrote.
char* PutEntity(char* write, char c) {
  const TEntity& e = kEntity[static_cast<unsigned char>(c)];
  std::memcpy(write, e.text, sizeof e.text);
  return write + e.size;
}
#endif

#if defined(__SSE2__)

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The bytes not written as they are, and tab and LF with them (below 0x20,
// they are told apart by the table): a bit each for sixteen bytes at once.
// '"' and '&' differ in one bit alone, as '<' and '>' do: one compare finds each pair.
unsigned SpecialBytes(__m128i bytes) {
  static_assert(('"' | 4) == '&' && ('<' | 2) == '>');
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
  const __m128i marks =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(4)), _mm_set1_epi8('&')),
                   _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, marks)));
}

unsigned QuoteBytes(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
}

// The marks of one block written over a copy of it at `write`, each entity
// followed by the sixteen bytes after its mark (so that the run up to the
// next mark is in place); `src` has sixteen bytes past the block to read.
// Answers the end of the block's text.
char* PutMarks(char* write, const char* src, unsigned marks) {
  std::memcpy(write, src, kBlock);
  ptrdiff_t shift = 0;  // what the entities so far added (less, the bytes left out)
  for (; marks; marks &= marks - 1) {
    const unsigned i = static_cast<unsigned>(__builtin_ctz(marks));
    const TEntity& e = kEntity[static_cast<unsigned char>(src[i])];
    char* const at = write + (static_cast<ptrdiff_t>(i) + shift);
    std::memcpy(at, e.text, sizeof e.text);
    std::memcpy(at + e.size, src + i + 1, kBlock);
    shift += static_cast<ptrdiff_t>(e.size) - 1;
  }
  return write + (static_cast<ptrdiff_t>(kBlock) + shift);
}

// As PutMarks for a block whose marks are all quotes, as most blocks of a
// JSON answer are: one entity, no look-up, and what is written only grows.
char* PutQuotes(char* write, const char* src, unsigned marks) {
  std::memcpy(write, src, kBlock);
  for (; marks; marks &= marks - 1) {
    const unsigned i = static_cast<unsigned>(__builtin_ctz(marks));
    std::memcpy(write + i, kQuote.text, sizeof kQuote.text);
    std::memcpy(write + i + kQuote.size, src + i + 1, kBlock);
    write += kQuote.size - 1;
  }
  return write + kBlock;
}

// One block at `src` written escaped at `write`; answers the end of its text.
// Inlined in both loops that call it: it is most of their work.
[[gnu::always_inline]] inline char* PutBlock(char* write, const char* src) {
  const __m128i bytes = Load(src);
  const unsigned marks = SpecialBytes(bytes);
  if (!marks) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(write), bytes);
    return write + kBlock;
  }
  return marks == QuoteBytes(bytes) ? PutQuotes(write, src, marks) : PutMarks(write, src, marks);
}
#endif

// Writes `text` from `p` on escaped at `write`, for as long as `end` leaves
// a block's room past it (it does at `write`); answers the end of what it
// wrote, `p` moved past what it read.
char* WriteEscaped(char* write, const char* end, std::string_view text, size_t& p) {
  const char* const in = text.data();
  const size_t n = text.size();
  const char* const limit = end - kBlockRoom;
#if defined(__SSE2__)
  // Read in place while the sixteen bytes past a block are the text's.
  if (n >= 2 * kBlock) {
    const char* src = in + p;
    const char* const last = in + (n - 2 * kBlock);
    for (; src <= last && write <= limit; src += kBlock) write = PutBlock(write, src);
    p = static_cast<size_t>(src - in);
  }
  // The last blocks are read from a copy with room past them, a short one
  // padded with bytes written as they are, cut off again.
  while (p < n && write <= limit) {
    const size_t length = n - p < kBlock ? n - p : kBlock;
    char copy[2 * kBlock];
    std::memset(copy, 'x', sizeof copy);
    std::memcpy(copy, in + p, length);
    write = PutBlock(write, copy) - (kBlock - length);
    p += length;
  }
#else
  for (; p < n && write <= limit; ++p) write = PutEntity(write, in[p]);
#endif
  return write;
}

// Appends `text` escaped to `out` in `room` bytes past its end to begin
// with, grown as what is written so far says the rest needs.
void AppendEscaped(std::string& out, std::string_view text, size_t room) {
  const size_t at = out.size();
  const size_t n = text.size();
  size_t p = 0;
  size_t written = at;
  out.resize(at + room);
  for (;;) {
    char* const begin = out.data();
    written = static_cast<size_t>(WriteEscaped(begin + written, begin + out.size(), text, p) - begin);
    if (p == n) break;
    // At least a block was read (the room holds one): the rest is taken to
    // write as much for each byte as what was read so far did, rounded up.
    const size_t rest = (n - p) * ((written - at) / p + 1);
    out.resize(written + rest + kBlockRoom);
  }
  out.resize(written);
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
  AppendEscaped(out, text, size + kXmlEscapeSlack);
}

// Half as much again as the text to begin with: a form answer's JSON,
// quotes all through it, grows once; most other text fits.
void AppendXmlEscaped(std::string& out, std::string_view text) {
  AppendEscaped(out, text, text.size() + text.size() / 2 + kBlockRoom);
}

}  // namespace qv
