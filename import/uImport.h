// TImport: the record importer: it imports the lines of a text file, the
// rows of a sheet, of an SQL result or of the current report into a form,
// one record per group of rows, and reports the counts and per-record
// details in ReportFile. The import tasks and the SQL-posting handler of the
// action engine set its fields and call one Read member; the caller frees it.
// Not safe for concurrent use: one task owns it.
//
// The form service extensions fill the Read members; until then they fail
// with a clear "not available" message, so that no import reports records
// that were not imported.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/uStringList.h"

namespace qv {

class TQvProvider;
class TValidate;
class TXDS;

class TImport {
 public:
  // An importer over the call's provider (borrowed); ReportFile is
  // "Results.txt" in the services' folder and seperator ",".
  explicit TImport(TQvProvider* provider);
  ~TImport();
  TImport(const TImport&) = delete;
  TImport& operator=(const TImport&) = delete;

  // Imports the lines of a text file into form transname ("hline": the first
  // non-empty line is a header). "Not available" for now.
  void ReadFromCSV(const std::string& Filename, const std::string& transname,
                   const std::string& GroupField, const std::string& primaryfield,
                   const std::string& hline);
  // Imports the rows of an open query over a sheet. "Not available" for now.
  void ReadFromExcel(const std::string& Filename, const std::string& transname,
                     const std::string& GroupField, const std::string& primaryfield,
                     const std::string& hline, TXDS& adoqry);
  // Imports the rows of an SQL result. "Not available" for now.
  void ReadFromSqlResult(const std::string& sqltext, const std::string& transname,
                         const std::string& GroupField, const std::string& primaryfield,
                         const std::string& hline);
  // Imports the rows of the current report into a form. "Not available" for now.
  void ReadFromIviewRows(const std::string& Target, const std::string& GroupField,
                         const std::string& PrimaryField, const std::string& Map);

  // The report rows of ReadFromIviewRows: the column names, each followed by
  // ","; and row `row` (from 1) as column names and values.
  std::function<std::string()> GetColNames;
  std::function<void(int row, TStringList& collist, TStringList& vallist)> GetIViewRow;

  TStringList CSFList;  // "<target field>=<source>"
  std::string ReportFile;
  std::string seperator = ",";
  bool ValidateBeforeImpFlag = false;
  bool MapInFile = false;
  bool remoteUse = false;
  bool isScheduled = false;
  bool AsUserDefinedTask = false;
  bool DOSQLMapFields = false;
  TValidate* MainValidate = nullptr;  // borrowed
  double PrimaryId = 0;
  // Set by the SQL post of a form's script: the posting form's event-action
  // state, its map name and whether the first failure ends the import.
  bool EventActs = false;
  std::string SQLName;
  bool actSqlpost = false;
  bool breakonerror = false;
  std::string schActName;
  std::unique_ptr<TXDS> TempXDS;  // the importer's work dataset

 private:
  TQvProvider* qvp;
};

}  // namespace qv
