// Finding the first of a few bytes in a text, sixteen bytes at a time where
// the processor compares them so. Pure functions; safe across threads.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

// The place of the first of `a`, `b` or `c` at or after `from` (the text's
// size if none); `kOrHigh`: or of the first byte that is no ASCII, for a
// scan that reads those too.
template <bool kOrHigh = false>
inline size_t FirstOfThree(std::string_view text, size_t from, char a, char b, char c) {
  size_t p = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; p + 16 <= text.size(); p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p));
    __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)), _mm_cmpeq_epi8(bytes, vc));
    if constexpr (kOrHigh) marks = _mm_or_si128(marks, bytes);
    if (const int found = _mm_movemask_epi8(marks)) return p + static_cast<size_t>(__builtin_ctz(found));
  }
#endif
  while (p < text.size() && text[p] != a && text[p] != b && text[p] != c &&
         !(kOrHigh && static_cast<unsigned char>(text[p]) >= 0x80))
    ++p;
  return p;
}

}  // namespace qv
