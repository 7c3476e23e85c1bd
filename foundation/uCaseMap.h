// Hash maps keyed by names compared without regard to ASCII letter case, with
// lookups by string_view that need no lower-cased copy. Safe across threads
// as any standard container.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

struct TCaseHash {
  using is_transparent = void;
  static constexpr size_t kEmpty = 1469598103934665603ull;  // the hash of ""
  // The hash of a text made of one whose hash is `h` and then `s`, its
  // letters folded eight at a time.
  static size_t Extend(size_t h, std::string_view s) {
    uint64_t x = h;
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w = FoldedWord(p);
      for (int k = 0; k < 8; ++k, w >>= 8) x = (x ^ (w & 0xff)) * kPrime;
    }
    for (; n > 0; ++p, --n) x = (x ^ Folded(*p)) * kPrime;
    return static_cast<size_t>(x);
  }
  size_t operator()(std::string_view s) const { return Extend(kEmpty, s); }

  // "A".."Z" lowered, every other byte as it is.
  static unsigned char Folded(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
  }
  // Eight bytes at `p`, the first the lowest.
  static uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  // Word(p) with each of "A".."Z" lowered.
  static uint64_t FoldedWord(const char* p) {
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t high = 0x8080808080808080ull;
    const uint64_t w = Word(p);
    const uint64_t low = w & ~high;
    // The high bit of a byte set where its low seven bits reach "A", and
    // where they pass "Z".
    const uint64_t fromA = low + 0x3f3f3f3f3f3f3f3full, pastZ = low + 0x2525252525252525ull;
    const uint64_t upper = fromA & ~pastZ & ~w & high;
    return w | (upper >> 2);
  }

 private:
  static constexpr uint64_t kPrime = 1099511628211ull;
};

struct TCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }
};

template <class V>
using TCaseMap = std::unordered_map<std::string, V, TCaseHash, TCaseEqual>;

// The first characters (ASCII case folded) of the names of a case map: a
// name whose first character is not among them is not in the map, so a
// lookup of it can be skipped (a number where a name may stand, say).
class TCaseStarts {
 public:
  void Add(std::string_view name) {
    if (name.empty()) {
      empty_ = true;
      return;
    }
    const unsigned char c = Fold(name[0]);
    bits_[c >> 6] |= uint64_t{1} << (c & 63);
  }
  // False only when no added name can equal `name`.
  bool MayHold(std::string_view name) const {
    if (name.empty()) return empty_;
    const unsigned char c = Fold(name[0]);
    return (bits_[c >> 6] >> (c & 63)) & 1;
  }
  void Clear() { *this = TCaseStarts(); }

 private:
  static unsigned char Fold(char c) { return TCaseHash::Folded(c); }
  uint64_t bits_[4] = {0, 0, 0, 0};
  bool empty_ = false;
};

}  // namespace qv
