#include "platform/web/PathPattern.h"

#include <cstddef>

namespace qv::web {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view WithoutLeadingSlash(std::string_view text) {
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

}  // namespace

bool MatchesPathPattern(std::string_view pattern, std::string_view path) {
  pattern = WithoutLeadingSlash(pattern);
  path = WithoutLeadingSlash(path);
  // Greedy wildcard matching with one backtrack point: linear for patterns
  // with a single "*", which is what actions use.
  size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = s;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(path[s])) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace qv::web
