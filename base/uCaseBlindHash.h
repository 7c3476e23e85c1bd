// A hash for maps keyed by names compared without regard to ASCII letter
// case (SameText): names alike but for case hash alike. Safe across threads.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

size_t CaseBlindHash(std::string_view s);

}  // namespace qv
