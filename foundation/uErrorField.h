// The field a failed validation names, carried at the end of the failure's
// text as `M" , "errfld" : "field,row`, so that the error form can give it to
// the client as a second member beside the message. Pure functions.
#pragma once

#include <cctype>
#include <string>
#include <utility>

#include "foundation/uJsonEscape.h"

namespace qv {

inline const std::string kErrorFieldMark = "\" , \"errfld\" : \"";

// `message` with the suffix naming `field` in `row`.
inline std::string WithErrorField(const std::string& message, const std::string& field, const std::string& row) {
  return message + kErrorFieldMark + field + "," + row;
}

// The message and the "field,row" of a text that ends in the suffix; the
// text itself and "" when it does not. Only a field name and a row number
// after the last mark count, so a message quoting the mark stays whole.
inline std::pair<std::string, std::string> SplitErrorField(const std::string& text) {
  const size_t at = text.rfind(kErrorFieldMark);
  if (at == std::string::npos) return {text, ""};
  const std::string tail = text.substr(at + kErrorFieldMark.size());
  const size_t comma = tail.rfind(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == tail.size()) return {text, ""};
  for (size_t i = 0; i < tail.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(tail[i]);
    const bool ok = i < comma ? (std::isalnum(c) || c == '_') : i == comma || std::isdigit(c);
    if (!ok) return {text, ""};
  }
  return {text.substr(0, at), tail};
}

// The member that gives the client the field, to follow the "msg" member of
// an error object: ` , "errfld" : "field,row"`; none for an empty field.
inline std::string ErrorFieldMember(const std::string& field) {
  return field.empty() ? std::string() : " , \"errfld\" : \"" + JsonEscaped(field) + "\"";
}

}  // namespace qv
