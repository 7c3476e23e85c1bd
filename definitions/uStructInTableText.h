// The value forms of the form definition tables: flags and long texts.
// Free functions; safe across threads.
#pragma once

#include <string>

#include "foundation/uStringList.h"

namespace qv {

// "T" for a set flag of the form model, else "F".
inline std::string Flag(bool on) { return on ? "T" : "F"; }
// "T" when a definition's text reads exactly "True", else "F".
inline std::string TrueFlag(const std::string& text) { return Flag(text == "True"); }
// The lines of a long text as the tables keep them: each followed by CR LF.
inline std::string LinesText(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines.Items()) text += line + "\r\n";
  return text;
}

}  // namespace qv
