// Test support of the quick path's end-to-end tests: the client's copy of a
// form as the quick path reads it.
#pragma once

#include <string>
#include <string_view>

namespace qv::testing {

// Each field node of a structure text names its DC ("dcno"), the DC that
// precedes it.
inline void WithDcNumbers(std::string& xml) {
  std::string dc;
  for (size_t at = 0; (at = xml.find(" cat=\"", at)) != std::string::npos; ++at) {
    if (std::string_view(xml).substr(at).starts_with(" cat=\"dc\">")) {
      const size_t no = xml.find("<a3>", at) + 4;
      dc = xml.substr(no, xml.find('<', no) - no);
    } else if (std::string_view(xml).substr(at).starts_with(" cat=\"field\">")) {
      xml.insert(at, " dcno=\"" + dc + "\"");
      at += 8 + dc.size();
    }
  }
}

}  // namespace qv::testing
