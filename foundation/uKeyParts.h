// The plain parts of the server's keys: texts in unpadded base64url
// (base/uBase64.h) and issue times as 14 digits yyyymmddhhnnss (local time,
// to the second). The session object makes and checks keys with them; the
// database manager's decoders answer from them. Pure functions; safe across
// threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace qv {

// The identity part of a key turned back into its text ("" when it is not
// base64url).
std::string KeyIdentityText(std::string_view identityPart);

// The issue-time part of `at` (to the second), and back; nothing for a text
// that is not 14 digits of a real date-time.
std::string KeyTimeId(TDateTime at);
std::optional<TDateTime> KeyTime(std::string_view timeId);

}  // namespace qv
