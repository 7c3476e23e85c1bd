// Finding the first of a few bytes in a text, sixteen bytes at a time where
// the processor compares them so. Pure functions; safe across threads.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

// Bit i for each of the sixteen bytes at `at` that is `a`, `b` or `c`
// (`kOrHigh`: or no ASCII), for a scan that meets several in one block.
template <bool kOrHigh = false>
inline unsigned MarksOfThree(const char* at, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(a)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(b))),
                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
  if constexpr (kOrHigh) marks = _mm_or_si128(marks, bytes);
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
#else
  unsigned marks = 0;
  for (unsigned i = 0; i < 16; ++i)
    if (at[i] == a || at[i] == b || at[i] == c || (kOrHigh && static_cast<unsigned char>(at[i]) >= 0x80))
      marks |= 1u << i;
  return marks;
#endif
}

// The place of the first of `a`, `b` or `c` at or after `from` (the text's
// size if none); `kOrHigh`: or of the first byte that is no ASCII, for a
// scan that reads those too.
template <bool kOrHigh = false>
inline size_t FirstOfThree(std::string_view text, size_t from, char a, char b, char c) {
  size_t p = from;
#if defined(__SSE2__)
  for (; p + 16 <= text.size(); p += 16)
    if (const unsigned found = MarksOfThree<kOrHigh>(text.data() + p, a, b, c))
      return p + static_cast<size_t>(__builtin_ctz(found));
#endif
  while (p < text.size() && text[p] != a && text[p] != b && text[p] != c &&
         !(kOrHigh && static_cast<unsigned char>(text[p]) >= 0x80))
    ++p;
  return p;
}

}  // namespace qv
