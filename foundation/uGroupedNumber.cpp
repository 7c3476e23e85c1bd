#include "foundation/uGroupedNumber.h"

#include <vector>

#include "base/uStrUtils.h"

namespace qv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string UngroupedNumber(std::string_view text, std::string_view thousands) {
  if (thousands.empty() || text.find(thousands) == std::string_view::npos) return std::string(text);
  const std::string_view t = TrimView(text);
  const size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // The integer part: digits and separators, up to the first other character.
  std::vector<size_t> groups{0};
  size_t at = start;
  while (at < t.size()) {
    if (IsDigit(t[at])) {
      ++groups.back();
      ++at;
    } else if (t.substr(at, thousands.size()) == thousands) {
      groups.push_back(0);
      at += thousands.size();
    } else {
      break;
    }
  }
  if (t.substr(at).find(thousands) != std::string_view::npos) return std::string(text);
  // Groups between the first and the last are all threes or all twos; the
  // first holds at most as many digits, the last three.
  const size_t first = groups.front(), middle = groups.size() > 2 ? groups[1] : 3;
  bool grouped = groups.back() == 3 && (middle == 3 || middle == 2) && first >= 1 && first <= middle;
  for (size_t i = 1; grouped && i + 1 < groups.size(); ++i) grouped = groups[i] == middle;
  if (!grouped) return std::string(text);
  std::string out(t.substr(0, start));
  for (size_t i = start; i < at; ++i)
    if (IsDigit(t[i])) out += t[i];
  out += t.substr(at);
  return out;
}

}  // namespace qv
