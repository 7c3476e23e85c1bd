// Checks for the numbers that the provider pastes into SQL text because a
// statement cannot bind them (unquoted record ids) beside the name checks of
// uSqlName.h, and the text form of a record id. Free functions; safe across
// threads.
#pragma once

#include <string>
#include <string_view>

#include "metadata/uSqlName.h"

namespace qv {

// True for a plain decimal number: an optional sign, digits, an optional
// point with digits.
bool IsDecimalNumberText(std::string_view text);
// A record id as decimal text without exponent or thousands separator.
std::string RecordIdText(double value);

}  // namespace qv
