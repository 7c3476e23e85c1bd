#include "expression/XlsReader.h"

#include <sstream>

#include "platform/print/LpRunner.h"

namespace qv::testing {

std::string FileKind(const std::string& file) {
  std::string kind = qv::print::RunProgram({"file", "-b", file}).output;
  while (!kind.empty() && kind.back() == '\n') kind.pop_back();
  return kind;
}

XlrdSheet ReadWithXlrd(const std::string& file) {
  // Texts go out escaped, so a tab or line break inside a cell keeps its line.
  static const char kScript[] = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
print(sheet.name.encode('unicode_escape').decode())
for r in range(sheet.nrows):
    cells = []
    for c in sheet.row(r):
        if c.ctype == xlrd.XL_CELL_TEXT: cells.append('t:' + c.value.encode('unicode_escape').decode())
        elif c.ctype == xlrd.XL_CELL_NUMBER: cells.append('n:' + repr(c.value))
        else: cells.append('')
    print('\t'.join(cells))
)";
  // Debian's own interpreter, where python3-xlrd is installed.
  const qv::print::ProgramResult r = qv::print::RunProgram({"/usr/bin/python3", "-c", kScript, file});
  XlrdSheet sheet;
  if (r.exitCode != 0) {
    sheet.error = r.output;
    return sheet;
  }
  std::istringstream lines(r.output);
  std::getline(lines, sheet.name);
  for (std::string line; std::getline(lines, line);) sheet.rows.push_back(line);
  return sheet;
}

}  // namespace qv::testing
