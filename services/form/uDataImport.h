// TImportData: ImportData's reader. It builds the column map from the
// client's field list (or the file's first line or row when the map is in
// the file) and hands a text/CSV file of the session's folder to the record
// importer's text reader, a workbook to its sheet reader: by the file's
// extension, or by the request's type for a name with another. Text reads
// as the data export writes it: values split at "," unless the request
// names another one-character separator, quoted where the value needs it
// (RFC 4180) unless qcsv is "no", and the export's mark before text a
// spreadsheet would run taken off. The client's file is only read: a header
// line is skipped as it is read. The importer writes its report to
// ReportFile and its rows to the import log tables. Every record is saved
// only where SaveRefusal lets it, as any save. A file's header names fields
// only: it reads as the file's lines do, and a cell that is no name refuses
// the import before anything is read.
//
// Made and freed by ImportData; borrows the provider and the form's
// definition. One importer per call and thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uCsvText.h"
#include "foundation/uStringList.h"

namespace qv {

class TDbCall;
class TImport;
class TQvProvider;
class TStructDef;

class TImportData {
 public:
  explicit TImportData(TQvProvider* provider);
  ~TImportData();
  TImportData(const TImportData&) = delete;
  TImportData& operator=(const TImportData&) = delete;

  // The field name of a map item "<caption>-<field>": the text after the
  // last "-" (the item itself without one), lower case, trimmed.
  static std::string ExtractFieldName(const std::string& item);
  // The comma-separated map items up to the first empty one as field names
  // joined by ","; "<table>  DC" stands for every field of that table. A
  // repeated name stays.
  std::string ListDcFields(const std::string& CommaStr);
  // Builds the column map and imports the file by its extension: ".txt" and
  // ".csv" as text, ".xlsx" and ".xls" as a workbook; a file of any other
  // name by FileType the same way (text, csv, .txt, .csv; excel, .xls,
  // .xlsx), else it is refused naming it. A blank name, and a separator
  // that is not one character (a double quote and a line break are none),
  // are refused. Failures raise.
  void ImportFile();

  std::string ImpFile;     // the session folder and the file name
  std::string ReportFile;  // the session folder, the form id and "_result.txt"
  std::string transID;
  std::string FileType;  // the request's type
  std::string Delimit;   // "" reads ","
  std::string Qcsv;
  std::string MapIn_File;
  std::string Map_Flds;
  std::string TextEncoding;  // of text files; "" is UTF-8 (a byte-order mark wins)
  std::string errorrows;     // after an import: the refused numbers, comma-separated
  int Refused = 0;           // after an import: the lines (rows) not imported
  TQvProvider* Qvp = nullptr;  // borrowed
  TStructDef* sdef = nullptr;  // borrowed
  TStringList MapFld;          // "<name>=col_<n>"
  // The importer's check of the form and of each record before its save
  // (TImport::SaveRefusal): "" or the refusal. Unset: no check.
  std::function<std::string(TDbCall& engine)> SaveRefusal;

 private:
  void MapFromFields();
  void MapFromTextHeader(const TCsvRules& rules);
  // The sheet's column names: "<column name>=col_<i>", i from 0.
  void MapFromExcelHeader(const std::vector<std::string>& header);
  void ImportText(const TCsvRules& rules);
  void ImportExcel();
  std::string Extension() const;
  // The separator of a text file; raises for one the reader cannot split at.
  std::string Separator() const;
  TCsvRules TextRules() const;

  std::unique_ptr<TImport> imp;
};

}  // namespace qv
