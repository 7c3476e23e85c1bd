/*
 * Escapes text for XML and appends it to a string, copying the runs between special characters
 * whole.
 */
#include "platform/soap/XmlEscape.h"

namespace qv::soap {

void AppendXmlEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      // An XML parser turns a bare carriage return into a line feed, so it goes as a reference.
      case '\r': entity = "&#13;"; break;
      default: continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain, text.size() - plain);
}

}  // namespace qv::soap
