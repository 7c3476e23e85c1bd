#include "transaction/uRowBounds.h"

#include <algorithm>

#include "base/uCaseBlindHash.h"
#include "base/uStrUtils.h"

namespace qv {

namespace {

size_t OwnerSlot(const void* owner) {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(owner) * 0x9e3779b97f4a7c15ull) >> 58);
}

// The name hash's low bits alone cluster short names: the table takes
// bits its high ones are mixed into.
uint32_t NameHash(std::string_view name) {
  return static_cast<uint32_t>((CaseBlindHash(name) * 0x9e3779b97f4a7c15ull) >> 32);
}

}  // namespace

bool TRowBounds::SameName(std::string_view a, std::string_view b) { return SameText(a, b); }

int TRowBounds::Of(std::string_view name) const {
  if (used_ == 0) return 0;
  const TEntry& e = entries_[Place(name, NameHash(name))];
  return Used(e) ? e.bound : 0;
}

void TRowBounds::Grow() {
  std::vector<TEntry> old = std::move(entries_);
  entries_.assign(old.empty() ? 32 : old.size() * 2, TEntry{});
  // The hashes are kept: no name is hashed again.
  const size_t mask = entries_.size() - 1;
  for (const TEntry& e : old) {
    if (!Used(e)) continue;
    size_t at = e.hash & mask;
    while (Used(entries_[at])) at = (at + 1) & mask;
    entries_[at] = e;
  }
  owners_.fill({});
}

void TRowBounds::Raise(std::string_view name, int row, const void* owner) {
  TOwner* slot = owner ? &owners_[OwnerSlot(owner)] : nullptr;
  if (slot && slot->owner == owner && slot->generation == generation_ && NameOf(entries_[slot->place]) == name) {
    entries_[slot->place].bound = std::max(entries_[slot->place].bound, row);
    return;
  }
  if ((used_ + 1) * 2 > entries_.size()) Grow();
  const uint32_t hash = NameHash(name);
  const size_t at = Place(name, hash);
  TEntry& e = entries_[at];
  if (!Used(e)) {
    if (names_.empty()) names_.reserve(512);
    e = {hash, generation_, static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), 0};
    names_.append(name);
    ++used_;
  }
  e.bound = std::max(e.bound, row);
  if (slot) *slot = {owner, static_cast<uint32_t>(at), generation_};
}

void TRowBounds::ZeroAll() {
  for (TEntry& e : entries_) e.bound = 0;
}

void TRowBounds::Clear() {
  if (used_ == 0) return;
  names_.clear();
  used_ = 0;
  // Wrapped round, an old entry could pass for a new one: then each is emptied.
  if (++generation_ == 0) {
    std::fill(entries_.begin(), entries_.end(), TEntry{});
    owners_.fill({});
    generation_ = 1;
  }
}

}  // namespace qv
