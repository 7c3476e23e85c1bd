#include "platform/web/PathPattern.h"

#include "base/uStrUtils.h"

namespace qv::web {

namespace {

std::string_view WithoutLeadingSlash(std::string_view text) {
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

}  // namespace

bool MatchesPathPattern(std::string_view pattern, std::string_view path) {
  // A "?" cannot stand in a path info, so it is no wildcard here.
  return WildcardMatch(WithoutLeadingSlash(pattern), WithoutLeadingSlash(path), false);
}

}  // namespace qv::web
