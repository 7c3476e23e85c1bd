// Small text helpers the whole system shares: trimming the way stored texts
// are trimmed (every character up to the blank counts as blank), ASCII case
// changes, case-insensitive comparison and wildcard matching. Free functions;
// safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);
std::string LowerCase(std::string_view s);
// Lowers `s` where it stands.
void LowerInPlace(std::string& s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// True when `text` holds `part`, letter case ignored.
bool ContainsText(std::string_view text, std::string_view part);
// The items of `text` between the separators, empty ones included ("" gives one empty item).
std::vector<std::string> SplitAt(std::string_view text, char separator);
// True when the whole of `text` matches `pattern`, letter case ignored: "*"
// stands for any run of characters (none too) and, when `questionMark`, "?"
// for any one character; every other character for itself.
bool WildcardMatch(std::string_view pattern, std::string_view text, bool questionMark = true);
// True for a name that may stand as one SQL identifier: not empty, ASCII
// letters, digits and underscores only.
bool IsPlainIdentifier(std::string_view name);

}  // namespace qv
