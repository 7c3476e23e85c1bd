// JsonPathValue: the value found down a path of member names in a JSON object,
// as text. Free function; safe across threads.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/uJsonFwd.h"

namespace qv {

// Walks `object` down the named members (up to five): a string comes back
// without quotes, an array as its JSON text, another value as its text; ""
// when a named member is missing.
std::string JsonPathValue(const qv::Json& object,
                          std::initializer_list<std::string_view> names);

}  // namespace qv
