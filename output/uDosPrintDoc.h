// TDosPrintDoc: a text print form for a dot-matrix printer built from lines
// of the tag dialect: plain text lines in which tags ("</", a word, ">")
// mark page headers and footers, table headers and footers, the report
// footer, page breaks, the page number and the page length. It collects the
// lines into pages: it repeats the page header and, inside a table, the table
// header on every page, puts the page and table footers at every page end,
// keeps the report footer for the end, numbers the pages and sends the print
// form's command block at the start and end of pages and of the report.
//
// StartPrint ends the document: in service mode the pages are saved to
// DosPrintFile (inside the services' folder); outside it they are saved to
// "DPfile<n>.txt" and printed through the site's Handle.bat (or
// HandleNetworkPrint.bat for the share PrinterDetails.txt names), queued with
// lp, one print of a folder at a time. The output is single-byte text of the
// text code page, lines ending CR LF. Messages go to Messages and the trace;
// nothing waits for a user. Not safe for concurrent use: one call owns it.
#pragma once

#include <string>

#include "foundation/uStringList.h"
#include "output/uDosPrint.h"

namespace qv {

class TDBManager;

class TDosPrintDoc : public TDosPrint {
 public:
  // A document over the call's manager (borrowed).
  explicit TDosPrintDoc(TDBManager* dbMan);

  // Files the line by its section and pages (UTF-8 text). A
  // "</LINESPERPAGE" item that is not an integer raises.
  void PrintString(const std::string& Str) override;
  // Ends the document and saves it (service mode) or prints it. Raises when
  // the file cannot be written, for a DosPrintFile outside the services'
  // folder, for a missing or short batch file and when lp fails.
  void StartPrint() override;
  // Adds the command block's lines for `evnt` ("<pagestart>", ...) to the
  // output; true when at least one line was added. A "#" item without
  // digits raises.
  bool ProcessCommand(const std::string& evnt);
  // Adds the forward-feed line 1B 4A with the character of code forcount.
  void RevPos();

  // The output: the document's lines (text code page), pages separated by
  // form-feed lines.
  const TStringList& Output() const { return PrintPgStrList; }

  TStringList TempStrList;  // every line handed in, as received
  TStringList PHStrList, PFStrList, THStrList, TFStrList, RFStrList;
  bool zerodir = false;
  int LinesPerPage = 72;              // this document's page length
  const TStringList* Commands = nullptr;  // the command block (borrowed)

 protected:
  void ScanTags(const std::string& line);
  void ProcessTag(const std::string& tag);
  void ReadLinesPerPage(const std::string& args);
  void CheckPageFull();
  void BreakPage();
  void ClosePage();
  void FinishDocument();
  void CloseLastPage();
  // Adds a text line (UTF-8) to the output, counted or not.
  void Out(const std::string& utf8, bool counted);
  void OutBytes(const std::string& bytes) { PrintPgStrList.Add(bytes); }
  void OutLines(const TStringList& lines);
  // The desktop print: the batch file to run for print file k ("" when
  // PrinterDetails.txt is incomplete).
  std::string PrepareHandleBatch(int k);
  void PrintOnDesktop();
  void SaveLines(const std::string& path, const std::string& bytes);

  TStringList PrintPgStrList;
  bool PgHeader = false, PgFooter = false, TabHeader = false, TabFooter = false, RepFooter = false;
  bool PageSkip = true;
  bool StartDirectiveFound = false;
  bool PgNoTagFound = false;
  bool WritePgNo = false;
  bool PgNoWritten = false;
  int oldLinesPrinted = 0;
  int deltill = -1;
  int forcount = 0, revcount = 0;

 private:
  std::string networkHost_, networkShare_;
};

}  // namespace qv
