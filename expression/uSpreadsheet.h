// Conversions between comma-separated text and open XML workbooks (.xlsx):
// writing through libxlsxwriter, reading through libzip and pugixml (the
// first worksheet's cells as text). Free functions; safe across threads.
// Failures raise QvException with the reason.
#pragma once

#include <string>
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

// The first sheet of a workbook: its name and its cells as text, row by row
// (a row as wide as its last cell; cells it skips are empty).
struct TSheetRows {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};
TSheetRows ReadXlsxFirstSheet(const std::string& xlsxFile);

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
