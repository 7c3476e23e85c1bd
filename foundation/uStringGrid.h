// A grid of texts as report grids are rendered: cells by column and row,
// column widths and the count of fixed (heading) rows. Plain value; not safe
// for concurrent use (one report run owns its grid).
#pragma once

#include <string>
#include <vector>

namespace qv {

struct TStringGrid {
  int ColCount = 0;
  int RowCount = 0;
  int FixedRows = 0;
  std::vector<int> ColWidths;                  // one per column
  std::vector<std::vector<std::string>> Cells;  // Cells[col][row]

  // Sets the counts and sizes Cells and ColWidths to them.
  void Resize(int cols, int rows) {
    ColCount = cols;
    RowCount = rows;
    ColWidths.resize(cols, 64);
    Cells.assign(cols, std::vector<std::string>(rows));
  }
};

}  // namespace qv
