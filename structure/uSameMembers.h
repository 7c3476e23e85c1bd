// Whether two records hold the same values, member by member, over a list
// of their members written once (TMembers): texts by their sizes first and
// their bytes only where they hold some, which costs a reset build's check
// of an unchanged record less than the members' own comparisons, whose
// calls the compiler keeps apart. The list's sizes summed must be the
// record's size (kSize), so that a member added to the record and not to
// its list does not compile.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "structure/uStructRecords.h"

namespace qv::same_members {

[[gnu::always_inline]] inline bool Same(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  return n == b.size() && (n == 0 || std::memcmp(a.data(), b.data(), n) == 0);
}

inline bool Same(const TStringList& a, const TStringList& b) {
  if (a.CaseSensitive != b.CaseSensitive || a.Count() != b.Count()) return false;
  for (size_t i = 0; i < a.Count(); ++i)
    if (!Same(a.Items()[i], b.Items()[i])) return false;
  return true;
}

// Most are null on both sides: that is answered without a call.
[[gnu::always_inline]] inline bool Same(const TStringListPtr& a, const TStringListPtr& b) {
  if (!a.get() || !b.get()) return a.get() == b.get();
  return Same(*a, *b);
}

inline bool Same(const TDatasetRecipe& a, const TDatasetRecipe& b) { return a.rows == b.rows && Same(a.sql, b.sql); }

// Numbers, flags and nodes: their own comparison is already a plain one.
template <class T>
inline std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, pugi::xml_node>, bool>
Same(const T& a, const T& b) {
  return a == b;
}

// The part `Part` of `a` and of `b` (trivially copyable numbers and flags)
// holding the same bytes.
template <class Part>
inline bool SameBytes(const Part& a, const Part& b) {
  static_assert(std::is_trivially_copyable_v<Part>);
  return std::memcmp(&a, &b, sizeof(Part)) == 0;
}

template <class C, class T>
T MemberType(T C::*);

// The members `M...` of one record type: whether two records hold the same
// in each, and the members' sizes summed.
template <auto... M>
struct TMembers {
  template <class Record>
  static bool Same(const Record& a, const Record& b) {
    return (same_members::Same(a.*M, b.*M) && ...);
  }
  static constexpr size_t kSize = (sizeof(decltype(MemberType(M))) + ... + 0);
};

}  // namespace qv::same_members
