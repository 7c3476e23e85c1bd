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
// value's CR LF pair one "<br>", a drop-down value's two), a double quote
// "^^dq", and another control character but tab its JSON escape \u00XX (raw,
// it would make the SOAP answer no XML).
inline std::string MarkedText(std::string_view v, bool pairIsOneBreak) {
  const auto marked = [](char c) { return c == '"' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'); };
  size_t first = 0;
  while (first < v.size() && !marked(v[first])) ++first;
  if (first == v.size()) return std::string(v);
  std::string out(v.substr(0, first));
  out.reserve(v.size() + 16);
  for (size_t i = first; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\r' || c == '\n') {
      out += "<br>";
      if (pairIsOneBreak && c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
    } else if (c == '"') {
      out += "^^dq";
    } else if (marked(c)) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[c & 0xF];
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
