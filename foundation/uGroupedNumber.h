// Numbers as clients send them, with thousands separators: which
// separators group digits and may go before the text is read as a number.
// Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `text` without its thousands separators `thousands` when they group the
// integer digits as numbers are written: in threes (1,234,567) or, in lakh
// notation, in twos before the last three (12,34,567); any other text comes
// back unchanged, so that a reader refuses it rather than joining its digits
// ("1,2,3" is no 123).
std::string UngroupedNumber(std::string_view text, std::string_view thousands);

}  // namespace qv
