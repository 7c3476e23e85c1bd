// Whether two texts of a field hold the same value, as a change record asks:
// numbers ("n", "" being 0) and dates ("d", in the state's date format) as
// values, so that "10" is 10.00; anything else, and a text that reads as no
// number or date, as text. Safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

inline bool SameFieldValue(const TGeneralFunctions& gf, std::string_view type, const std::string& a,
                           const std::string& b) {
  if (a == b) return true;
  if (type == "n") {
    try {
      return gf.strtofloatz(a) == gf.strtofloatz(b);
    } catch (const QvException&) {
      return false;
    }
  }
  if (type == "d") {
    TDateTime x = 0, y = 0;
    return TryTextToDateTime(Trim(a), gf.ShortDateFormat, x) && TryTextToDateTime(Trim(b), gf.ShortDateFormat, y) &&
           x == y;
  }
  return false;
}

}  // namespace qv
