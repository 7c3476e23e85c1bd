// Tests' outside readers of Excel 97-2003 workbooks: `file` for the kind of
// document, python3-xlrd for the first sheet's cells.
#pragma once

#include <string>
#include <vector>

namespace qv::testing {

// `file -b` on the file: what kind of document it holds.
std::string FileKind(const std::string& file);

// The first sheet as xlrd reads it: its name, then one line per row, each
// cell as "t:<text>", "n:<number in repr form>" or "" for an empty cell,
// joined by tabs. Empty when xlrd cannot read the file; `error` gets why.
struct XlrdSheet {
  std::string name;
  std::vector<std::string> rows;
  std::string error;
};
XlrdSheet ReadWithXlrd(const std::string& file);

}  // namespace qv::testing
