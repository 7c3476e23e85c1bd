// Hash maps keyed by names compared without regard to ASCII letter case, with
// lookups by string_view that need no lower-cased copy. Safe across threads
// as any standard container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

struct TCaseHash {
  using is_transparent = void;
  static constexpr size_t kEmpty = 1469598103934665603ull;  // the hash of ""
  // The hash of a text made of one whose hash is `h` and then `s`.
  static size_t Extend(size_t h, std::string_view s) {
    uint64_t x = h;
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u + 32);
      x = (x ^ u) * 1099511628211ull;
    }
    return static_cast<size_t>(x);
  }
  size_t operator()(std::string_view s) const { return Extend(kEmpty, s); }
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
  static unsigned char Fold(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
  }
  uint64_t bits_[4] = {0, 0, 0, 0};
  bool empty_ = false;
};

}  // namespace qv
