// The texts of the form data JSON that several writers of TNexoDataObj
// share: the platform's marks for line breaks and double quotes, and one
// "name":"value" member. Internal to formdata/.
#pragma once

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "foundation/uGeneralFunctions.h"

namespace qv::formjson {

inline std::string Replaced(std::string_view text, std::string_view what, std::string_view with) {
  return TGeneralFunctions::FindAndReplace(text, what, with);
}

// The platform's marks in one pass, appended to `out`: a line break becomes
// "<br>" (a field value's CR LF pair one "<br>", a drop-down value's two), a
// double quote "^^dq", and another control character but tab its JSON
// escape \u00XX (raw, it would make the SOAP answer no XML). `v` must not
// lie within `out`.
inline void AppendMarked(std::string& out, std::string_view v, bool pairIsOneBreak) {
  const auto marked = [](char c) { return c == '"' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'); };
  size_t first = 0;
  while (first < v.size() && !marked(v[first])) ++first;
  out.append(v.data(), first);
  if (first == v.size()) return;
  out.reserve(out.size() + (v.size() - first) + 16);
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
}

inline std::string MarkedText(std::string_view v, bool pairIsOneBreak) {
  std::string out;
  AppendMarked(out, v, pairIsOneBreak);
  return out;
}

inline std::string FieldValueText(std::string_view v) { return MarkedText(v, true); }
inline std::string DropDownText(std::string_view v) { return MarkedText(v, false); }

// `n` as std::to_string writes it, held in `buffer`.
inline std::string_view IntText(char (&buffer)[16], int n) {
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  return {buffer, static_cast<size_t>(end - buffer)};
}

// One "name":"value" member, as the data part writes it.
inline void Member(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  // Put together beside the answer and appended once: most members are short.
  char piece[256];
  const size_t size = (first ? 0 : 1) + name.size() + value.size() + 5;
  if (size > sizeof piece) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":\"";
    out += value;
    out += '"';
    return;
  }
  char* p = piece;
  if (!first) *p++ = ',';
  *p++ = '"';
  p = std::copy(name.begin(), name.end(), p);
  p = std::copy_n("\":\"", 3, p);
  p = std::copy(value.begin(), value.end(), p);
  *p++ = '"';
  out.append(piece, size);
}

// A member whose value gets the platform's marks, written into `out` as they
// are made.
inline void MarkedMember(std::string& out, std::string_view name, std::string_view value, bool pairIsOneBreak) {
  out += ",\"";
  out += name;
  out += "\":\"";
  AppendMarked(out, value, pairIsOneBreak);
  out += '"';
}

}  // namespace qv::formjson
