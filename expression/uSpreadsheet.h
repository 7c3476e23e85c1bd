// Conversions between comma-separated text and open XML workbooks (.xlsx):
// writing through libxlsxwriter, reading through libzip and pugixml (the
// first visible worksheet's cells as text, as the sheet shows them). Free
// functions; safe across threads. Failures raise QvException with the
// reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

namespace qv {

// The rows of a comma-separated text (double quotes enclose a field, "" is
// one quote inside it); raises naming the first line that cannot be read.
std::vector<std::vector<std::string>> ReadCsvRows(const std::string& text);
// One CSV line: fields with a comma, quote or line break are quoted.
std::string CsvLine(const std::vector<std::string>& fields);

// Writes the CSV file as a workbook of one sheet (numbers as numbers).
void CsvFileToXlsx(const std::string& csvFile, const std::string& xlsxFile);
// Writes the first sheet of the workbook as a CSV file (CR LF line ends).
void XlsxToCsvFile(const std::string& xlsxFile, const std::string& csvFile);

// A sheet as the cells that hold a text, so that what it costs follows what
// it holds, however far apart its cells stand.
struct TSheetCell {
  uint32_t column = 0;  // from 0
  std::string text;
};
struct TSheetRow {
  uint32_t number = 0;            // the sheet's row number, from 1
  std::vector<TSheetCell> cells;  // in column order, each column once
  // The texts from the first column to the row's last cell (cells it skips
  // are empty).
  std::vector<std::string> Texts() const;
};
// A range of merged cells: each cell it covers shows the text of its first
// (top left) cell.
struct TSheetMerge {
  uint32_t firstRow = 0, lastRow = 0;  // row numbers, from 1
  uint32_t firstColumn = 0, lastColumn = 0;
  std::string text;
};
// The sheet of a workbook: its name, its rows that hold a text, top to
// bottom, and its merged ranges. Numbers read in general format, and a
// number the cell's format shows as a date as the system writes dates
// ("dd/mm/yyyy", with " hh:nn:ss" where the format shows a time; a time
// alone "hh:nn:ss").
struct TSheetRows {
  std::string name;
  std::vector<TSheetRow> rows;
  std::vector<TSheetMerge> merges;
};
// The first sheet of the workbook that is not hidden. Raises for a file
// that is no workbook, one without a visible sheet, and a cell outside the
// format's 16,384 columns and 1,048,576 rows.
TSheetRows ReadXlsxFirstSheet(const std::string& xlsxFile);
// Writes the rows of the sheet as a CSV file, row after row (CR LF line ends).
void WriteSheetAsCsv(const TSheetRows& sheet, const std::string& csvFile);
// A date (or date-time) "yyyy-mm-dd[Thh:mm:ss]" of a cell as the system
// writes dates ("dd/mm/yyyy[ hh:nn:ss]"); any other text as it is.
std::string SheetDateText(std::string_view text);

// Writes text cells into the one sheet of a new workbook, row after row,
// keeping no more than the current row in memory (large exports). The
// workbook goes to a temporary file that Close renames over `file`, so the
// file is complete or untouched. One writer per file and thread.
class TXlsxTextWriter {
 public:
  // Raises when the workbook cannot be started.
  TXlsxTextWriter(const std::string& file, const std::string& sheetName);
  // A workbook not closed is discarded; `file` stays untouched.
  ~TXlsxTextWriter();
  TXlsxTextWriter(const TXlsxTextWriter&) = delete;
  TXlsxTextWriter& operator=(const TXlsxTextWriter&) = delete;
  // The next row, one text cell per value from the first column.
  void AddRow(const std::vector<std::string>& cells);
  // Finishes the workbook and puts it in place; raises on failure.
  void Close();

 private:
  std::string file_, temp_;
  ::lxw_workbook* book_ = nullptr;
  ::lxw_worksheet* sheet_ = nullptr;
  unsigned row_ = 0;
};

}  // namespace qv
