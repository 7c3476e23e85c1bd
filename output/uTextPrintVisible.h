// Text print test helpers without a database: fixture files of
// testdata/textprint and a readable form of printer bytes.
#pragma once

#include <string>

#include "base/uHex.h"
#include "testsupport/TestData.h"

namespace qv::testing {

// A fixture file of testdata/textprint, as bytes.
inline std::string TextPrintFixture(const std::string& name) {
  return TestDataText("/textprint/" + name);
}

// `bytes` with each line end CR LF written as "\n", other control bytes as
// "<n>", bytes past ASCII as "<xHH>": what the short expectations compare.
inline std::string Visible(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += "\n";
      ++i;
    } else if (c < 32) {
      out += "<" + std::to_string(c) + ">";
    } else if (c >= 128) {
      out += "<x";
      AppendHexByte(out, c);
      out += ">";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace qv::testing
