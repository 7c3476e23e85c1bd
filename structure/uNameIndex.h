// TFirstIndex: the position of the first element of a list per name, names
// compared without regard to ASCII case, for lists whose owner appends to
// them but which others may reorder (the transaction store sorts a form's
// fields). The index heals itself: a hit whose slot no longer holds that name,
// or a list whose length changed behind its back, rebuilds it. Not safe for
// concurrent use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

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
template <class List, class KeyOf>
class TFirstIndex {
 public:
  // The position of the first element named `name`, or -1.
  int Find(const List& list, std::string_view name) {
    if (dirty_ || covered_ != KeyOf::Size(list)) Rebuild(list);
    int at = Lookup(name);
    if (at >= 0 && !SameText(KeyOf::Key(list, at), name)) {
      Rebuild(list);
      at = Lookup(name);
    }
    return at;
  }
  // Tells the index that one element was appended at the end of `list`.
  void Appended(const List& list) {
    ++changes_;
    const size_t size = KeyOf::Size(list);
    if (dirty_ || covered_ + 1 != size) {
      dirty_ = true;
      return;
    }
    map_.try_emplace(std::string(KeyOf::Key(list, size - 1)), static_cast<int>(size - 1));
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
  int Lookup(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? -1 : it->second;
  }
  void Rebuild(const List& list) {
    ++changes_;
    map_.clear();
    covered_ = KeyOf::Size(list);
    for (size_t i = 0; i < covered_; ++i)
      map_.try_emplace(std::string(KeyOf::Key(list, i)), static_cast<int>(i));
    dirty_ = false;
  }

  std::unordered_map<std::string, int, CaseInsensitiveHash, CaseInsensitiveEqual> map_;
  size_t covered_ = 0;
  bool dirty_ = false;
  size_t changes_ = 0;
};

}  // namespace qv
