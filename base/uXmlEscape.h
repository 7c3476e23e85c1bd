// Escaping of text for XML and HTML output. Pure functions; safe across threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Appends `text` to `out` with &, <, > and " as entities, CR as "&#13;" (a
// reader would fold it into LF) and the controls XML cannot carry (below 0x20
// but tab, LF, CR) left out. Serves element text, attributes and HTML alike.
// One pass over the text: `out` grows as the writing needs.
void AppendXmlEscaped(std::string& out, std::string_view text);

// How long `text` is once escaped, so that a writer can size its whole text
// before it writes any of it.
size_t XmlEscapedSize(std::string_view text);

// The room the escaper takes past its text's end before it cuts it off
// again: a writer that reserves its text's size leaves this much more.
inline constexpr size_t kXmlEscapeSlack = 112;

// As AppendXmlEscaped, `size` being XmlEscapedSize(text): no reallocation
// when `out` has room for `size` + kXmlEscapeSlack more.
void AppendXmlEscaped(std::string& out, std::string_view text, size_t size);

inline std::string XmlEscaped(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text);
  return out;
}

}  // namespace qv
