// TFirstIndex: the position of the first element of a list per name, names
// compared without regard to ASCII case, for lists whose owner appends to
// them but which others may reorder (the transaction store sorts a form's
// fields). The index heals itself: a hit whose slot no longer holds that name,
// or a list whose length changed behind its back, rebuilds it. Not safe for
// concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/uStrUtils.h"

namespace qv {

// Not noexcept on purpose: the standard library then keeps each node's hash,
// so that a probe compares hashes before names and walks a bucket, and a
// rehash moves nodes, without hashing a name again.
struct CaseInsensitiveHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};

struct CaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};

// KeyOf supplies `static size_t Size(const List&)` and
// `static Key(const List&, size_t)` answering the name (a string or a view).
// Open addressing over the list's own names: a slot holds a position and the
// name's hash, so that a look-up hashes the name once and compares it once
// with the name the list holds there, which is also the check that the list
// was not reordered.
template <class List, class KeyOf>
class TFirstIndex {
 public:
  // The position of the first element named `name`, or -1.
  int Find(const List& list, std::string_view name) {
    if (dirty_ || covered_ != KeyOf::Size(list)) Rebuild(list);
    if (slots_.empty()) return -1;
    const size_t hash = CaseInsensitiveHash{}(name);
    const int at = Probe(list, name, hash, true);
    if (at != kMoved) return at;
    Rebuild(list);
    return Probe(list, name, hash, false);
  }
  // Tells the index that one element was appended at the end of `list`.
  void Appended(const List& list) {
    ++changes_;
    const size_t size = KeyOf::Size(list);
    if (dirty_ || covered_ + 1 != size) {
      dirty_ = true;
      return;
    }
    Insert(list, size - 1);
    covered_ = size;
  }
  // Tells the index that elements moved (an insertion inside the list).
  void Invalidate() {
    ++changes_;
    dirty_ = true;
  }
  // Grows at every change of the index, so that an owner can tell whether
  // it still holds what was last copied into it.
  size_t Changes() const { return changes_; }

 private:
  struct Slot {
    size_t hash = 0;
    int32_t at = 0;  // position + 1; 0 for a free slot
  };
  static constexpr int kMoved = -2;
  static constexpr size_t kFirstSize = 16;
  // The first slot tried for `hash`: its bits spread by a multiplication,
  // since names alike but for their last letters differ in the hash's high
  // bits, and the low bits alone would crowd them together.
  static size_t Start(size_t hash, size_t mask) {
    return static_cast<size_t>((uint64_t{hash} * 0x9e3779b97f4a7c15ull) >> 32) & mask;
  }

  // `name`'s position, -1 when it is not there; kMoved (when `heal`) where a
  // slot of its hash holds another name, as a list reordered leaves it.
  int Probe(const List& list, std::string_view name, size_t hash, bool heal) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Start(hash, mask);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.at == 0) return -1;
      if (s.hash != hash) continue;
      if (SameText(KeyOf::Key(list, static_cast<size_t>(s.at - 1)), name)) return s.at - 1;
      if (heal) return kMoved;
    }
  }
  // Notes list[at] unless an earlier element has its name: the first wins.
  void Insert(const List& list, size_t at) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const auto name = KeyOf::Key(list, at);
    const size_t hash = CaseInsensitiveHash{}(name);
    const size_t mask = slots_.size() - 1;
    size_t i = Start(hash, mask);
    for (; slots_[i].at != 0; i = (i + 1) & mask)
      if (slots_[i].hash == hash && SameText(KeyOf::Key(list, static_cast<size_t>(slots_[i].at - 1)), name)) return;
    slots_[i] = Slot{hash, static_cast<int32_t>(at + 1)};
    ++count_;
  }
  // Doubles the slots and places again those noted, by their kept hashes.
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? kFirstSize : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.at != 0) {
        size_t i = Start(s.hash, mask);
        while (slots_[i].at != 0) i = (i + 1) & mask;
        slots_[i] = s;
      }
  }
  void Rebuild(const List& list) {
    ++changes_;
    covered_ = KeyOf::Size(list);
    size_t size = kFirstSize;
    while (size < (covered_ + 1) * 2) size *= 2;
    slots_.assign(covered_ == 0 ? 0 : size, Slot{});
    count_ = 0;
    for (size_t i = 0; i < covered_; ++i) Insert(list, i);
    dirty_ = false;
  }

  std::vector<Slot> slots_;  // a power of two long, or empty
  size_t count_ = 0;
  size_t covered_ = 0;
  bool dirty_ = false;
  size_t changes_ = 0;
};

}  // namespace qv
