// The pairing of two keyed lists of a definition comparison (the new and
// the stored list of fields, columns, queries ...), shared by the form and
// the report comparison. Header only; no state.
#pragma once

#include <cstddef>

#include "foundation/uStringList.h"

namespace qv {

// Walks the lower-cased keys n (new) and o (stored) as the comparison
// records them: while positions exist in both, an entry whose namesake is
// in the other list is compared with it, otherwise it is created (new) or
// deleted (stored), and the entry of the other list at the same position is
// recorded too when it has no namesake; the tail of the longer list follows.
// create(i) and remove(i) take positions in n and o, compare(ni, oi, key)
// a pair; after() runs after each step.
template <class Create, class Remove, class Compare, class After>
void PairByKey(const TStringList& n, const TStringList& o, Create create, Remove remove, Compare compare,
               After after) {
  const size_t nc = n.Count(), oc = o.Count();
  if (oc < nc) {
    for (size_t i = 0; i < oc; ++i) {
      const int j = o.IndexOf(n[i]);
      if (j >= 0) {
        compare(i, static_cast<size_t>(j), n[i]);
      } else {
        create(i);
        if (n.IndexOf(o[i]) < 0) remove(i);
      }
      after();
    }
    for (size_t i = oc; i < nc; ++i) {
      const int j = o.IndexOf(n[i]);
      if (j >= 0) compare(i, static_cast<size_t>(j), n[i]);
      else create(i);
      after();
    }
  } else {
    for (size_t i = 0; i < nc; ++i) {
      const int j = n.IndexOf(o[i]);
      if (j >= 0) {
        compare(static_cast<size_t>(j), i, o[i]);
      } else {
        remove(i);
        if (o.IndexOf(n[i]) < 0) create(i);
      }
      after();
    }
    for (size_t i = nc; i < oc; ++i) {
      const int j = n.IndexOf(o[i]);
      if (j >= 0) compare(static_cast<size_t>(j), i, o[i]);
      else remove(i);
      after();
    }
  }
}

}  // namespace qv
