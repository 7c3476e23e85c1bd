// TRowBounds: per field name (any case), a row no record of that name lies
// beyond, as the transaction store keeps it. Flat: the names in one text and
// the entries in one open-addressed table, so that a store of a few dozen
// names makes no node per name and empties in place for its next load.
// Not safe for concurrent use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TRowBounds {
 public:
  // The bound of `name`; 0 when no record has it.
  int Of(std::string_view name) const;
  // Raises the bound of `name` to `row` when that is higher. `owner`, when
  // given, is what the name belongs to (a field's definition): a later raise
  // with the same owner and the very same name finds its entry without
  // hashing the name again.
  void Raise(std::string_view name, int row, const void* owner = nullptr);
  // Every bound back to 0, the names kept: a name at 0 answers as an absent one.
  void ZeroAll();
  // Forgets every name.
  void Clear();

 private:
  // An entry is in use while its generation is the table's: emptying the
  // table is a new generation, not a walk over it.
  struct TEntry {
    uint32_t hash = 0, generation = 0, offset = 0, length = 0;
    int bound = 0;
  };
  bool Used(const TEntry& e) const { return e.generation == generation_; }
  std::string_view NameOf(const TEntry& e) const { return {names_.data() + e.offset, e.length}; }
  // The entry of `name` (hashed `hash`) or the free one where it would go.
  size_t Place(std::string_view name, uint32_t hash) const {
    const size_t mask = entries_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const TEntry& e = entries_[at];
      if (!Used(e) || (e.hash == hash && SameName(NameOf(e), name))) return at;
    }
  }
  static bool SameName(std::string_view a, std::string_view b);
  void Grow();

  std::string names_;
  std::vector<TEntry> entries_;  // a power of two long, at most half used
  size_t used_ = 0;
  uint32_t generation_ = 1;
  // Per owner (64 slots by its address), the place its last raise found,
  // in the generation it found it; emptied whenever places move.
  struct TOwner {
    const void* owner = nullptr;
    uint32_t place = 0, generation = 0;
  };
  std::array<TOwner, 64> owners_{};
};

}  // namespace qv
