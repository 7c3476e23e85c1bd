// Strict reading of a 64-bit integer (record ids), by the rule of
// TextToInt (foundation/uNumberText.h): blanks around it allowed, one
// optional sign, nothing else. Free functions; safe across threads.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

bool TryTextToInt64(std::string_view text, int64_t& value);
// As TryTextToInt64; raises "'<text>' is not a valid integer value" with the
// text as given.
int64_t TextToInt64(std::string_view text);

}  // namespace qv
