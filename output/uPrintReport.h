// TPrintReport: a document in the print markup laid out on pages and drawn
// on a printer or on a preview image. Two passes: in the layout pass every
// line handed to PrintString is stored in the renderer's page stream file
// and laid out without drawing, so that page breaks, page counts and footer
// room are known; in the drawing pass the stream is read back and replayed
// with drawing on, onto the printer (StartPrint, PrintRange) or one page at
// a time onto the preview image (ShowForm and the page navigation).
//
// Units: printer dots for positions, widths and heights, inches for
// margins, points for font sizes; the preview works at 108 pixels an inch.
// The printer is a CUPS destination (the print queue setting) unless the
// host sets another; in service mode nothing is printed. Each renderer has
// a page stream file of its own inside StartPath, in the text code page.
// Reported conditions and preview messages go to Messages and to the trace:
// nothing waits for a user. The form service's and the action service's
// variants (page-number start, logging) follow the call's service. Not safe
// for concurrent use: one document on one thread; renderers share nothing.
//
// Units: uPrintReport.cpp (set-up, layout, lines, pages, sections, page
// numbers), uPrintReport_Markup.cpp (the line processor and the commands),
// uPrintReport_Output.cpp (printing, ranges, saving, the preview).
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uStringList.h"
#include "platform/print/Canvas.h"

namespace qv::print {
class CodePage;
class Printer;
class RecordingCanvas;
}  // namespace qv::print

namespace qv {

class TDBManager;
class TGeneralFunctions;

// One table column of the markup.
struct TColumnInfoRecord {
  int XPosition = 0;  // left edge, dots
  int YPosition = 0;  // y when the column was defined
  qv::print::Font Font;
  int Width = 0;          // dots; 0 without "WIDTH"
  int Index = 0;          // from 0
  std::string Alignment;  // "LEFT", "RIGHT", "CENTER" or ""
  bool Line = true;       // a vertical rule at the left edge
};

struct TPoint {
  int x = 0, y = 0;
};

// Sets a flag for the scope it lives in, and clears it when the scope ends
// (also by an exception).
class TScopedFlag {
 public:
  TScopedFlag(bool& flag, bool on = true) : flag_(flag) { flag_ = on; }
  ~TScopedFlag() { flag_ = false; }
  TScopedFlag(const TScopedFlag&) = delete;
  TScopedFlag& operator=(const TScopedFlag&) = delete;

 private:
  bool& flag_;
};

class TPrintReport {
 public:
  // A renderer over the call's manager (borrowed). Reads the local
  // properties "printonlypageno" and "pagenofix".
  explicit TPrintReport(TDBManager* dbMan);
  // Closes an open printer job without delivering it, closes and removes
  // the page stream.
  virtual ~TPrintReport();
  TPrintReport(const TPrintReport&) = delete;
  TPrintReport& operator=(const TPrintReport&) = delete;

  // ---- The nine virtual operations, in slot order

  // Draws the stored page stream on the printer (the range FromPageNo to
  // ToPageNo when one is set). Raises in service mode and when the printer
  // takes no job (no print queue set); input/output errors of the stream.
  virtual void StartPrint();
  // Stores one markup line in the page stream and lays it out. Conversion
  // errors of the markup (a number or colour that is not one) raise.
  virtual void PrintString(const std::string& Str);
  // True when the current row leaves no room on the page.
  virtual bool CheckEOP();
  // Starts the layout pass: a new page stream and page 0 (flag on) or 1.
  virtual void SetPreview(bool flag);
  // Builds the preview and renders page 1 on the preview image.
  virtual void ShowForm();
  virtual void SetLeftMargin(float Value);
  virtual void SetRightMargin(float Value);
  virtual void SetBottomMargin(float Value);
  virtual void SetTopMargin(float Value);

  // ---- Properties

  int PageHeight() const { return FPageHeight; }
  void SetPageHeight(int v) { FPageHeight = v; }
  int PageWidth() const { return FPageWidth; }
  void SetPageWidth(int v) { FPageWidth = v; }
  float LeftMargin() const { return FLeftMarginInches; }
  float RightMargin() const { return FRightMarginInches; }
  float TopMargin() const { return FTopMarginInches; }
  float BottomMargin() const { return FBottomMarginInches; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  const qv::print::Font& Font() const { return FFont; }
  // Stores the font and gives it to the canvas in use.
  void SetFont(const qv::print::Font& f);
  bool Preview() const { return FPreview; }

  // ---- Output (uPrintReport_Output.cpp)

  // Copies the page stream to SaveToFilePath (under StartPath when
  // relative) with the trailer line.
  void SaveToFile(const std::string& SaveToFilePath);
  // Prints pages FromPage to ToPage (from 1). Raises for a page outside the
  // document.
  void PrintRange(int FromPage, int ToPage);
  void PreviewRange();

  // The preview without a window: its title, the page chooser's items and
  // choice, the page image, and the navigation.
  const std::string& PreviewTitle() const { return previewTitle_; }
  const std::vector<std::string>& PageChoices() const { return pageChoices_; }
  const std::string& ChosenPage() const { return chosenPage_; }
  int PreviewPage() const { return PreviewIdx + 1; }
  const qv::print::RecordingCanvas& PreviewImage() const { return *previewImage_; }
  int PreviewImageWidth() const { return imageWidth_; }
  int PreviewImageHeight() const { return imageHeight_; }
  void FirstPage();
  void PrevPage();
  void NextPage();
  void LastPage();
  // The page chooser set to `choice` (a page number as text).
  void ChoosePage(const std::string& choice);

  // ---- Set-up

  void InitPrinter();
  void InitReportPageno();
  // No effect.
  void SetFPath(const std::string& Value) {}

  // The printer: a CUPS printer on the print queue setting unless set.
  qv::print::Printer& Printer();
  void SetPrinter(std::unique_ptr<qv::print::Printer> printer);
  // The page stream file of this renderer.
  const std::string& StreamFile() const { return streamPath_; }

  // ---- Public fields

  int LineIdx = 0;  // the last line number given in the page stream; never reset
  int PrinterCount = 0;
  int page_height = 0, page_width = 0;  // dots; 0: the printer's
  int row_height = 0;                   // smallest row height and row height factor
  bool FitToPage = false;
  double To_Be_Ratioed_by = 0;
  TStringList SrlPreview;  // stream lines not yet written
  bool SendTotal = false;  // page full: the filler carries its totals forward
  bool PrintLogo = false;
  bool PrintPgno = false;
  bool PgFooter = false;
  bool AutoGrow = false;
  bool RepFooter = true;
  bool Tableheaderbold = true;
  std::string Title;
  int TrailingSpace = 0;
  TStringList SrlPgNo;  // the line numbers of the page starts
  float PreviewBottomMargin = 1.0f;
  int PgNo = 0;
  int FromPageNo = 0, ToPageNo = 0;
  int IndexPgNo = 1;
  int IniFilePgno = 0;
  bool PrintFromFile = false;
  bool suppressNewPage = false;
  bool PrintFooterDetails = false;
  int StartingPageNo = 0;  // the form service's first page number
  bool PrintOnlypageNo = false;
  bool PageNoFix = false;
  TDBManager* dbm;
  // What was reported (conditions of the markup, preview messages), in order.
  TStringList Messages;

 protected:
  // ---- Steps (uPrintReport.cpp)
  TGeneralFunctions& gf() const;
  // The converter to the text code page of the files this renderer writes.
  qv::print::CodePage& CP();
  bool FormService() const;
  void Report(const std::string& message);
  qv::print::Canvas& Cv();
  int Scale(int n) const;
  int InchesToDots(float inches, int ppi) const;
  void SetupPage();
  void StoreLine(const std::string& markup);
  void WriteStream();
  void CloseStream();
  void GetFontHeight();
  int HeightOfFont();
  void MeasureLineHeight(const std::string& text);
  void RaiseRowHeight(const std::string& text);
  void PrintWord(const std::string& text);
  void PrintAt(const std::string& text, int x0, int y0);
  void DrawLine(int x1, int y1, int x2, int y2);
  void DrawBox(int x1, int y1, int x2, int y2);
  void NewLine();
  void SkipLine();
  void PageBreak();
  void PrintPageTop();
  void WalkSection(const std::string& text, const std::string& end, bool includeEnd);
  // A captured section laid out in the regular style of the current font,
  // which stays as it was.
  void PrintSection(const std::string& text, const std::string& end);
  void PrintPageHeader();
  void PrintPageFooter();
  void PrintTableHeader();
  void MeasureReportFooter();
  void FitReportFooter();
  void PrintReportFooter();
  void FinishReport();
  void ChangePgno(const std::string& line);
  void PrintPageNumber();
  void PrintInlinePageNumber();
  int PageCount() const { return static_cast<int>(SrlPgNo.Count()); }
  void ClearLists();
  bool RowPageFull() const;
  int TableLeftEdge(int w) const;

  // ---- The line processor and the commands (uPrintReport_Markup.cpp)
  void ProcessLine(const std::string& line);
  void ExecuteCommand(const std::string& command);
  // The margin commands, shared with the text printer: the setters are
  // virtual, so each printer sets its own kind of margin.
  static bool IsMarginCommand(const std::string& word);
  void SetMargin(const std::string& word, const std::string& params);
  void DefineColumn(const std::string& params);
  void EndHeaderRow(const std::string& params);
  void PrintCell(const std::string& params);
  void EndRow(const std::string& params);
  void ApplyFont(const std::string& params, bool capitalsOnly);
  // The greatest column start, where the horizontal rules end.
  int RulesRight() const;
  // The vertical rules of the columns that have one, from y1 to y2.
  void DrawColumnRules(int y1, int y2);

  // ---- Reading the stream back (uPrintReport_Output.cpp)
  struct StreamLine {
    int number = 0;
    std::string markup;
  };
  std::vector<StreamLine> ReadStream();
  void RemoveEndOfFileLine();
  void IndexPages();
  void ResetForPrint();
  void ReplayToFirstTable();
  void SetZoom(int z);
  void RenderPreviewPage();
  void OpenJob();
  // Replays stream line i of `lines` with the drawing on.
  void ReplayLine(const std::vector<StreamLine>& lines, size_t i);
  void EmptyCapturedTexts();

  // ---- Fields
  float FMinMarginLeftInches = 0, FMinMarginRightInches = 0, FMinMarginTopInches = 0.2f,
        FMinMarginBottomInches = 0;
  bool ToClose = true;
  int FPageHeight = 0, FPageWidth = 0;
  int FLeftMargin = 0, FRightMargin = 0, FTopMargin = 0, FBottomMargin = 0;
  float FLeftMarginInches = 0, FRightMarginInches = 0, FTopMarginInches = 0, FBottomMarginInches = 0;
  int FontHeight = 0;
  int TableThickness = 0;
  bool FWordWrap = true;
  qv::print::Font FFont;
  qv::print::Font OldFont;
  int XPos = 0, YPos = 0;
  int LastYPos = 0;
  int LinesPrinted = 0;
  int TableDataIndex = 0;
  int LineWidth = 1;
  bool NewPg = true;
  int MaxFontHeight = 0;
  TPoint HLine, Vline, TableStart, Box;
  std::vector<TPoint> VLineList, HLineList, BoxList;
  std::string PrevColor;
  std::string TableType;
  int PrevFontHeight = 0;
  bool Header = false, TableHeader = false, Table = false;
  std::string HeaderString, FooterString, THString, RepFooterString;
  TPoint TH;
  int LastTDYPos = 0;
  int PgHght = 0, PgWidth = 0;
  bool ChangeFont = false;
  int TRFontHeight = 0;
  int FooterHeight = 0;
  int ReportFooterHeight = 0;
  int PixelsPerInchVertical = 0, PixelsPerInchHorizontal = 0;
  std::vector<TColumnInfoRecord> ColList;
  int ColIndex = 0;
  bool FPreview = false;
  bool PagenoWritten = false;
  bool RepFooterWritten = false;
  int PreviewIdx = 0;
  bool PrintToCanvas = false;
  qv::print::Font ImgFont, BtnFont;
  bool PageFooter = false, ReportFooter = false;
  int zoom = 108;

 private:
  std::unique_ptr<qv::print::Printer> printer_;
  std::unique_ptr<qv::print::RecordingCanvas> previewImage_;
  std::unique_ptr<qv::print::RecordingCanvas> discarded_;  // where a replay that must not show draws
  std::unique_ptr<qv::print::CodePage> codePage_;
  std::string streamPath_, tempPath_;
  std::ofstream stream_;
  bool storedLine_ = false;     // a stored line is being processed
  bool measuring_ = false;      // the report footer is being measured
  bool discardDrawing_ = false;  // a replay lays out without drawing
  bool printingTableHeader_ = false;
  // The stream's next line ends the page: the break the layout stored there
  // is the one that counts, not a second one of the line being replayed.
  bool storedBreakFollows_ = false;
  // The canvas font and brush the layout started with, which the drawing
  // starts with too.
  qv::print::Font layoutFont_;
  int layoutBrush_ = qv::print::kWhite;
  std::string previewTitle_;
  std::vector<std::string> pageChoices_;
  std::string chosenPage_;
  int imageWidth_ = 0, imageHeight_ = 0;
};

}  // namespace qv
