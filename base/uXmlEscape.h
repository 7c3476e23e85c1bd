// Escaping of text for XML and HTML output. Pure functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Appends `text` to `out` with &, <, > and " written as entities and CR as
// "&#13;" (a reader would otherwise fold it into LF); the control characters
// XML cannot carry (all below 0x20 but tab, LF and CR) are left out. Serves
// element text, double-quoted attribute values and HTML alike.
void AppendXmlEscaped(std::string& out, std::string_view text);

inline std::string XmlEscaped(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text);
  return out;
}

}  // namespace qv
