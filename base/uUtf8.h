// Checking text for well-formed UTF-8, for the layers that take outside bytes
// (requests, print files). Pure functions; safe across threads.
#pragma once

#include <string_view>

namespace qv {

// True for well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, surrogates or code points above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace qv
