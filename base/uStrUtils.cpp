#include "base/uStrUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/uCaseBlindHash.h"

namespace qv {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string LowerCase(std::string_view s) {
  std::string r(s);
  LowerInPlace(r);
  return r;
}

void LowerInPlace(std::string& s) {
  for (char& c : s) c = Lower(c);
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

namespace {

// Eight bytes with each of A-Z lowered and every other byte (those of 0x80
// and above too) as it is: names are compared a word at a time.
uint64_t LowerWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low = x & (0x7f * kOnes);
  const uint64_t fromA = low + (0x80 - 'A') * kOnes;     // top bit: at least 'A'
  const uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;  // top bit: past 'Z'
  const uint64_t upper = fromA & ~pastZ & ~x & (0x80 * kOnes);
  return x | (upper >> 2);
}

template <typename T>
uint64_t Load(const char* p) {
  T w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

bool SameWord(uint64_t x, uint64_t y) { return x == y || LowerWord(x) == LowerWord(y); }

// A text shorter than a word as one: two overlapping halves, or its first,
// middle and last bytes. Always inlined: a call cost what the compare did.
inline __attribute__((always_inline)) uint64_t ShortWord(const char* t, size_t n) {
  if (n >= 4) return Load<uint32_t>(t) | Load<uint32_t>(t + n - 4) << 32;
  if (n == 0) return 0;
  return uint64_t{static_cast<unsigned char>(t[0])} | uint64_t{static_cast<unsigned char>(t[n / 2])} << 8 |
         uint64_t{static_cast<unsigned char>(t[n - 1])} << 16;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  // Whole words, the last one overlapping the one before where the length
  // is no multiple of eight.
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (!SameWord(Load<uint64_t>(p + i), Load<uint64_t>(q + i))) return false;
    return SameWord(Load<uint64_t>(p + n - 8), Load<uint64_t>(q + n - 8));
  }
  return SameWord(ShortWord(p, n), ShortWord(q, n));
}

size_t CaseBlindHash(std::string_view s) {
  const size_t n = s.size();
  const char* p = s.data();
  // The same words as SameText compares, lowered, so texts it finds alike
  // hash alike.
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  const auto mix = [&h](uint64_t word) {
    h = (h ^ LowerWord(word)) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) mix(Load<uint64_t>(p + i));
    mix(Load<uint64_t>(p + n - 8));
  } else {
    mix(ShortWord(p, n));
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

bool ContainsText(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  // Only where the part's first letter stands, in either case (each found by
  // memchr), is the rest compared.
  const char first = Lower(part[0]), firstUp = Upper(first);
  const char* const begin = text.data();
  const char* const end = begin + (text.size() - part.size()) + 1;  // past the last start
  const auto next = [&](const char* from, char c) {
    const void* at = from < end ? std::memchr(from, c, static_cast<size_t>(end - from)) : nullptr;
    return at ? static_cast<const char*>(at) : end;
  };
  const char* lower = next(begin, first);
  const char* upper = firstUp == first ? end : next(begin, firstUp);
  while (lower != end || upper != end) {
    const char* at = lower < upper ? lower : upper;
    size_t k = 1;
    while (k < part.size() && Lower(at[k]) == Lower(part[k])) ++k;
    if (k == part.size()) return true;
    if (at == lower) lower = next(at + 1, first);
    else upper = next(at + 1, firstUp);
  }
  return false;
}

std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

bool WildcardMatch(std::string_view pattern, std::string_view text, bool questionMark) {
  // Greedy, with one back-track point (the last "*"): linear for patterns
  // with a single "*". A "*" in the pattern is always the wildcard, also
  // where the text holds a "*" itself.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ((questionMark && pattern[p] == '?') || Lower(pattern[p]) == Lower(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace qv
