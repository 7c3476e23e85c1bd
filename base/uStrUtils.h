// Small text helpers the whole system shares: trimming the way stored texts
// are trimmed (every character up to the blank counts as blank), ASCII case
// changes and case-insensitive comparison. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// True when `text` holds `part`, letter case ignored.
bool ContainsText(std::string_view text, std::string_view part);
// The items of `text` between the separators, empty ones included ("" gives one empty item).
std::vector<std::string> SplitAt(std::string_view text, char separator);

}  // namespace qv
