// Escaping of text for XML and HTML output. Pure functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Appends `text` to `out` with &, <, > and " as entities, CR as "&#13;" (a
// reader would fold it into LF) and the controls XML cannot carry (below 0x20
// but tab, LF, CR) left out. Serves element text, attributes and HTML alike.
void AppendXmlEscaped(std::string& out, std::string_view text);

inline std::string XmlEscaped(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text);
  return out;
}

}  // namespace qv
