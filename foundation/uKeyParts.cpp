/*
 * Converts key parts to and from text; a malformed part shows in the result, as "" for an identity
 * and as no value for a time.
 */
#include "foundation/uKeyParts.h"

#include "base/uBase64.h"

namespace qv {

std::string KeyIdentityText(std::string_view identityPart) {
  return FromBase64Url(identityPart).value_or("");
}

std::string KeyTimeId(TDateTime at) { return FormatDateTime("yyyymmddhhnnss", at); }

std::optional<TDateTime> KeyTime(std::string_view timeId) {
  // Checked first because stoi raises on a non-number and would accept a sign or leading blanks.
  if (timeId.size() != 14 || timeId.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  auto part = [&](size_t at, size_t n) { return std::stoi(std::string(timeId.substr(at, n))); };
  const int y = part(0, 4), m = part(4, 2), d = part(6, 2), h = part(8, 2), n = part(10, 2),
            s = part(12, 2);
  if (!IsValidDateTime(y, m, d, h, n, s)) return std::nullopt;
  return EncodeDateTime(y, m, d, h, n, s);
}

}  // namespace qv
