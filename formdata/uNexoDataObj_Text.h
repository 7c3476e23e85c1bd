// The texts of the form data JSON that several writers of TNexoDataObj
// share: the platform's marks for line breaks and double quotes, and one
// "name":"value" member. Internal to formdata/.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uGeneralFunctions.h"

namespace qv::formjson {

inline std::string Replaced(std::string_view text, std::string_view what, std::string_view with) {
  return TGeneralFunctions::FindAndReplace(text, what, with);
}

// The platform's marks in one pass: a line break becomes "<br>" (a field
// value's CR LF pair one "<br>", a drop-down value's two), a double quote "^^dq".
inline std::string MarkedText(std::string_view v, bool pairIsOneBreak) {
  if (v.find_first_of("\r\n\"") == std::string_view::npos) return std::string(v);
  std::string out;
  out.reserve(v.size() + 16);
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\r' || c == '\n') {
      out += "<br>";
      if (pairIsOneBreak && c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
    } else if (c == '"') {
      out += "^^dq";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string FieldValueText(std::string_view v) { return MarkedText(v, true); }
inline std::string DropDownText(std::string_view v) { return MarkedText(v, false); }

// One "name":"value" member, as the data part writes it.
inline void Member(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":\"";
  out += value;
  out += '"';
}

}  // namespace qv::formjson
