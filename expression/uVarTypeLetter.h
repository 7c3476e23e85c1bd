// The variable type letter of a data type text. A free function; safe
// across threads.
#pragma once

#include <cctype>
#include <string_view>

namespace qv {

// The type letter the expression engine registers a value with, from a data
// type text ("Numeric", "n", "D", ...): its first character in lower case,
// "c" (text) for an empty type.
inline char VarTypeLetter(std::string_view type) {
  return type.empty() ? 'c' : static_cast<char>(std::tolower(static_cast<unsigned char>(type[0])));
}

}  // namespace qv
