/*
 * Decodes, checks, repairs, converts and cuts UTF-8 held in byte strings. NextCodePoint is the one
 * strict decoder: the validity check, the repair and the control character filter walk a text
 * through it, each reading a code point and going on from where it left the position. The check
 * skips ASCII runs first, and the repair runs that check before it rebuilds anything. Encoding
 * goes the other way through WriteUtf8, which the Windows-1252 conversion reaches by way of
 * AppendUtf8.
 */
#include "base/uUtf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

// `at` must be below the text's size, as the first byte is read unchecked. A failure moves on by
// one byte only, so the bytes after it are tried again as possible starts.
unsigned NextCodePoint(std::string_view text, size_t& at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    ++at;
    return c;
  }
  // 0x80..0xC1 and 0xF5..0xFF start no sequence and get length 1; 0xC0 and 0xC1 could only begin
  // overlong forms.
  const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 1) : c >= 0xC2 ? 2 : 1;
  if (n == 1 || at + n > text.size()) {
    ++at;
    return kIllFormedUtf8;
  }
  // Keeps the lead byte's payload bits: for E2 82 AC, n is 3 and the mask 0x0F, leaving 2; the
  // loop then makes 0x82 and 0x20AC.
  unsigned code = c & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[at + k]);
    if ((t & 0xC0) != 0x80) {
      ++at;
      return kIllFormedUtf8;
    }
    code = (code << 6) | (t & 0x3F);
  }
  // The smallest value that needs n bytes: E0 80 80 decodes to 0, below 0x800, and is refused as
  // overlong.
  const unsigned least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return kIllFormedUtf8;
  }
  at += n;
  return code;
}

namespace {

// The place of the first byte at or after `i` that is no ASCII (the text's
// size if none): most of most texts is ASCII, passed over sixteen bytes at
// a time where the processor reads them so, else eight.
size_t FirstNonAscii(std::string_view text, size_t i) {
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16)
    if (const unsigned high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)))))
      return i + static_cast<size_t>(__builtin_ctz(high));
#endif
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    // On a little-endian machine the lowest set bit belongs to the earliest byte: bit 31 gives 31
    // / 8 = 3. Elsewhere the byte loop below finds the place.
    if (const uint64_t high = word & 0x8080808080808080ull) {
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<size_t>(__builtin_ctzll(high)) / 8;
      break;
    }
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  // ASCII bytes are never a call of the code point reader's.
  for (size_t i = FirstNonAscii(text, 0); i < text.size(); i = FirstNonAscii(text, i))
    if (NextCodePoint(text, i) == kIllFormedUtf8) return false;
  return true;
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // Each replaced byte grows the text by two, so four of them fit before the string may have to
  // grow.
  out.reserve(text.size() + 8);
  for (size_t at = 0; at < text.size();) {
    const size_t from = at;
    if (NextCodePoint(text, at) == kIllFormedUtf8) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(from, at - from));
    }
  }
  return out;
}

char* WriteUtf8(char* out, unsigned code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x110000) {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

void AppendUtf8(std::string& out, unsigned code) {
  char bytes[4];
  // Beyond U+10FFFF the end equals the start, so nothing is appended.
  out.append(bytes, WriteUtf8(bytes, code));
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  // The characters of 0x80..0x9F; 0 marks a byte the code page leaves undefined.
  static const unsigned short kHigh[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    unsigned code = c;
    // An undefined byte keeps its own number: 0x81 is written as C2 81, while 0x80 becomes 0x20AC.
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80]) code = kHigh[c - 0x80];
    AppendUtf8(out, code);
  }
  return out;
}

std::string Utf8Head(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size(); ++end) {
    const bool lead = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    // Stops at the lead byte after the last wanted character: for C3 A9 78 and a count of 1, at
    // 78, keeping two bytes. Nothing is validated here.
    if (lead && chars++ == count) break;
  }
  return std::string(text.substr(0, end));
}

std::string WithoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    // Judged by code point, not by byte: C2 85 is dropped whole as U+0085, while C3 85 stays as
    // U+00C5.
    const unsigned code = NextCodePoint(text, at);
    if (code == '\t') out += ' ';
    else if (code == kIllFormedUtf8 || code == '\r' || code == '\n' ||
             !(code < 0x20 || (code >= 0x7F && code <= 0x9F)))
      out.append(text.substr(start, at - start));
  }
  return out;
}

}  // namespace qv
