// The "(:name)" list markers of definition SQL: each is replaced by "(" +
// the text a callback gives for the name + ")", left to right; a marker
// without its closing parenthesis ends the scan. A substituted text is never
// scanned again. Free function; safe across threads.
#pragma once

#include <functional>
#include <string>

namespace qv {

std::string ReplaceListMarkers(const std::string& sql,
                               const std::function<std::string(const std::string& name)>& value);

}  // namespace qv
