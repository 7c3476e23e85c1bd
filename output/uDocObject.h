// Tprintdocument: the filler of a text print form. A print form is a
// rich-text template whose placeholders in braces name fields of the record
// being printed; the filler keeps the record's values in its field list,
// fills the template line by line (tables repeat their row line into fixed
// slots or once per row, with totals carried forward, brought down and
// grand), turns every finished line into the print markup (or, for the tag
// dialect of print type "D", passes it on as written) and hands it to a
// renderer: TPrintReport, TDosPrint or TDosPrintDoc.
//
// The print runner creates one per print, gives it three rich-text buffers,
// a renderer and the print settings, and the transaction store's print data
// fills the field list (AddToList). Every fill ends: a "{" without a "}" on
// its line is printed as text, a table without its end marker ends with the
// buffer, and a line whose values keep bringing placeholders back is printed
// as it stands after a bound. Messages ("{PHEnd} not found." ...) go to
// Messages and the trace; nothing waits for a user. Not safe for concurrent
// use: one call owns it.
//
// Units: uDocObject.cpp (field list, template, fill loop, markup),
// uDocObject_Tables.cpp (tables, totals, wrapping, collation),
// uDocObject_Output.cpp (the result buffer on a printer, bar codes).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "foundation/uStringList.h"
#include "platform/richtext/RichText.h"

namespace qv::print {
class Printer;
}

namespace qv {

class TGeneralFunctions;
class TPrintReport;
class TQvProvider;
class TXDS;

// One value of one field in one row.
struct Tfieldrec {
  int FrameNo = 0;        // 99 for the print definition's query values
  std::string Fieldname;  // matched without regard to case
  std::string Fieldtype;  // type letter; a 2nd letter "T": totalled; a 3rd "t": total caption
  int Width = 0;
  int Decimals = 0;
  std::string value;  // numeric values stored formatted
  int rowno = 0;      // from 1; negative while a merged row waits for removal
  bool singular = false;  // a single-valued field, not a grid row
};
using pPrintFieldRec = Tfieldrec*;

// True when a placeholder name is a print command ("newpage", "phstart",
// ...: its lower-case form begins with one), which becomes a tag.
bool IsPrintCommandName(const std::string& name);

// The runner's rich-text buffers are this type.
using TTextBuffer = qv::richtext::RichText;

class Tprintdocument {
 public:
  Tprintdocument();
  virtual ~Tprintdocument();
  Tprintdocument(const Tprintdocument&) = delete;
  Tprintdocument& operator=(const Tprintdocument&) = delete;

  // Adds or replaces the value of field Fname in row RowNo. A numeric value
  // ("n" type) is stored formatted to Width and Decimals with thousands
  // separators; one that is not a number raises.
  virtual void AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype, int Width,
                         int Decimals, const std::string& Value, int RowNo, bool AsGrid);
  // Frees every field record.
  void ClearFieldList();
  // Traces "Print Data" and one line per record when the trace is on.
  void SaveList();
  // Fills the template (TmpRichEdit) into the renderer PR, the result into
  // MainRichEdit and, with DosPrint on and Print off, a text file: in
  // service mode "<FormName>.txt" in the start folder, else "dpfile.txt".
  // Raises without a provider, buffers or renderer, when the renderer fails
  // and when the file cannot be written.
  void PrepareDoc();

  // The steps of the fill loop (TableRow only shows in the trace).
  std::string GetField();
  bool GetFieldvalue(const std::string& Fname, int TableRow);
  void Replacevalue(const std::string& FName, const std::string& value, const std::string& printstyle,
                    bool AdjustToWidth);
  bool Replaceinline(int TableRow);
  // The earlier placeholder finder: the first placeholder of the whole
  // working buffer; emits nothing.
  std::string oldGetField();

  // Prints MainRichEdit on `printer` (the print queue's printer when none is
  // given) in one job. Raises when the printer takes no job.
  void PrintToPrinter(qv::print::Printer* printer = nullptr);
  // Marks the bar code's place and writes the bar-code data file.
  void SaveBarCodeFile();

  int DocTableId() const { return fDocTableId; }
  // Stores the id and loads the document table's column definitions
  // (DOCCOLDEF); a query error raises.
  void SetDocTableId(int value);

  // ---- Set by the caller
  bool SingleTablePrint = false;
  std::string PrintType;
  std::string Docname;
  std::vector<std::unique_ptr<Tfieldrec>> Fieldlist;
  TTextBuffer* RichEdit = nullptr;     // the working buffer (borrowed)
  TTextBuffer* TmpRichEdit = nullptr;  // the template (borrowed)
  TTextBuffer* MainRichEdit = nullptr;  // the result (borrowed)
  TQvProvider* qvpro = nullptr;
  bool AutoSize = false;
  bool AutoGrow = false;
  bool ShowPrintDialog = false;
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
      CustomPaperHeight, NoOfCopy, LeftMargin, RightMargin, TopMargin, BottomMargin, GridTables;
  bool Print = false;
  TPrintReport* PR = nullptr;  // the renderer (borrowed)
  TStringList BarCodeFormat;
  bool HasBarCode = false;
  bool BarCodeFileCreated = false;
  std::string BarCodeDataSaveFile;
  // The bar-code picture (PNG) the last print drew; empty before.
  std::string ImgBc;
  bool DosPrint = false;
  std::string FormName;

  // What was reported, in order.
  TStringList Messages;
  // Every line emitted so far.
  const TStringList& EmittedLines() const { return lstTemp; }
  const TStringList& BarCodeLines() const { return BarCodeData; }
  const std::string& GroupField() const { return GroupFieldName; }
  const std::string& Instruction() const { return PrintInstruction; }
  const TStringList& NoRepeatColumns() const { return SlRepeatFields; }

 protected:
  TGeneralFunctions& gf() const;
  void Report(const std::string& message);
  void Trace(const std::string& line) const;
  bool RendererIs(const std::type_info& type) const;

  // ---- The field list and its index (name and row to record)
  Tfieldrec* FindRecord(const std::string& name, int row);
  const std::map<int, Tfieldrec*>* RecordsOf(const std::string& name);
  void IndexChanged() { indexDirty_ = true; }
  void BuildIndex();
  std::string FormatAmount(double amount, int width, int decimals) const;

  // ---- Template and fill (uDocObject.cpp)
  void ExtractCommands();
  void MoveLinesPerPage();
  void MoveSection(const std::string& section);
  void LoadPage(bool firstPass);
  // Hands the first line of the working buffer to the renderer; `inResult`
  // off keeps it out of the result text (an auto-sized table's start tag).
  void EmitFirstLine(bool totals = true, bool inResult = true);
  std::string LineToMarkup(size_t start, size_t length);
  void MakeTag();  // the current placeholder's braces become "</" and ">"
  void RemovePlaceholder();
  size_t PlaceholderEnd() const;
  int RowCounter(const std::string& name) const;

  // ---- Tables and totals (uDocObject_Tables.cpp)
  void ExpandTables();
  void MarkRowFields(const std::string& rowLine);
  bool IsAllRowsPrinted(int n);
  int GetMaxRow(const std::string& name);
  std::string GetTotalValue(const std::string& name, char kind);
  void TableStartMarker();
  void TableEndMarker();
  void RowEndMarker();
  void RequestTotals();
  void WrapTableText();
  void InsertContinuationRow(int frame, int row, const std::string& name, int width);
  void SplitIntoNextRow(const std::string& name, int row, int width);
  void CollateRows();
  void RemoveRow(int frame, int row);
  void PackFieldList();
  void BlankRepeatedValues();
  void LoadDocColDef();
  void SortByFrameRowName();

  // ---- Bar codes (uDocObject_Output.cpp)
  void BuildBarCodeData();
  void PrintBarCode(qv::print::Printer& printer, int& y);

  // ---- Fill state
  bool SkipIsAllRowsPrinted = false;
  TStringList SlRepeatFields;
  std::string Fname;
  std::string value;
  size_t StartPos = 0;
  TStringList TableRowList, FieldNames, TableNoList;
  std::string GroupFieldName;
  int groupframeno = 0;
  TStringList sumlist, Avglist;
  std::string PrintInstruction;
  std::string PrintStatus = "Normal";
  std::string TotalCaptionColumn, PrintedTables, PrintTotal;
  std::string DataType = "c";
  int TableNo = 0;
  bool FirstTableField = false;
  std::unique_ptr<TXDS> QryDocColDef;
  bool SendingTotalLines = false;
  TStringList lstTemp;
  bool PrintingTable = false;
  int PrintingTableNo = 1;
  TStringList commands;
  qv::richtext::CharFormat Rfnt;
  bool BoldStart = false, ItalicStart = false, UnderLineStart = false;
  TStringList BarCodeData;
  int fDocTableId = 0;

 private:
  std::unordered_map<std::string, std::map<int, Tfieldrec*>> index_;
  std::unordered_map<std::string, int> counters_;  // lower-case name to its place in FieldNames
  bool indexDirty_ = true;
  int placements_ = 0;  // values placed on the current first line
  std::unique_ptr<qv::print::Printer> ownPrinter_;
};

}  // namespace qv
