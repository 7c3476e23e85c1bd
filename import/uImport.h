// TImport: the record importer: it imports the lines of a text file, the
// rows of a sheet, of an SQL result or of the current report into a form,
// one record per group of rows, and reports the counts and per-record
// details in ReportFile and in the import log tables (importdatadetails, one
// row per run; importdataexceptions, one row per refused record or value).
// The import tasks and the SQL-posting handler of the action engine set its
// fields and call one Read member; the caller frees it.
// Not safe for concurrent use: one task owns it.
//
// The engine machinery is here: one transaction engine per run, each record
// group validated and saved in a transaction of its own (or joining the
// caller's), existing records found and updated, column values taken by the
// "col_<n>" entries of the column map; each source's reader lives in a
// file of its own (uImport_Csv, uImport_Excel, uImport_Sql, uImport_Tables).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uCsvText.h"
#include "foundation/uStringList.h"
#include "import/uImportReport.h"

namespace qv {

class TCsvFile;
class TDbCall;
class TDunmereEVAL;
class TQvProvider;
class TValidate;
class TXDS;
struct TFieldRec;
struct TImportTestAccess;

// One entry of an XML import map: a record (the table that receives a row
// per matching data node), a field (a column of it) or any other text.
enum class TXMLNodeType { ntRecord, ntField, ntNone };
struct TXMap {
  TXMLNodeType nodetype = TXMLNodeType::ntNone;
  std::string nodename;  // not filled: the entry's path stands in NodeNames
  std::string table;
  std::string column;
  std::string IdField;
  std::string IdValue;
  std::string fieldtype;  // "n", "d" or "c", of a field entry's column
};

class TImport {
 public:
  // An importer over the call's provider (borrowed); ReportFile is
  // "Results.txt" in the services' folder and seperator ",".
  explicit TImport(TQvProvider* provider);
  ~TImport();
  TImport(const TImport&) = delete;
  TImport& operator=(const TImport&) = delete;

  // Imports the lines of a text file (inside the services' folder, read as
  // the lines are submitted and never written) into form transname, one record per run of lines
  // with the same GroupField value, or per line without one ("hline": the
  // first non-empty line is a header). Quoted text reads as RFC 4180 reads
  // it (a quoted value may hold separators, quotes and line breaks); a line
  // that breaks its rules is refused and reported, and with a GroupField
  // also refuses the group held when it comes. With ValidateBeforeImpFlag a
  // validation pass runs first and any invalid record refuses the whole file
  // ("Error in one or more records", the pass's report kept); the import then
  // stops at the first group that fails to save. Counts, errorrows, the
  // report and the log rows tell the outcome; a missing target field or an
  // unreadable file raises.
  void ReadFromCSV(const std::string& Filename, const std::string& transname,
                   const std::string& GroupField, const std::string& primaryfield,
                   const std::string& hline);
  // Imports the rows of an open query over a sheet (uImportSheet gives one):
  // the column map's sources are column names, or read the column at the
  // entry's position; rows with the same GroupField value in a row form one
  // record. With ValidateBeforeImpFlag a validation pass runs first and any
  // error raises "Error in one or more records" before anything is saved.
  // Filename is not read and hline skips no row. (uImport_Excel.cpp)
  void ReadFromExcel(const std::string& Filename, const std::string& transname,
                     const std::string& GroupField, const std::string& primaryfield,
                     const std::string& hline, TXDS& adoqry);
  // Posts the rows of an SQL result into form transname, one record per run
  // of equal GroupField values (every row without one), updating the record
  // of the same primaryfield value; the report is "<form>post.txt" in the
  // services' folder, or the scheduler's "VozEza/autolog.txt" appended. With
  // AsUserDefinedTask the SQL's parameters take MainValidate's values, each
  // record remembers its source (PrimaryId, SQLName), targets whose row left
  // the result are deleted (cancelled with a cancelled source) and a deleted
  // or cancelled source posts nothing. Whatever ends the run raises.
  void ReadFromSqlResult(const std::string& sqltext, const std::string& transname,
                         const std::string& GroupField, const std::string& primaryfield,
                         const std::string& hline);
  // Posts the rows GetIViewRow hands over (from 1 until no columns come)
  // into form Target by Map ("<target>=<source>,..."; empty: every column of
  // GetColNames into the field of its name). A refused group is reported and
  // the rows go on; whatever ends the run raises.
  void ReadFromIviewRows(const std::string& Target, const std::string& GroupField,
                         const std::string& PrimaryField, const std::string& Map);

  // The target form. SetTransType takes a new, non-empty form and builds its
  // engine (the readers set the form themselves).
  const std::string& TransType() const { return fTransType; }
  void SetTransType(const std::string& value);

  // The report file by hand: SetReportFile starts a new, empty report of
  // another name (inside the services' folder; an existing file of that name
  // is deleted); CloseReportFile writes and ends the report, ignoring
  // failures; UpdateReportFile replaces it by the summary of a report-row
  // import. Failures go to the error log, never to the caller.
  void SetReportFile(const std::string& value);
  void CloseReportFile();
  void UpdateReportFile();

  // ---- Rows straight into tables, without a form (uImport_Tables.cpp).
  // Every table and column name must be one of the database's; the values
  // are bound. Problems go to showmsg; each row is committed on its own.

  // Inserts one row per record node of the XML file DataFile as the map
  // file MapFile says; true when the map is sound and every row was inserted.
  // A map naming a table or column the database lacks raises.
  bool XMLImport(const std::string& DataFile, const std::string& MapFile);
  // Inserts one row of CSVTableName per non-empty line of DataFile from line
  // StartLine on, by the column map ("<column>=col_<n>"); true when every
  // line was inserted.
  bool CSVToTable(const std::string& DataFile);
  std::function<void(const std::string&)> showmsg;  // progress and error texts
  std::string CSVTableName;
  std::string CSVPrimaryField;
  std::string StartLine;   // the first line (from 1) CSVToTable inserts
  bool InitTable = false;  // CSVToTable empties CSVTableName first, ReadFromCSV the form's table
  // The date and time formats CSVToTable reads dates with; empty: the call's.
  std::string DateFormat;
  std::string timeformat;

  // The create-table statement of an import log table ("importdatadetails"
  // or "importdataexceptions") for a database type; "" where none is defined
  // (Access and any other type: there the tables must exist already).
  static std::string LogTableDDL(const std::string& dbType, const std::string& table);

  // The report rows of ReadFromIviewRows: the column names, each followed by
  // ","; and row `row` (from 1) as column names and values.
  std::function<std::string()> GetColNames;
  std::function<void(int row, TStringList& collist, TStringList& vallist)> GetIViewRow;

  // The column map from mpString's comma items (up to the first empty one),
  // or "<column>=<column>" for each of GetColNames' columns when it is empty.
  void GetMapList(const std::string& mpString);
  // Posts one record into the form of the last run from the variables of
  // MainParser that the map's sources name; "" when it was saved, else the
  // refusal or the failure's message.
  std::string PostRowDataFromIview(const std::string& primaryfield);
  TDunmereEVAL* MainParser = nullptr;  // borrowed

  // ---- Counters of the current run (every run starts them at 0)
  int curLine = 0;  // lines (rows) read
  int errLine = 0;  // record groups (or lines) refused
  int sucLine = 0;  // record groups saved or validated as new records

  // ---- What the caller sets
  TStringList CSFList;  // "<target field>=<source>": "col_<n>" or "+<expression>"
  std::string ReportFile;
  std::string seperator = ",";
  bool ValidateBeforeImpFlag = true;
  bool MapInFile = false;
  bool remoteUse = false;
  bool isScheduled = false;
  bool AsUserDefinedTask = false;
  bool DOSQLMapFields = true;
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
  // The caller's check that the user may save a record of the form, asked
  // of each run's fresh engine and of each record before its save: "" or
  // the refusal (a failure counts as one). A run refused on its fresh
  // engine raises it before anything is read or reported and keeps it in
  // Refusal(); a refused record is reported and counted like an invalid one.
  // Unset: no check.
  std::function<std::string(TDbCall& engine)> SaveRefusal;
  // The refusal that stopped the last run before its first record; "" when none did.
  const std::string& Refusal() const { return refusal_; }
  std::string ImpFname;      // the source file name written to the details row
  std::string fromImp;       // "yes": the run id is ImpFname's part before "-"
  std::string ColNames;      // the details row's mapfields
  int Infile = 0;            // the details row's infile
  std::string Qcsv = "no";   // anything else: quoted text columns
  bool texttype = true;
  // Files as the data export writes them: a value of one space, the
  // export's empty value, is empty; in a text file a text field's value
  // loses the mark the export puts where a spreadsheet would run it
  // (SpreadsheetText).
  bool ReadsDataExport = false;
  // A text line holding a value past the last column the map reads (the
  // map names the file's columns in order) is refused, naming it, rather
  // than stored without that value; an empty one there is no value.
  bool RefusesExtraValues = false;
  // The encoding of text files as iconv names it ("" : UTF-8); a byte-order
  // mark wins. Callers take it from the form's setting kEncodingSetting.
  std::string TextEncoding;
  static constexpr const char* kEncodingSetting = "QvCSVEncoding";
  bool fromTarn = false;     // data exchange: statuses to pktslist, no report
  std::string sqlpostkeyfld;
  int SkipLines = 0;

  // ---- Outcome
  std::string errorrows;   // ",<n>" per refused record
  TStringList ErrDetails;  // "<transaction number>=<message>" per exception row
  std::string status;      // "Error - <message>" after a refused group
  std::string reportstr;   // the one-line summary of a fromTarn run
  TStringList pktslist;    // data-exchange packet lines (empty in the services)

 private:
  friend struct TImportTestAccess;

  // ---- One run (the readers' frame)

  // Resets the counters, takes the form and its primary field, checks the
  // column map (an entry without "=" is refused), builds the engine, opens
  // the report (appending when `append`) and writes the details row.
  void StartRun(const std::string& transname, const std::string& primaryfield, bool append,
                TXDS* source, bool writeLog = true);
  // Puts `summary` before the report's error blocks, updates the details row
  // and writes the report whole.
  void EndRun(const TStringList& summary);

  // ---- The engine and the record groups
  void InitDbCall();
  void CheckQvProcessDef();
  void PrepareGroup() {}
  // Turns the held group into an update of the record of the same pField
  // value, read under the record's lock inside a transaction. Raises
  // "Record <id> of form <form> does not exist" when it went meanwhile.
  void FindExistingRecord();
  // Inside the group's transaction: the stored record it updates
  // (FindExistingRecord) and, for a group of an SQL result posted by a
  // task (`fromSource`), the record's source.
  void TakeExistingRecord(bool fromSource);
  // The end of one group: in its transaction the stored record it updates
  // taken (TakeExistingRecord), then saved (true) or refused, counted and
  // reported.
  bool Save(bool fromSource = false);
  // The end of one group in a validation pass; never raises.
  bool Validate();
  // The engine's parser variables every group starts from.
  void ResetGroupVars();
  void ReportBlock(const std::string& message, bool exception);
  void AppendPkt(const std::string& text);

  // ---- The text reader (uImport_Csv.cpp)
  void ValidateCSV(TCsvFile& lines, const std::string& transname, const std::string& GroupField,
                   const std::string& primaryfield, const std::string& hline);
  // One pass over the lines, read as they come: validating (nothing saved)
  // or importing.
  void WalkLines(TCsvFile& lines, const std::string& GroupField, const std::string& hline, bool validating);
  // Counts and reports a line that cannot be read (in the import pass as a
  // refused value, in the validation pass as an invalid record).
  void RefuseUnreadable(const TCsvRecord& line, bool validating);
  // Why a line with `values` is refused under RefusesExtraValues: its first
  // value past the map's last column; "" when there is none.
  std::string ExtraValuesError(const std::vector<std::string>& values) const;
  // Submits the mapped values of the current line; false when one was refused.
  bool SubmitLine(const std::string& GroupField, int row, bool validating);
  // Ends the held record group (dropped when a value was refused); false
  // when reading must stop.
  bool EndGroup(bool validating, bool& refused);

  // ---- The Excel reader (uImport_Excel.cpp)
  void ValidateExcel(const std::string& Filename, const std::string& transname,
                     const std::string& GroupField, const std::string& primaryfield,
                     const std::string& hline, TXDS& adoqry);
  // One pass over the sheet's rows, validating or importing.
  void ExcelPass(bool validating, const std::string& transname, const std::string& GroupField,
                 const std::string& primaryfield, TXDS& adoqry);
  // Submits the value of map entry `i` for the current row; false when the
  // engine refused it (reported and counted).
  bool ExcelFieldStep(size_t i, int runningRow, bool grouped, TXDS& ds);
  // The value in ds's current row of the source mapped to form field `name`.
  std::string GetDataSetColumnValue(const std::string& name, TXDS& ds);

  // ---- Rows into tables (uImport_Tables.cpp)
  bool ReadXMLMap(const std::string& MapFile);
  bool ReadXMapNode(pugi::xml_node node);
  // The next element of a document-order walk (ancestors kept in Parents).
  pugi::xml_node NextXMLNode(pugi::xml_node node);
  bool CheckXMaps();
  // The type letter of an existing column; raises for a name that is not one.
  std::string GetColumnType(const std::string& table, const std::string& column);
  // Raises unless `table` is a table of the database.
  void CheckTable(const std::string& table);
  bool XMLDataIn(const std::string& DataFile);
  void ClearXMaps() { XMaps.clear(); }
  std::string XPathOf(pugi::xml_node node) const;
  void ShowMsg(const std::string& text) const;
  // The file an annotated copy of DataFile is saved as.
  std::string AnnotatedCopy(const std::string& DataFile) const;
  TStringList NodeNames;
  std::vector<TXMap> XMaps;
  std::vector<pugi::xml_node> Parents;
  pugi::xml_document XMLMap;

  // Refuses a column map entry without "=".
  void CheckColumnMap() const;

  // A value of a file the data export wrote as the export was given it
  // (ReadsDataExport): one space is empty; a text field's value of a text
  // file (`textMark`) loses the spreadsheet mark.
  std::string ExportedValue(const std::string& value, bool textMark) const;

  // ---- Column values of text sources
  // How the lines of a text source read: quoted values unless FileType is
  // "excel" or Qcsv "no" (then quotes have no meaning), split at seperator.
  TCsvRules TextRules() const;
  // Makes `line` the current line, whose values the column sources read.
  void TakeLine(const TCsvRecord& line);
  std::string GetColumnValue(const std::string& fieldname);
  // Value n (from 1) of the current line; "" past its last.
  std::string ColumnOfLine(int n) const;

  // ---- Logs and report (the log tables are looked up once per run)
  void EnsureLogTable(const std::string& table);
  void InitImportLog(const std::string& transname, double primaryId, TXDS* source);
  void WriteImportDetails(const std::string& transname, double primaryId,
                          const std::string& paramtext);
  void WriteImportException(int recordno, const std::string& msg);
  // The run's log row with its totals: the lines read, the records stored.
  void UpdateImportDetails();
  // The run's log row as `lines` (the last line read) and `stored`
  // (records stored); a failure only traces.
  void UpdateImportDetails(int lines, int stored);
  void WriteReportLine(const std::string& text);
  void ReportFieldError(const std::string& fieldname, const std::string& value,
                        const std::string& msg, const std::string& row, const std::string& transno);
  void Trace(const std::string& text) const;
  void LogError(const std::string& routine, const std::string& message) const;

  // ---- Posting SQL results and report rows (uImport_Sql.cpp)

  // One map entry's value submitted into the engine; `column` answers the
  // value of a source column. A rowCounter below 1: a record without rows.
  void PostMappedField(const std::string& entry, int rowCounter, bool grouped,
                       const std::function<std::string(const std::string&)>& column);
  // The end of one posted group: found, marked with its source and saved.
  bool SaveSqlGroup(int groupNo, const std::string& group);
  // Deletes (or cancels, with a cancelled source) the targets of this post
  // whose pField value left TempXDS; failures are logged and undone.
  void RemoveDeletedRows();
  void EndPostRun(TStringList summary);
  [[noreturn]] void FailRun(const char* routine, const std::string& message);

  // SaveRefusal of the engine, a failure's message as the refusal.
  std::string AskSaveRefusal();

  TQvProvider* qvp;
  std::unique_ptr<TDbCall> DbCall;
  std::string refusal_;
  TImportReport Rep;
  std::string OneLine;                // the current line's text
  std::vector<std::string> OneValues;  // and its values
  size_t OneLineNumber = 0;            // and the file's line it starts on
  std::string fTransType;
  std::string pField;
  std::string FileType;
  std::string pTable;
  std::string nowstrID;
  std::string grpName;
  std::string grpField;
  std::string taskname;
  std::string CancelRemarks;
  int updLine = 0;
  int curind = 0;
  bool FromCsv = false;
  bool CancelledTrans = false;
  bool statupd = false;
  bool pegAttached = false;  // the form has an active approval process
  bool logTablesChecked = false;
  bool logTablesThere = false;
};

}  // namespace qv
