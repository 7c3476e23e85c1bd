// Where each name of an evaluator's variable table stands: an open-addressing
// index of positions in the table's own list of lower-case names, so that a
// table is looked up without a lower-cased copy and copied as one vector.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/uCaseBlindHash.h"
#include "foundation/uCaseMap.h"

namespace qv {

class TVarSlots {
 public:
  // The hash a name is placed by, alike for names alike but for the case of
  // "A".."Z": a caller that looks a name up and then adds it works it out
  // once. A word at a time, not the case maps' multiplication a letter.
  static size_t Hash(std::string_view name) { return CaseBlindHash(name); }
  // The position of `name` (any case) in `names`, the list this index was
  // built over; -1 when it is not there.
  int Find(std::string_view name, const std::vector<std::string>& names) const {
    if (slots_.empty() || !starts_.MayHold(name)) return -1;
    return Probe(name, names, Hash(name));
  }
  // False only when no name noted can equal `name`: a caller may skip
  // working out its hash.
  bool MayHold(std::string_view name) const { return !slots_.empty() && starts_.MayHold(name); }
  // As Find, `hash` being Hash(name).
  int Find(std::string_view name, const std::vector<std::string>& names, size_t hash) const {
    if (slots_.empty() || !starts_.MayHold(name)) return -1;
    return Probe(name, names, hash);
  }
  // Notes names[at], a lower-case name not yet in the index.
  void Add(const std::vector<std::string>& names, size_t at) { Add(names, at, Hash(names[at])); }
  // As Add, `hash` being Hash(names[at]).
  void Add(const std::vector<std::string>& names, size_t at, size_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(names);
    Place(names[at], at, hash);
    ++count_;
  }
  void Clear() { *this = TVarSlots(); }
  // Two texts byte for byte: for the short names of a table, without a call
  // to compare them.
  static bool Same(const std::string& a, std::string_view b) { return Equal<false>(a, b); }
  // `name` (any case) against a name of the table, lower case already: only
  // the asked name's letters need folding.
  static bool SameAsLower(const std::string& lower, std::string_view name) { return Equal<true>(lower, name); }

 private:
  // `name` against `lower` eight bytes at a time, its letters folded first
  // when kFold.
  template <bool kFold>
  static bool Equal(const std::string& lower, std::string_view name) {
    const size_t n = name.size();
    if (lower.size() != n) return false;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t word = kFold ? TCaseHash::FoldedWord(name.data() + i) : TCaseHash::Word(name.data() + i);
      if (TCaseHash::Word(lower.data() + i) != word) return false;
    }
    for (; i < n; ++i) {
      const unsigned char c = kFold ? TCaseHash::Folded(name[i]) : static_cast<unsigned char>(name[i]);
      if (c != static_cast<unsigned char>(lower[i])) return false;
    }
    return true;
  }
  static constexpr size_t kFirstSize = 512;
  // The first slot tried for `hash`: its bits spread by a multiplication,
  // since names alike but for their last letters differ in a word hash's
  // high bits, and the low bits alone would crowd them together.
  static size_t Start(size_t hash, size_t mask) {
    return static_cast<size_t>((uint64_t{hash} * 0x9e3779b97f4a7c15ull) >> 32) & mask;
  }
  int Probe(std::string_view name, const std::vector<std::string>& names, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Start(hash, mask);; i = (i + 1) & mask) {
      const int32_t at = slots_[i];
      if (at == 0) return -1;
      if (SameAsLower(names[static_cast<size_t>(at - 1)], name)) return at - 1;
    }
  }
  void Place(std::string_view name, size_t at, size_t hash) {
    const size_t mask = slots_.size() - 1;
    size_t i = Start(hash, mask);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<int32_t>(at + 1);
    starts_.Add(name);
  }
  // Doubles the slots and places again the names noted so far.
  void Grow(const std::vector<std::string>& names) {
    std::vector<int32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? kFirstSize : old.size() * 2, 0);
    for (const int32_t noted : old)
      if (noted != 0) {
        const std::string& name = names[static_cast<size_t>(noted - 1)];
        Place(name, static_cast<size_t>(noted - 1), Hash(name));
      }
  }
  std::vector<int32_t> slots_;  // position + 1, 0 for a free slot; a power of two long
  size_t count_ = 0;
  TCaseStarts starts_;
};

// A name the code registers again and again (the active row, say): its
// lower-case text and hash, worked out once, and the position it last stood
// at in a table, which a table checks against its own name there before
// looking the name up. The position is only a guess any table may correct:
// no value goes with it, so one serves every table and thread. Its name stays (a literal).
class TVarSpot {
 public:
  explicit TVarSpot(std::string_view lowerName) : name_(lowerName), hash_(TVarSlots::Hash(lowerName)) {}
  std::string_view Name() const { return name_; }
  size_t NameHash() const { return hash_; }
  int Guess() const { return at_.load(std::memory_order_relaxed); }
  void Note(int at) const { at_.store(at, std::memory_order_relaxed); }

 private:
  std::string_view name_;
  size_t hash_;
  mutable std::atomic<int> at_{-1};
};

}  // namespace qv
