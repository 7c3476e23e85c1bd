// Excel 97-2003 workbooks (.xls): reading the first sheet through FreeXL and
// writing one sheet of texts and numbers in the BIFF8 format inside a
// compound document, which spreadsheet programs open as that format. Free
// functions and one writer per file and thread; failures raise QvException.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "expression/uSpreadsheet.h"

namespace qv {

// True when the file starts with the compound-document signature of an
// Excel 97-2003 workbook.
bool HasXlsSignature(const std::string& file);

// The first sheet of an Excel 97-2003 workbook: its name and its cells as
// text (numbers in general format, a cell FreeXL reads as a date as the
// system writes dates, "dd/mm/yyyy" or "dd/mm/yyyy hh:mm:ss", a time
// "hh:mm:ss"). Raises for a file that is no such workbook, is
// password-protected or is damaged, and for one whose sheets claim over 4 Mi
// cells while its file has fewer bytes than that.
TSheetRows ReadXlsFirstSheet(const std::string& xlsFile);

// The first sheet of either kind of workbook, told apart by its first bytes.
TSheetRows ReadWorkbookFirstSheet(const std::string& file);
// Writes the first sheet of the workbook (either kind) as a CSV file.
void WorkbookToCsvFile(const std::string& workbook, const std::string& csvFile);
// Writes the CSV file as a workbook of one sheet, numbers as numbers: an
// Excel 97-2003 workbook when `workbook` ends in ".xls", else .xlsx.
void CsvFileToWorkbook(const std::string& csvFile, const std::string& workbook);

// Writes rows into the one sheet of a new Excel 97-2003 workbook. Cells go to
// a scratch file as they come, only the distinct texts stay in memory; Close
// writes the workbook to a temporary file and renames it over `file`, so the
// file is complete or untouched. A sheet holds at most 65,536 rows of 256
// cells of 32,767 characters: more raises.
class TXlsWriter {
 public:
  TXlsWriter(const std::string& file, const std::string& sheetName);
  ~TXlsWriter();
  TXlsWriter(const TXlsWriter&) = delete;
  TXlsWriter& operator=(const TXlsWriter&) = delete;

  // The next row, one text cell per value from the first column.
  void AddRow(const std::vector<std::string>& cells);
  // The next row; a value that reads as a number is a number cell, an empty
  // one leaves its cell blank.
  void AddRowWithNumbers(const std::vector<std::string>& cells);
  // Finishes the workbook and puts it in place; raises on failure.
  void Close();

 private:
  void Text(uint16_t col, const std::string& text);
  void Number(uint16_t col, double value);
  void StartRow(size_t width);
  void Record(uint16_t type, const std::string& body);

  std::string file_, sheetName_;
  std::FILE* cells_ = nullptr;  // the cell records, in order
  uint64_t cellBytes_ = 0;
  std::unordered_map<std::string, uint32_t> index_;
  std::vector<const std::string*> strings_;  // by SST index
  uint32_t textCells_ = 0;
  uint32_t row_ = 0;  // rows written so far
  uint16_t width_ = 0;
};

// The file in which the CSV and data exports write a workbook of text rows:
// an Excel 97-2003 workbook for a name ending in ".xls", else .xlsx.
class TSheetFileWriter {
 public:
  TSheetFileWriter(const std::string& file, const std::string& sheetName);
  void AddRow(const std::vector<std::string>& cells);
  void Close();

 private:
  std::unique_ptr<TXlsWriter> xls_;
  std::unique_ptr<TXlsxTextWriter> xlsx_;
};

}  // namespace qv
