// TExportData: ExportData's writer. It turns the client's map into the
// form's field list, reads the form's list query restricted by the client's
// conditions and writes the rows to a text/CSV file or a workbook (an Excel
// 97-2003 workbook for ".xls", else the open XML format, under the name the
// client gave),
// then logs the export in Exportdatadetails.
//
// A mapped name reaches the SQL only when it is a field of the form, the
// record's cancel columns or the id column of one of the form's tables; the
// file holds exactly the mapped fields in the map's order, each found by
// its column name in the result. The file is written whole or not at all.
//
// Made and freed by ExportData; borrows the provider and the form's
// definition. One exporter per call and thread.
#pragma once

#include <string>
#include <vector>

#include "foundation/uStringList.h"

namespace qv {

class TQvProvider;
class TStructDef;
class TXDS;

class TExportData {
 public:
  explicit TExportData(TQvProvider* provider) : Qvp(provider) {}

  // The field name of a map item "<caption> (<field>)": the text after the
  // last "(" without the item's last character; an item without "(" is the
  // name itself. Lower case, trimmed.
  static std::string ExtractFieldName(const std::string& item);
  // The comma-separated map items up to the first empty one as field names,
  // each once; "<table>  DC" stands for every field of that table. Joined by
  // the separator's first character while forExpHead is set, else by ",".
  // Raises for a name that is not one of the form's (see above).
  std::string ListDcFields(const std::string& CommaStr);
  // The form's list query with the view fields and the condition items
  // ("join$$field$$operator$$value$$value2"), of the records on which the
  // SQL condition `viewable` holds (all for "").
  std::string CreateFrameSQl(TStructDef& Tsdef, TStringList& ViewFields, const TStringList& CondStr,
                             const std::string& viewable);
  // True for the types the export writes: text, csv, .txt, .csv (a CSV file)
  // and excel, .xls, .xlsx (a workbook); any case.
  static bool KnownType(const std::string& type);
  // Runs the query and, when it finds rows, writes the file of type
  // ExpFile_Type and logs the export; the row count as text. Without rows no
  // file is written and an older file of the name is removed. Raises for an
  // unknown type before the query runs.
  std::string ExecuteQuery(const std::string& QueryStr, const std::string& Selected_Fields,
                           const std::string& ExpFile_Type);

  std::string Separator = ",";
  std::string Expfile;  // the session folder and the file name
  std::string Qcsv;
  std::string transid;
  std::string Sel_flds;
  std::string withheader;  // lower case
  std::string Exp_Header;
  TQvProvider* Qvp = nullptr;  // borrowed
  TStructDef* sdef = nullptr;  // borrowed
  bool forExpHead = false;

 private:
  // The result's column of each selected field (after the list query's
  // leading columns); -1 for a field the query does not select.
  std::vector<int> FieldColumns(const TXDS& q) const;
  // True for a field whose values are text, not numbers or dates.
  bool TextField(const std::string& name) const;
  // The values of the current row in the selected fields' order, a date as
  // the call writes dates ("dd/mm/yyyy", and the time unless midnight), an
  // empty value written as one space.
  std::vector<std::string> RowValues(const TXDS& q, const std::vector<int>& columns) const;
  void DbtoCsvExport(TXDS& QExds, const std::vector<int>& columns);
  void DbtoExcelExport(TXDS& QExds, const std::vector<int>& columns);
  // The export's log row; a failure is traced and the export stands.
  void WriteExportDetails(size_t count);
  void Trace(const std::string& text) const;

  std::vector<std::string> fields_;  // the selected fields, in map order
  // The workflow columns the list query leads with: only those the form's
  // primary table has.
  bool withWkid_ = true;
  bool withAppDesc_ = true;
};

}  // namespace qv
