// Base64 texts: the standard form ("+/", padded, one line), as HTTP's Basic
// authorisation wants it, and the unpadded URL-safe form (alphabet A-Z a-z
// 0-9 - _) that the server's keys use. Documents' text is read by POCO's
// decoder. Pure functions; safe across threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// `bytes` in standard, padded base64, without line breaks.
std::string Base64Text(std::string_view bytes);
// The bytes of a base64 text as documents carry it (pictures of templates,
// data: URIs of pages): either alphabet, padding optional, and anything else
// (line breaks, blanks) passed over; a lone last character carries no byte.
std::string FromBase64Text(std::string_view text);

// `bytes` in unpadded base64url, and back; nothing for a text that holds a
// character outside the alphabet, a lone last character or set leftover bits.
std::string Base64Url(std::string_view bytes);
std::optional<std::string> FromBase64Url(std::string_view text);

}  // namespace qv
