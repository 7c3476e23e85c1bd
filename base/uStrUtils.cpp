#include "base/uStrUtils.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string LowerCase(std::string_view s) {
  std::string r(s);
  LowerInPlace(r);
  return r;
}

void LowerInPlace(std::string& s) {
  for (char& c : s) c = Lower(c);
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ContainsText(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  // Only where the part's first letter stands, in either case (each found by
  // memchr), is the rest compared.
  const char first = Lower(part[0]), firstUp = Upper(first);
  const char* const begin = text.data();
  const char* const end = begin + (text.size() - part.size()) + 1;  // past the last start
  const auto next = [&](const char* from, char c) {
    const void* at = from < end ? std::memchr(from, c, static_cast<size_t>(end - from)) : nullptr;
    return at ? static_cast<const char*>(at) : end;
  };
  const char* lower = next(begin, first);
  const char* upper = firstUp == first ? end : next(begin, firstUp);
  while (lower != end || upper != end) {
    const char* at = lower < upper ? lower : upper;
    size_t k = 1;
    while (k < part.size() && Lower(at[k]) == Lower(part[k])) ++k;
    if (k == part.size()) return true;
    if (at == lower) lower = next(at + 1, first);
    else upper = next(at + 1, firstUp);
  }
  return false;
}

std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

bool WildcardMatch(std::string_view pattern, std::string_view text, bool questionMark) {
  // Greedy, with one back-track point (the last "*"): linear for patterns
  // with a single "*". A "*" in the pattern is always the wildcard, also
  // where the text holds a "*" itself.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ((questionMark && pattern[p] == '?') || Lower(pattern[p]) == Lower(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace qv
