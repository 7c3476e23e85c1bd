// TDosObject: a sectioned text template and one form transaction turned into
// the lines of a plain-text document for a line printer: printer commands,
// report and page headers and footers, tables filled from the transaction's
// frames or from the print definition's SQL queries, pages ended by a
// page-number block and a form feed, and running column totals. PrepareDoc
// builds the document (PrintString) and writes it as a text file; Print
// sends it to a printer outside service mode.
//
// The texts it works on are single-byte text of the text code page (a
// setting, Windows-1252 by default): the template's own bytes (a template in
// UTF-8 is converted), the record's and the queries' values converted into
// it ("?" for a character it lacks), printer codes written as the bytes they
// name. The form service's and the action service's variants differ in
// places; the call's service (gf.CallService "NexoAction") picks the action
// service's. Reported conditions go to Messages and to the trace; nothing
// waits for a user. Not safe for concurrent use: one print owns an object,
// which prepares one document.
//
// Units: uDosObject.cpp (reading the template, values, placeholders,
// commands, PrepareDoc), uDosObject_Pages.cpp (tables, pages, totals),
// uDosObject_Print.cpp (printing through the site's batch files).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv::print {
class CodePage;
}

namespace qv {

class TDBManager;
class TGeneralFunctions;
class TStoreData;
class TValidate;
class TXDS;

// One running column total of a table.
struct TPreProc {
  std::string name;       // the total marker "<#table.source.field>" of the header and footer lines
  std::string fieldname;  // the summed field, as its placeholder writes it (trimmed)
  double value = 0;       // the running sum
  int width = 0;          // characters of the printed total
  // The field's value in each row that carries the total's row marker, in
  // row order (nothing for an empty or non-numeric value): the document
  // meets the markers in this order.
  std::deque<std::optional<double>> markedValues;
};
using pPreProc = TPreProc*;

// One table of the template.
struct TTable {
  std::string name;    // trimmed, lower case (the action service keeps its case)
  std::string source;  // "dc<n>" or "sql<n>", trimmed, lower case (likewise)
  TStringList th;       // header lines, filled, totals as markers
  TStringList td;       // body lines, each with the row prefix (name + source)
  TStringList tdmerge;  // merge lines, filled
  TStringList tf;       // footer lines, like th
  TStringList value;    // the filled row lines
  size_t rowLines = 0;  // the entries of value the rows gave; the completed merge block follows them
  std::vector<std::unique_ptr<TPreProc>> ppList;
  std::string Prefix() const { return name + source; }
};
using PTable = TTable*;

class TDosObject {
 public:
  TDosObject();
  ~TDosObject();
  TDosObject(const TDosObject&) = delete;
  TDosObject& operator=(const TDosObject&) = delete;

  // ---- Set by the caller before PrepareDoc

  TStringList FormatLines;   // the template, one entry per line
  bool AutoSize = false;     // empty row places of fixed pages are removed
  bool AutoGrow = false;     // tables grow over pages of LinesPerPage lines
  std::string LinesPerPage = "66";
  TStoreData* StoreData = nullptr;  // borrowed
  // The print definition's "datasource" element, whose children named with
  // "sql" hold the queries (borrowed; its document outlives the print).
  pugi::xml_node DSourceNode;
  TDBManager* dbm = nullptr;      // borrowed
  TValidate* validate = nullptr;  // borrowed; opens the queries
  std::string formname;           // names the output file in service mode: a plain file name
  // The file written in service mode, when the caller names it (a path the
  // file gate gave); "" for StartPath/<formname>.txt.
  std::string DocumentFile;
  bool PrintMode = false;         // printing: commands honoured, text outside the sections kept

  // ---- Results

  TStringList PrintString;  // the document
  // The conditions reported while preparing and printing (the preparation
  // goes on after each), in order.
  TStringList Messages;

  // ---- Operations

  // Builds the document from the template and writes it to DocumentFile
  // (or StartPath/<formname>.txt) in service mode, StartPath/dpfile.txt
  // otherwise. Raises the failure that ends the preparation (no file is
  // written then): a LinesPerPage that is no integer, a bad printer code or
  // table source, a query that cannot be opened or lacks a column named in
  // a row, a formname that is not a plain file name.
  void PrepareDoc();
  // Outside service mode: writes the document as StartPath/DPfile<n>.txt
  // (n unused, 0 to 98), rewrites Handle.bat (and HandleNetworkPrint.bat for
  // a printer named in PrinterDetails.txt) for it and queues the file with
  // lp: on the print queue setting, or on the share's host. Prints of the
  // process run one at a time. Raises for a missing or short batch file, a
  // local print with no print queue set, and lp's failure; in service mode
  // it raises and does nothing.
  void Print();

  // The template reader (PrepareDoc's step 3) and its parts.
  void AddtoStrList(const std::string& linestr);
  void SQLtoCDSList();
  void FreeAllXDS();
  void CalculateRecordCount();
  // The line with its placeholders filled; `Source` is the table source of
  // a row line, "" for every other line.
  std::string ReplaceLine(const std::string& LineStr, const std::string& Source);
  // The form value of field FName (trimmed), row 1, fitted to FName's length.
  std::string ReplaceValue(const std::string& FName);
  // The value of field FName of the table source in row rowNumber, fitted
  // to FName's length.
  std::string ReplaceValue(const std::string& FName, const std::string& Source);
  // Appends the lines of `str` (split at CR LF, LF or CR; a final break
  // makes no empty line) and answers how many.
  static int AddNewLines(const std::string& str, TStringList& strList);
  // The printer bytes of a command line: tokens joined, "#n" the byte n.
  std::string ProcessCommand(const std::string& cmd);
  // The line without the printer control sequences a preview cannot show.
  static std::string RemoveSplCharInPreview(const std::string& LineStr);

  // Tables and pages (uDosObject_Pages.cpp).
  void FillTableValues();
  void PreparePages();
  void WriteTable();
  void CopyPages();
  void AutoGrowTable();
  void ReplaceTableLines();
  void LinestobeDeleted();
  void WritePageHeader();
  void WritePageFooter();
  void WriteReportHeader();
  void WriteReportFooter();
  void InsertReportHeader(int j);
  void InsertReportFooter(int j);
  void ReplaceTotalPageNumber();
  void ReplacePageTotals();

  // Printing (uDosObject_Print.cpp): the batch file to run for document
  // number RandomNo ("" when nothing is to be printed).
  std::string ModifyHandleFile(int RandomNo);

  // The tables read from the template, in template order.
  const std::vector<std::unique_ptr<TTable>>& Tables() const { return pTableList; }

 private:
  TGeneralFunctions& gf() const;
  // The action service's variant: chosen by the call's service.
  bool ActionBuild() const;
  qv::print::CodePage& CP();
  void Report(const std::string& message);
  void ReadTemplate();
  void ClassifyLine(const std::string& line);
  void ReadTableLine(const std::string& line);
  std::string ReplaceRunningTotals(const std::string& line);
  // The placeholders of `s`: each "{" and the first "}" after it (a "{"
  // never closed, and a "}" before any "{", are text).
  static std::vector<std::pair<size_t, size_t>> Placeholders(const std::string& s);
  // ReplaceLine that also answers the unfitted value of each placeholder.
  std::string FillLine(const std::string& LineStr, const std::string& Source,
                       std::vector<std::string>* raws);
  std::string TableValue(const std::string& field, const std::string& source, int width,
                         std::string* raw);
  std::string FormValue(const std::string& field, int row, int width, std::string* raw);
  std::string Fit(const std::string& value, int width) const;
  TXDS* QueryOfSource(const std::string& source, int& number);
  int RowCountOf(const TTable& t);
  std::string PrinterByte(int code);
  std::string ToText(const std::string& utf8);
  // A record's or query's value as printer text, without control characters.
  std::string ValueText(const std::string& utf8);
  std::string ToUtf8(const std::string& text);
  void AddFilled(const std::string& filled, TStringList& list);
  void AppendPageStart();
  void AppendLines(const TStringList& lines);
  void AppendPageEnd(int page, const std::string& total, bool recordIndex);
  void AppendClosingLines();
  void InsertReportFooterAfterPageFooter(bool beforePageFooter);
  void WriteDocument(const std::string& file);
  std::string NameOfDocument() const;

  TStringList cpslist, crslist, crelist;
  TStringList phlist, pflist, rhlist, rflist;
  TStringList pretemplatelist, posttemplatelist;
  int totalpages = 1;
  bool incmd = false, inph = false, inrh = false, inpf = false, inrf = false, inth = false,
       intf = false, intable = false, intdmerge = false;
  bool incps = false, incrs = false, incre = false;
  int lpp = 66;
  TStringList runtblslist;
  int rowNumber = 0;
  std::string FType;
  std::vector<std::unique_ptr<TTable>> pTableList;
  PTable ptbl = nullptr;
  std::vector<std::unique_ptr<TXDS>> pCDSList;
  std::string totalpageslno;
  std::string DynamicSQL;
  bool bpretemplate = true;
  bool bstreppage = false, bstpagerep = false, bendreppage = false, bendpagerep = false;
  int insrepindex = 0;

  std::unique_ptr<qv::print::CodePage> codePage_;
  // The printer share's computer and name that ModifyHandleFile read from
  // PrinterDetails.txt (trimmed), for the network print.
  std::string networkHost_, networkShare_;
};

}  // namespace qv
