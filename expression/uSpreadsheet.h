// Conversions between comma-separated text and open XML workbooks (.xlsx):
// writing through libxlsxwriter, reading through libzip and pugixml (the
// first worksheet's cells as text). Free functions; safe across threads.
// Failures raise QvException with the reason.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The rows of a comma-separated text (double quotes enclose a field, "" is
// one quote inside it).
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

}  // namespace qv
