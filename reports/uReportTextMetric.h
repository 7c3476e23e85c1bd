// The text metric of the report grid and of HTML column captions: a fixed
// width per character of the 8-point grid font. Free function; safe across
// threads.
#pragma once

#include <string_view>

namespace qv {

inline int ReportTextPixels(std::string_view text) {
  constexpr int kCharPixels = 7;
  return static_cast<int>(text.size()) * kCharPixels;
}

}  // namespace qv
