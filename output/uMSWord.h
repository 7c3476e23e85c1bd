// TMSWord: the Word writer of document output. It collects the values of a
// record (its transaction store, a report grid, the expression engine's
// variables and the rows of the print form's SQLs) into a field list and
// fills a .docx template with them: every marker, a "~" and the rest of its
// word, becomes the value of that field; the template's grid tables take one
// row per value, over fixed-height pages that repeat the template or by rows
// that grow the table (uMSWord_Tables.cpp), where a grid table may start on
// a new page and a page-head table begins every page after the first that
// the layout estimate finds (uMSWord_Pages.cpp); the filled document is
// saved as SaveFile or printed. It does so for one record (FillDoc), for a
// run of records into one document or one print each (StartBulkPrint,
// DoBulkPrint, EndBulkPrint) and writes a report grid as an RTF document
// (CopyIViewToWord).
//
// The document layer is our own (platform/word); the template body that the
// pages repeat is the job's own copy, so concurrent jobs never share it.
// A print is laid out as a PDF by the host's office converter and queued
// with lp to the print queue (uMSWord_Print.cpp); a Word 97-2003 template is
// read through the same converter. The writer never raises from those
// operations: a failure leaves its message in PrintJobException, no output
// file and no print.
//
// The caller sets dbm (borrowed) and EngineValues (required), RecordValues
// or SG (borrowed) and the settings below. Not safe for concurrent use: one
// call owns it.
//
// Units: uMSWord.cpp (field list, values, one document), uMSWord_Tables.cpp
// (grid tables and pages), uMSWord_Pages.cpp (new pages and page heads of
// auto-grow documents), uMSWord_PrintSQL.cpp (print SQLs and expression
// sets), uMSWord_Bulk.cpp (bulk runs), uMSWord_Grid.cpp (report grid),
// uMSWord_Print.cpp (prints and Word 97-2003 templates).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringGrid.h"
#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TGeneralFunctions;

namespace word {
class Document;
class Metrics;
struct BodyCopy;
}  // namespace word

// One collected value: the field (trimmed, lower case), its row (from 1),
// type letter ("n", "d" or "c"), text (numbers without thousands
// separators) and the decimals to print (0: the number as it is).
struct TPrintFieldRec {
  std::string FieldName;
  int RowNo = 0;
  std::string DataType;
  std::string Value;
  int Decimals = 0;
};

// The description of one table of one template.
struct TPrintTable {
  std::string Doc;          // the template it belongs to
  int TableNo = 0;          // from 1
  bool Fixed = true;        // rows grow with their text (row 2 is not of exact height)
  bool Grid = false;
  bool Partial = false;     // only a block of the table is the grid
  bool StartGridInNewPage = false;
  int TotalRow = 0, RowCount = 0, OTotalRow = 0, OERow = 0;
  int SRow = 2, ERow = 0, SCol = 1, ECol = 0;
  std::vector<std::string> Cols;  // marker names of the grid's marker row's cells, in column order
  std::vector<std::string> Names;  // every marker name of the marker row, in document order
  std::string TextRows = ",", OTextRows = ",";
};

// One value handed to the writer by a source of values: the field's name,
// its row (from 1), its type letter and its text.
using TWordValueSink =
    std::function<void(const std::string& name, int row, const std::string& type, const std::string& value)>;
// A source of values: hands each of its values, as they are now, to the sink.
using TWordValues = std::function<void(const TWordValueSink&)>;

class TMSWord {
 public:
  // A writer with an empty print-SQL document (<root></root>).
  TMSWord();
  ~TMSWord();
  TMSWord(const TMSWord&) = delete;
  TMSWord& operator=(const TMSWord&) = delete;

  // ---- The field list

  // Adds the value of (name, row) or, when that exists, replaces its value
  // (type and decimals stay). Numbers lose their thousands separators.
  void AddToList(const std::string& FieldName, int RowNo, const std::string& DataType,
                 const std::string& Value, int Decimals);
  // Forgets every collected value.
  void ClearFields();

  // ---- Print SQLs (uMSWord_PrintSQL.cpp)

  // Runs one print SQL: {name} placeholders become the variables' values
  // (see ReplaceBraceVars), :name parameters are bound to them; every column
  // of every row joins the field list (row k of the result is row k of the
  // field). SQLName is not used. Database and placeholder errors raise.
  void LoadPrintSQL(const std::string& SQLName, const std::string& SQLText);
  // Runs every print SQL held under the first element of PrintSQLS's root.
  void LoadPrintSQLs();
  // `text` with each {name} replaced by the variable's value, as data:
  // between quotes escaped for the connected engine; elsewhere only a number
  // or a name of letters, digits and "_" (anything else raises "The value of
  // <name> cannot stand in the print SQL outside quotes: <value>"). Raises
  // "Invalid sql <text>" for a "{" without "}". Values are not scanned again.
  std::string ReplaceBraceVars(const std::string& text) const;
  // Loads the "{beforeprintdoc <DocName>}" block of the print document's
  // expression set (table PRINTSEXPR) into ExprSetList; raises when
  // ExprSetList is not set or the query fails.
  void LoadExprSet(const std::string& Transid, const std::string& DocName);

  // ---- One document

  // Fills the template file DocName (.docx, or .doc read through the
  // converter) with the record's values and saves it as SaveFile, or with
  // PrintMode prints it on the print queue (refused when ShowPrintDialog
  // asks for the print dialog, which has no user here). Never raises: a
  // failure leaves PrintJobException set, no output file and no print.
  void FillDoc(const std::string& DocName, bool PrintMode);

  // ---- Bulk runs (uMSWord_Bulk.cpp); each never raises, and answers false
  // with PrintJobException set on failure.

  // Starts a run on the template DocName: describes its tables and reads the
  // print settings once. With PrintMode every record is printed on the print
  // queue instead of saved (outside mail mode); without a queue it fails, and
  // so it does when the print form or the variable "showprintdialog" asks
  // for the print dialog.
  bool StartBulkPrint(const std::string& DocName, bool PrintMode);
  // Fills the record now in RecordValues (or the engine's variables) into a new copy
  // of the template and appends it to the run's document after a page break
  // (the first record starts it); in mail mode writes it alone to the run's
  // mail file, PrvFile; in print mode prints it alone and saves nothing.
  // After any failed step of the run it fails.
  bool DoBulkPrint();
  // Showing the run's document to a desktop user: nothing in service mode,
  // in mail mode or with an output file; otherwise the run's document
  // (PrvFile) is protected so that only its form fields may be changed and
  // kept for the user who opens it, since no window shows it here.
  bool PreviewBulkPrintDoc();
  // Ends the run and releases what it holds. Never fails.
  void EndBulkPrint();

  // ---- Report grid (uMSWord_Grid.cpp)

  // Writes the report grid SG as an RTF document: caption, headings, the
  // grid's visible columns with their widths and alignments, bold heading
  // rows, sub-total and grand-total colours, footers and the page-footer
  // text; in mail mode as SaveFile + ".doc" (or StartPath + TransDesc +
  // ".doc"), else as SaveFile. Never raises; a failure leaves
  // PrintJobException set and no file.
  void CopyIViewToWord();

  // ---- Inputs (borrowed pointers; the writer frees none of them)

  // The record's values (the store of the form being printed), read at each
  // fill; when unset, SG's. The owner of the record sets them
  // (SetWordRecord), so that the writer needs nothing of the store.
  TWordValues RecordValues;
  // A record field's decimals by its definition; 0 when it has none.
  std::function<int(const std::string& name)> FieldDecimals;
  TDBManager* dbm = nullptr;
  // The expression engine's variables, filled into a bulk-run record when
  // no record is given.
  TWordValues EngineValues;
  const TStringGrid* SG = nullptr;  // report grid; Cells[col][row], last column the row format
  std::vector<TPrintFieldRec> fieldlistA;  // the collected values, in order of addition

  bool ForMail = false;          // the document is made for a mail
  std::string SaveFile;          // the output file
  std::string TransDesc;         // the form's or report's caption
  bool AutoSize = false;         // kept for the caller
  bool AutoGrow = false;         // grow the template's tables row by row
  std::string DefaultDecimals;   // decimals of every number; empty: per field
  bool ShowPrintDialog = false;  // asks for the print dialog: a print (single or a run) is refused
  bool PreviewReadOnly = false;  // outside service mode: a saved document lets only form fields change
  std::string GridTables;        // grid tables: "1,3" or "2(3 1 7 4)" (rows 3-7, columns 1-4)
  // Auto-grow only: grid tables ("2,3") that start on a new page once an
  // earlier grid table has taken rows, and the number of the table (from 1,
  // counted in the template) repeated at the top of every page after the
  // first, as the layout estimate counts them.
  std::string StartGridTablesNewPage;
  std::string PageHeadTable;
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
      CustomPaperHeight, NoOfCopy, LeftMargin, RightMargin, TopMargin, BottomMargin;  // kept for the caller
  pugi::xml_document PrintSQLS;  // the data-source SQLs of a run
  TStringList* ExprSetList = nullptr;  // borrowed; LoadExprSet fills it

  // Report grid layout for FillFromGrid and CopyIViewToWord.
  std::string ValueCol, VarCol, DataTypes;
  const TStringList* ColNames = nullptr;
  const TStringList* AlignList = nullptr;
  bool showdetails = false, FromIView = false;
  std::string Details, Querycaption, Head1, Head2, Head3, Foot1, Foot2, Foot3, HdrAlign, FtrAlign;

  std::string PrintJobException;  // message of the last failed step; empty after success
  std::string PrvFile = "DocPreview";  // output of a run (mail file in mail mode)

 private:
  friend class TMSWordProbe;  // the unit tests' view of the inner steps

  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  // The failure of a step: message kept, traced and logged.
  void Failed(const std::string& step, const std::string& message);
  std::string VarValue(const std::string& name) const;
  std::string VarType(const std::string& name) const;
  std::string VarField(const std::string& name, bool type) const;
  // `name` as the Word output file of the session folder, by the one gate
  // for request-named files (RequestFile): raises for a path outside it, a
  // file the server keeps to itself or a name longer than a file name may be.
  std::string OutputPath(const std::string& name) const;
  std::string PreviewName() const;

  // Field list and values (uMSWord.cpp).
  int FindField(const std::string& name, int row) const;
  std::string GetFieldValue(const std::string& name, int row);
  int UsedCount(const std::string& name) const;
  int ValueCount(const std::string& name) const;
  std::string GetMarkerValue(const std::string& name);
  std::string GetTotal(const std::string& name, int upto) const;
  static std::string FormatDecimals(double x, int decimals);
  void FillFromRecord();
  int GetDecimals(const std::string& name) const;
  void FillFromGrid();
  void FillFromEngine();
  void ReadSettings();
  void OpenTemplate();
  // Prints (uMSWord_Print.cpp). The template's file name; the file the
  // template is read from (a Word 97-2003 template's converted copy);
  // raises without a print queue; prints `doc` on it for the acting user.
  std::string TemplateName() const;
  std::string TemplateFile() const;
  void CheckPrinter() const;
  // Raises when ShowPrintDialog asks for the print dialog, which no user is
  // there to answer.
  void RefusePrintDialog() const;
  void PrintOut(const word::Document& doc);
  word::Metrics& Metrics();
  void NewPageState();
  bool Init(const std::string& DocName);
  bool ReplaceFields();
  // The marker pass of both layouts; `step` names it in failure lines.
  bool MarkerPass(const std::string& step, bool autoGrow);
  bool EndPrint(bool PrintMode);
  void ClearObjs();
  void SaveOutput(const std::string& file);

  // Grid tables (uMSWord_Tables.cpp).
  void MaketableList();
  void SetPartialGrid(TPrintTable& t, int n);
  void DeleteEmptyGridRows();
  bool IsTableField(const std::string& name, pugi::xml_node markerTable);
  void FillRows();
  // True while a marker of the grid has values its rows have not taken.
  bool GridValuesLeft(const TPrintTable& t) const;
  // Writes the next values over the markers of one place of a fixed-height
  // grid (a cell without markers takes a copy of its column's marker cell,
  // `columnCells`); answers the names whose next value it took.
  std::vector<std::string> FillPlace(pugi::xml_node table, int row, const std::vector<pugi::xml_node>& columnCells);
  // Writes the next values over the grid's markers of a grown row.
  void FillGrownRow(pugi::xml_node row);
  bool DeleteRows(int row, int count, const std::vector<std::string>& took);
  void RemoveUsedColumns(const std::vector<std::string>& took);
  bool AllValuesUsed() const;
  // Raises naming the grid table when one of this template's grid tables
  // took fewer rows than it was sent, so that no print is made short.
  void CheckGridsPrinted() const;
  void CreateNewPage();
  bool ReplaceFieldsAG();
  void FillTable();
  std::vector<pugi::xml_node> FlowOntoPages(int markerRow, int valueRows, int& totalRow, int firstValue);
  void FillTotalRow(int totalRow);
  void SetPageNo(int page);

  // Pages of auto-grow documents (uMSWord_Pages.cpp).
  void FindPageHead();
  double PageHeadHeight();
  bool IsPageHead(pugi::xml_node node) const;
  bool HeadedPageStart(pugi::xml_node pageStart) const;
  void NewPageBefore(pugi::xml_node element);
  void PutPageHead(pugi::xml_node pageStart);
  void StartGridOnNewPage();
  void HeadPagesUpTo(pugi::xml_node node);

  std::unordered_map<std::string, std::vector<size_t>> byName_;  // indexes in fieldlistA
  std::unordered_map<std::string, int> used_;  // uses of a field by the markers
  std::vector<std::string> fnames;             // distinct names in order of first addition
  std::vector<std::string> totcols;            // values of the last filled total row
  std::vector<std::unique_ptr<TPrintTable>> TableList;
  TPrintTable* PrintTable = nullptr;
  int STIndex = -1;

  std::unique_ptr<word::Document> doc_;       // the document being filled
  std::unique_ptr<word::BodyCopy> template_;  // the job's copy of the template body
  std::unique_ptr<word::Metrics> metrics_;
  std::unique_ptr<word::Document> output_;    // a run's document
  pugi::xml_node mytable;                     // the grid table being filled
  pugi::xml_node pageHead_;                   // the page-head table of doc_; null when none serves
  std::unordered_set<const void*> headNodes_;  // the page-head table, its copies and their paragraphs

  std::string Doc;       // the template being filled (full name)
  std::string Filename;  // the caller's output file outside mail mode
  std::string NoCommas, BDCaption, CFCaption, FieldDataType;
  int CapCol = -1, PageNo = 1, FieldDecimal = 0;
  bool PrintBD = false, InTable = false, FileSaved = false, ToPrinter = false;
  // Auto-grow pages: the grid table last met and whether a grid table has
  // taken rows.
  int TableNumber = 1;
  bool CanCreateGridInNewPage = false;
  bool InBulkRun = false;  // StartBulkPrint succeeded and EndBulkPrint has not run
  std::string RunFailure;  // the failure that ended the run
};

}  // namespace qv
