// Escaping of text for the inside of a JSON string literal, as the services
// write their JSON answers by hand. Pure functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Appends `text` to `out` so that it can stand between the double quotes of a
// JSON string: '"' and '\' get a backslash, control characters their short or
// \u00XX form; valid UTF-8 passes through, and a byte that starts no valid
// UTF-8 sequence becomes \ufffd, so that the answer always parses.
void AppendJsonEscaped(std::string& out, std::string_view text);

inline std::string JsonEscaped(std::string_view text) {
  std::string out;
  AppendJsonEscaped(out, text);
  return out;
}

}  // namespace qv
