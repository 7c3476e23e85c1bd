// Escaping of text for the inside of a JSON string literal, as the services
// write their JSON answers by hand, and string literals as the JSON value's
// own text form writes them. Pure functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Appends `text` to `out` so that it can stand between the double quotes of a
// JSON string: '"' and '\' get a backslash, control characters their short or
// \u00XX form; valid UTF-8 passes through, and a byte that starts no valid
// UTF-8 sequence becomes \ufffd, so that the answer always parses.
void AppendJsonEscaped(std::string& out, std::string_view text);

// Appends `text` as a string literal, its quotes included, byte for byte as
// qv::Json's compact dump writes it: '"' and '\' with a backslash, \b \f \n
// \r \t short, other control characters as \u00xx, everything else as it
// is. Answers false, leaving `out` as it was, when `text` is no valid UTF-8:
// the dump has its own rule for such bytes.
bool AppendJsonStringAsDumped(std::string& out, std::string_view text);

inline std::string JsonEscaped(std::string_view text) {
  std::string out;
  AppendJsonEscaped(out, text);
  return out;
}

}  // namespace qv
