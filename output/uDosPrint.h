// TDosPrint: the print markup rendered as plain text for dot-matrix
// printers. Every output line starts with Epson ESC/P codes, styles become
// ESC/P sequences, table rules are drawn with the line characters of code
// page 437 (or "|" and "-"), and each page ends with its page-number line and
// a form feed. The lines go to the output text file that the driver opens
// (OpenOutputFile); the text of the markup is written in the text code page,
// the printer codes and line characters as the bytes they are.
//
// Printing (outside service mode) builds the print file DosPrintFile in the
// services' folder from the file FileSavePath names, writes the batch file
// that sends it to the printer and queues the print file with lp on the print
// queue setting, one print of a folder at a time. The text preview is the
// print file cut into pages at its form feeds, shown as lines without their
// printer codes, with its navigation and messages but without a window.
// Destruction resets "startingpageno" in "DUNMERE5RM.INI" of the services'
// folder. Messages go to Messages and to the trace; nothing waits for a user.
// Not safe for concurrent use: one document on one thread.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "foundation/uStringList.h"
#include "output/uPrintReport.h"

namespace qv {

class TDosPrint : public TPrintReport {
 public:
  // A renderer over the call's manager (borrowed), page 1 pending.
  explicit TDosPrint(TDBManager* dbMan);
  // Resets the starting page number in DUNMERE5RM.INI (written atomically;
  // a failure is traced, never raised).
  ~TDosPrint() override;

  // ---- The nine virtual operations

  // Ends the document: the last page's page-number line when still due,
  // then closes the output file and releases the table and captured texts.
  void StartPrint() override;
  // Renders one markup line. A number or colour that does not convert, and a
  // write while no output file is open, raise.
  void PrintString(const std::string& Str) override;
  // True, and SendTotal on, when the next line would not fit the page.
  bool CheckEOP() override;
  // No effect.
  void SetPreview(bool flag) override;
  // The text preview of the print file (see the preview members); raises
  // when the print file cannot be read.
  void ShowForm() override;
  void SetLeftMargin(float Value) override;
  void SetRightMargin(float Value) override;
  void SetBottomMargin(float Value) override;
  void SetTopMargin(float Value) override;

  // ---- Properties

  int LinesPerPage() const { return FLpp; }
  // 0 or less, and exactly 62, store 62; any other value the value minus 5.
  void SetLinesPerPage(int value);
  void SetPageWidth(int value);
  const std::string& FontName() const { return FFontName; }
  void SetFontName(const std::string& name);

  // ---- Files and printing

  // Opens the output text file `name` (inside the services' folder; raises
  // otherwise and when it cannot be made) for writing from its start.
  void OpenOutputFile(const std::string& name);
  // Ends the document as StartPrint does, after the line
  // "dosfile savedsuccessfully". The argument is not used.
  void SaveToFile(const std::string& FileSavePath);
  // Builds the print file and prints it (CopyToPrintFile, EndPrintProcess).
  // Raises in service mode, for a print file outside the services' folder,
  // when FileSavePath names no readable file, and when lp fails.
  void StartPrintDosFile();
  // Writes the batch file "<DosPrintFile up to its first '.'>.bat": "cd "
  // and the folder, then "type <DosPrintFile> > Prn". False, and nothing
  // written, when DosPrintFile is not a single plain file name.
  bool WriteBatchFile();
  // WriteBatchFile; when it wrote the batch file, the print file is queued.
  void EndPrintProcess();
  void PreviewRange() { ShowForm(); }

  // ---- The text preview, without a window

  const std::string& PreviewCaption() const { return previewCaption_; }
  // The page chooser's items, "1" to the number of page starts minus one.
  const std::vector<std::string>& PageChoices() const { return pageChoices_; }
  // The lines shown: printer codes removed, two blanks in front (UTF-8).
  const std::vector<std::string>& PreviewLines() const { return previewLines_; }
  int PreviewIndex() const { return PreviewIdx; }
  void FirstPage();
  void PrevPage();
  void NextPage();
  void LastPage();
  void ChoosePage(const std::string& choice);

  // ---- Public fields

  bool CondensedMode = false;
  bool EnableGraphicChar = false;
  std::string Orientation;
  std::string FileSavePath;              // the text file the print file copies
  std::string DosPrintFile = "DPFile.txt";  // the print file, inside the services' folder
  std::string PgSkipChar = "\x0C";
  TStringList SrlPrinterChars;

 protected:
  // ---- Line output
  void EmitLine();
  void EndLine();
  void WriteRaw(const std::string& bytes);
  // Appends printer codes (not counted as printed characters).
  void Codes(const std::string& bytes) { PrintText += bytes; }
  // Appends text (UTF-8, written in the text code page), counted.
  void Text(const std::string& utf8);
  // Appends `n` copies of a one-byte line character, counted.
  void Fill(char c, int n);
  const std::string& LineStart() const;

  void ProcessLine(const std::string& line);
  void PrintWord(const std::string& word);
  void ExecuteCommand(const std::string& command);
  void Replay(const std::string& text, const std::string& stopAt);
  void PrintPageTop();
  void PrintPageHeader();
  void PrintTableHeader();
  void DrawTopBorder();
  void DefineColumn(const std::string& params);
  void EndHeaderRow(const std::string& params);
  void StartRow();
  void PrintCell(const std::string& params);
  void EndRow(const std::string& params);
  void EndReport();
  // A cell of `width` + 2 characters: the column mark, then the text.
  void PrintCellLeft(const std::string& text, int width);
  void PrintCellRight(const std::string& text, int width);
  void PrintCellCentered(const std::string& text, int width);
  void DrawRule(bool bottom);
  void PrintCentered(const std::string& text);
  void PrintRightAligned(const std::string& text);
  void PageBreak();
  void PrintPageNumber();
  void EndDocument();
  void SetupPage();
  void ResetStartingPageNo();
  // The print file's full name, inside the services' folder.
  std::string PrintFilePath() const;
  void CopyToPrintFile();
  void IndexPages();
  void ShowPreviewPage(int k);
  int MaxPage() const { return static_cast<int>(SrlPgNo.Count()) - 2; }

  // ---- Fields (the page geometry, the line and the captured texts of the
  // base class serve text mode too: columns, lines and pages)
  int FLpp = 0;
  std::string PrintText;   // the line being built, codes included (bytes)
  int printedChars_ = 0;   // characters of PrintText that print
  bool TColLine = true;
  bool TablelastRowPrinted = false;
  char VlineChar = ' ';
  int TableCharWidth = 0;
  std::string FFontName;
  std::ofstream PreviewFile;
  std::vector<std::string> printLines_;  // the print file as the preview read it

 private:
  bool replayingHeader_ = false;  // the table header is being replayed
  bool ended_ = false;
  std::string previewCaption_;
  std::vector<std::string> pageChoices_;
  std::vector<std::string> previewLines_;
};

}  // namespace qv
