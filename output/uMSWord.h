// TMSWord: the Word writer of document output, as the print runner and the
// print data of a transaction drive it: it runs a print form's data-source
// queries with their parameters taken from the expression engine, collects
// every column value of every row in fieldlistA, and fills a Word template
// with the collected values, for one record (FillDoc) or for a run of
// records (StartBulkPrint, DoBulkPrint, EndBulkPrint). The caller sets SD,
// dbm and parser (borrowed). Not safe for concurrent use: one call owns it.
//
// Document output fills the members; until then LoadPrintSQL collects
// nothing and the members that would make a document fail with a clear
// "not available" message, so that no print reports a file that was not made.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TStoreData;
class TDBManager;
class TEVAL;

// One collected value: the column, its row (from 1), type letter ("n", "d"
// or "c"), text and decimals.
struct TPrintFieldRec {
  std::string FieldName;
  int RowNo = 0;
  std::string DataType;
  std::string Value;
  int Decimals = 0;
};

class TMSWord {
 public:
  // A writer with an empty print-SQL document (<root></root>).
  TMSWord();
  TMSWord(const TMSWord&) = delete;
  TMSWord& operator=(const TMSWord&) = delete;

  // Runs SQLText with its parameters filled from the expression engine's
  // variables of the same names and appends every column value of every row
  // to fieldlistA; SQLName is not used; errors propagate. Filled by document
  // output.
  void LoadPrintSQL(const std::string& SQLName, const std::string& SQLText);
  // Fills the template with the collected values and prints it (PrintMode
  // on) or saves it as SaveFile. Raises "not available" until document
  // output fills it.
  void FillDoc(const std::string& TemplateFile, bool PrintMode);
  // Opens the template for a run of records; true on success. Raises "not
  // available" until document output fills it.
  bool StartBulkPrint(const std::string& TemplateFile, bool PrintMode);
  // Fills the opened template with the current record and prints or saves
  // it; true on success. Raises "not available" until document output fills it.
  bool DoBulkPrint();
  // Shows the document of a run; no effect until document output fills it.
  void PreviewBulkPrintDoc();
  // Ends a run and releases what it holds; no effect until document output fills it.
  void EndBulkPrint();

  TStoreData* SD = nullptr;
  TDBManager* dbm = nullptr;
  TEVAL* parser = nullptr;
  std::vector<TPrintFieldRec> fieldlistA;

  bool ForMail = false;          // the document is made for a mail
  std::string SaveFile;          // the output file
  std::string TransDesc;         // the form's description for the document
  bool AutoSize = false;
  bool AutoGrow = false;         // grow the template's tables
  std::string DefaultDecimals;
  bool ShowPrintDialog = false;
  std::string GridTables;        // grid tables of the template, comma-separated
  pugi::xml_document PrintSQLS;  // the data-source SQLs of a run
  std::string PrintJobException; // error text of the last print-job step
};

}  // namespace qv
