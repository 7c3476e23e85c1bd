// Matching of a request's path info against an action's path pattern.
// Pure function; safe across threads.
#pragma once

#include <string_view>

namespace qv::web {

// True when `path` matches `pattern`. A leading "/" of either is ignored, so
// "soap*" matches "/soap/NexoTStruct" and "/" matches "" and "/"; "*" stands
// for any run of characters (slashes too); letters compare without regard to case.
bool MatchesPathPattern(std::string_view pattern, std::string_view path);

}  // namespace qv::web
