/*
 * Lays out a marked-up report and draws it, with one set of cursor, font and margin state for both
 * passes. In the layout pass, begun by SetPreview and fed by PrintString, PrintToCanvas is off:
 * text only moves XPos and YPos, and numbered lines with the page breaks found go to a stream
 * file. With PrintToCanvas on, the same routines draw on the canvas that Cv() picks and leave
 * line-end breaks to the stored ones. Page header, table header and footers are kept as markup
 * strings and walked again wherever they are due.
 */
#include "output/uPrintReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "output/uPrintMarkup.h"
#include "platform/print/CodePage.h"
#include "platform/print/PrintSettings.h"
#include "platform/print/Printer.h"
#include "platform/print/RecordingCanvas.h"

namespace qv {

namespace {

// A float number in the default float format: "0.5", "1", "1.25".
std::string FloatText(float value) { return FloatToText(static_cast<double>(value)); }

}  // namespace

// ---- Life cycle

TPrintReport::TPrintReport(TDBManager* dbMan) : dbm(dbMan) {
  previewImage_ = std::make_unique<qv::print::RecordingCanvas>(zoom);
  discarded_ = std::make_unique<qv::print::RecordingCanvas>(zoom);
  ImgFont.name = "Arial";
  ImgFont.size = 8;
  BtnFont.name = "Verdana";
  BtnFont.size = 8;
  // Each renderer has a stream file of its own in the folder.
  static std::atomic<unsigned> serial{0};
  // The process id keeps two processes apart and the atomic serial two renderers of one process,
  // so that neither truncates or removes the other's stream file.
  const std::string id = std::to_string(getpid()) + "-" + std::to_string(++serial);
  const std::string folder = dbm ? dbm->gf.StartPath : std::string();
  streamPath_ = JoinPath(folder, "Preview-" + id + ".txt");
  tempPath_ = JoinPath(folder, "Preview1-" + id + ".txt");
  if (dbm) {
    PrintOnlypageNo = SameText(dbm->gf.GetRegistry("printonlypageno"), "true");
    PageNoFix = SameText(dbm->gf.GetRegistry("pagenofix"), "true");
  }
}

TPrintReport::~TPrintReport() {
  // A job still open here was cut short: it is not delivered half made.
  if (printer_ && printer_->Printing()) printer_->Abort();
  // This closes the stream before its files are removed. The error_code form of remove keeps a
  // missing file from throwing out of the destructor.
  ClearLists();
  std::error_code ec;
  std::filesystem::remove(streamPath_, ec);
  std::filesystem::remove(tempPath_, ec);
}

void TPrintReport::ClearLists() {
  // A failed close is caught here and logged, so the lists below are still cleared.
  try {
    if (stream_.is_open()) stream_.close();
    if (stream_.fail()) throw QvException("The page stream could not be closed");
  } catch (const std::exception& e) {
    if (FormService() && dbm) dbm->gf.DoDebug.Log(dbm->gf.Qvp_logstr + "\\uPrintReport\\ClearLists - " + e.what());
  }
  HeaderString.clear();
  FooterString.clear();
  THString.clear();
  RepFooterString.clear();
  ColList.clear();
  SrlPgNo.Clear();
  SrlPreview.Clear();
  VLineList.clear();
  HLineList.clear();
  BoxList.clear();
}

TGeneralFunctions& TPrintReport::gf() const {
  // Code that can do without a manager tests dbm itself; the rest comes through here and gets an
  // exception in place of a null dereference.
  if (!dbm) throw QvException("The print report has no database manager");
  return dbm->gf;
}

bool TPrintReport::FormService() const { return !dbm || dbm->gf.CallService != "NexoAction"; }

void TPrintReport::Report(const std::string& message) {
  // The message is kept even when there is no debug output to show it.
  Messages.Add(message);
  if (dbm && dbm->gf.DoDebug.Active()) dbm->gf.DoDebug.Msg(message);
}

qv::print::CodePage& TPrintReport::CP() {
  if (!codePage_) codePage_ = std::make_unique<qv::print::CodePage>(qv::print::TextCodePage());
  return *codePage_;
}

qv::print::Printer& TPrintReport::Printer() {
  // The printer is made at first use, so a printer given through SetPrinter before that keeps the
  // CUPS one from being created.
  if (!printer_) printer_ = std::make_unique<qv::print::CupsPrinter>(qv::print::PrintQueue());
  return *printer_;
}

// The printer held before is destroyed here, so references taken earlier from Printer(), or from
// Cv() while it answered the printer's canvas, must not be used afterwards. A null pointer makes
// the next Printer() call build the CUPS one.
void TPrintReport::SetPrinter(std::unique_ptr<qv::print::Printer> printer) { printer_ = std::move(printer); }

qv::print::Canvas& TPrintReport::Cv() {
  // Discarding wins over preview, and preview over the printer. The answer changes with these
  // flags, and a font set on one canvas is not set on another, so a canvas should not be held
  // across a change of flags.
  if (discardDrawing_) return *discarded_;
  if (FPreview) return *previewImage_;
  return Printer().GetCanvas();
}

void TPrintReport::SetFont(const qv::print::Font& f) {
  FFont = f;
  Cv().font = f;
}

// ---- Page set-up and units

int TPrintReport::InchesToDots(float inches, int ppi) const {
  // The cast cuts the fraction off: 0.333 inch at 300 dots per inch is 99.9 and gives 99 dots.
  return static_cast<int>(inches * static_cast<float>(ppi));
}

int TPrintReport::Scale(int n) const {
  // Distances change only in preview: with page_width 2400 and PgWidth 1200, Scale(4) gives 2. The
  // test of page_width also keeps the division from a zero width.
  if (!FPreview || page_width <= 0) return n;
  return static_cast<int>(std::lround(static_cast<double>(n) * PgWidth / page_width));
}

void TPrintReport::InitPrinter() {
  SetupPage();
  InitReportPageno();
}

void TPrintReport::SetupPage() {
  qv::print::Printer& p = Printer();
  // A size of 0 means "ask the printer"; a size already set stays as it is.
  if (page_height == 0) page_height = p.PageHeight();
  if (page_width == 0) page_width = p.PageWidth();
  PgHght = page_height;
  PgWidth = page_width;
  PixelsPerInchHorizontal = p.DpiX();
  PixelsPerInchVertical = p.DpiY();
  FMinMarginLeftInches = 0;
  // The right and bottom margins are positions measured from the left and top edges, not widths.
  // At first they stand at the page's far edges: 4800 dots at 600 per inch are 8 inches, and
  // FRightMargin becomes 4800 again.
  FMinMarginRightInches = static_cast<float>(PgWidth) / static_cast<float>(PixelsPerInchHorizontal);
  FMinMarginTopInches = 0.2f;
  FMinMarginBottomInches = static_cast<float>(PgHght) / static_cast<float>(PixelsPerInchVertical);
  FLeftMargin = 0;
  FRightMargin = InchesToDots(FMinMarginRightInches, PixelsPerInchHorizontal);
  FBottomMargin = InchesToDots(FMinMarginBottomInches, PixelsPerInchVertical);
  FTopMargin = InchesToDots(FMinMarginTopInches, PixelsPerInchVertical);
  PrintToCanvas = false;
}

void TPrintReport::InitReportPageno() {
  if (FormService()) {
    // IniFilePgno is an offset added to PgNo: a start of 5 stores 4, so page 1 shows as 5 where
    // the offset is used. A start of 0 or less leaves it unchanged.
    if (StartingPageNo > 0) IniFilePgno = StartingPageNo - 1;
    return;
  }
  int start = 0;
  if (dbm && TryTextToInt(Trim(dbm->gf.GetGlobalProperty("startpgno")), start) && start > 0)
    IniFilePgno = start - 1;
}

// ---- Margins: stored for the drawing pass, then applied. A margin command
// of the markup is stored as its own line already, so it is not stored again.

void TPrintReport::SetLeftMargin(float Value) {
  if (!PrintToCanvas && !storedLine_) StoreLine("{/LEFTMARGIN VALUE = " + FloatText(Value) + "}");
  // A Value of 0.5 leaves 0.35 inch, while 0.1 would fall below the minimum and gives the minimum
  // of 0. XPos moves along, so the next text starts at the new margin.
  const float v = Value - 0.15f;
  FLeftMargin = InchesToDots(v > FMinMarginLeftInches ? v : FMinMarginLeftInches, PixelsPerInchHorizontal);
  XPos = FLeftMargin;
}

void TPrintReport::SetRightMargin(float Value) {
  if (!PrintToCanvas && !storedLine_) StoreLine("{/RIGHTMARGIN VALUE = " + FloatText(Value) + "}");
  // This takes the width off the current position, so a second call narrows the page further;
  // SetupPage puts the margin back to the page edge.
  FRightMargin -= InchesToDots(Value, PixelsPerInchHorizontal);
}

void TPrintReport::SetTopMargin(float Value) {
  if (!PrintToCanvas && !storedLine_) StoreLine("{/TOPMARGIN VALUE = " + FloatText(Value) + "}");
  const float v = Value - 0.3f;
  FTopMargin = InchesToDots(v > FMinMarginTopInches ? v : FMinMarginTopInches, PixelsPerInchVertical);
  YPos = LastYPos = FTopMargin;
}

void TPrintReport::SetBottomMargin(float Value) {
  if (!PrintToCanvas && !storedLine_) StoreLine("{/BOTTOMMARGIN VALUE = " + FloatText(Value) + "}");
  FBottomMargin -= InchesToDots(Value, PixelsPerInchVertical);
}

// ---- The page stream

void TPrintReport::StoreLine(const std::string& markup) {
  // A stored line is its number, a two-byte separator and the markup. LineIdx is shared with
  // PrintString, which stores lines in the same form.
  SrlPreview.Add(std::to_string(++LineIdx) + "\xC2\xBF" + markup);
}

void TPrintReport::WriteStream() {
  if (!stream_.is_open()) {
    // Append mode keeps the pages written before a close; SetPreview is what empties the file for
    // a new report.
    stream_.open(streamPath_, std::ios::binary | std::ios::app);
    if (!stream_) throw QvException("The page stream " + NameInFolder(streamPath_, gf().StartPath) + " cannot be opened");
  }
  for (const std::string& line : SrlPreview.Items()) stream_ << CP().FromUtf8(line) << "\r\n";
  stream_.flush();
  // The lines are dropped before the check, so after a failed write they are not there for a
  // second attempt.
  SrlPreview.Clear();
  if (!stream_) throw QvException("The page stream " + NameInFolder(streamPath_, gf().StartPath) + " cannot be written");
}

void TPrintReport::CloseStream() {
  WriteStream();
  stream_.close();
}

// ---- The layout pass

void TPrintReport::SetPreview(bool flag) {
  // With preview off, Cv() answers the printer's canvas unless drawing is discarded, so the layout
  // measures text with the printer's own fonts and resolution.
  FPreview = false;
  zoom = 108;
  InitPrinter();
  // The layout starts where the print starts: at the top left corner.
  XPos = FLeftMargin;
  YPos = LastYPos = FTopMargin;
  // Opening a file stream that is still open fails, so it is closed first. Truncating removes the
  // pages of the report before.
  if (stream_.is_open()) stream_.close();
  stream_.clear();
  stream_.open(streamPath_, std::ios::binary | std::ios::trunc);
  if (!stream_) throw QvException("The page stream " + NameInFolder(streamPath_, gf().StartPath) + " cannot be made");
  SrlPreview.Clear();
  StoreLine("{/NEWPAGE}");
  WriteStream();
  PgNo = PageNoFix ? 1 : (flag ? 0 : 1);
  layoutFont_ = Cv().font;
  layoutBrush_ = Cv().brush;
}

void TPrintReport::PrintString(const std::string& Str) {
  const int number = ++LineIdx;
  const bool end = ContainsText(Str, "{/ENDOFFILE}");
  TScopedFlag stored(storedLine_);
  if (!end) {
    // The line is stored before it is processed, so a page break found while processing lands
    // behind it in the stream. The end-of-file line below goes the other way round, so that
    // whatever its processing stores comes before the end mark.
    SrlPreview.Add(std::to_string(number) + "\xC2\xBF" + Str);
    if (ContainsText(Str, "{/NEWPAGE}")) {
      XPos = FLeftMargin;
      YPos = FTopMargin;
      PrintPageTop();
    } else {
      ProcessLine(Str);
    }
    return;
  }
  ProcessLine(Str);
  SrlPreview.Add(std::to_string(LineIdx) + "\xC2\xBF" + Str);
}

// ---- Fonts and heights

int TPrintReport::HeightOfFont() {
  qv::print::Canvas& c = Cv();
  // Only the preview adds the font's external leading, so the same font can give different line
  // heights in preview and print.
  return FPreview ? c.TextHeight("h") + c.ExternalLeading() : c.TextHeight("h");
}

void TPrintReport::GetFontHeight() {
  FontHeight = HeightOfFont();
  // MaxFontHeight is replaced here, not raised, so a wrap in PrintWord moves down by the height of
  // the word about to be printed. Only PrevFontHeight keeps the largest value.
  MaxFontHeight = FontHeight;
  PrevFontHeight = std::max(PrevFontHeight, FontHeight);
}

void TPrintReport::MeasureLineHeight(const std::string& text) {
  MaxFontHeight = 0;
  if (text.empty()) return;
  const qv::print::Font saved = Cv().font;
  bool measured = false;
  int height = -1;
  // Of the commands only font starts are executed, since they change the height; -1 marks the
  // height as unknown until the next character needs it. A text of commands alone takes the height
  // of the font they leave set, and an empty text gives 0.
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '{') {
      const std::string command = markup::CommandAt(text, i);
      if (command.find("TCOL") != std::string::npos) continue;
      if (ContainsText(command, "FONTSTART")) {
        ExecuteCommand(command);
        height = -1;
      }
      continue;
    }
    if (height < 0) height = HeightOfFont();
    MaxFontHeight = std::max(MaxFontHeight, height);
    measured = true;
    ++i;
  }
  if (!measured) MaxFontHeight = HeightOfFont();
  Cv().font = saved;
}

void TPrintReport::RaiseRowHeight(const std::string& text) {
  // In print the height grows with row_height: a letter height of 90 with row_height 20 gives 90 *
  // 20 / 18 = 100. TRFontHeight is never lowered here.
  const int h = FPreview ? Cv().TextHeight(text)
                         : static_cast<int>(std::lround(Cv().TextHeight("h") * row_height / 18.0));
  TRFontHeight = std::max({TRFontHeight, h, row_height});
}

// ---- Drawing

void TPrintReport::PrintWord(const std::string& text) {
  // The height is taken first because NewLine moves down by it. XPos advances whether or not the
  // word is drawn, which keeps the layout in step with the drawing. A word wider than the line is
  // not split.
  GetFontHeight();
  const int width = Cv().TextWidth(text);
  if (FWordWrap && XPos + width > FRightMargin) NewLine();
  if (PrintToCanvas) Cv().TextOut(XPos, YPos, text);
  XPos += width;
  LastYPos = YPos;
}

void TPrintReport::PrintAt(const std::string& text, int x0, int y0) {
  // A negative x0 stands for the left margin. y0 only places the drawn text: YPos stays where it
  // is, and nothing wraps.
  if (x0 < 0) x0 = FLeftMargin;
  RaiseRowHeight(text);
  GetFontHeight();
  if (PrintToCanvas) Cv().TextOut(x0, y0, text);
  XPos = x0 + Cv().TextWidth(text);
  LastYPos = YPos;
}

void TPrintReport::DrawLine(int x1, int y1, int x2, int y2) {
  qv::print::Canvas& c = Cv();
  c.penWidth = LineWidth;
  c.MoveTo(x1, y1);
  if (PrintToCanvas) c.LineTo(x2, y2);
}

void TPrintReport::DrawBox(int x1, int y1, int x2, int y2) {
  Cv().penWidth = LineWidth;
  if (PrintToCanvas) Cv().Rectangle(x1, y1, x2, y2);
}

// ---- New lines and pages

void TPrintReport::NewLine() {
  XPos = FLeftMargin;
  YPos += MaxFontHeight;
  // One more line must fit: with the bottom at 1000 and a height of 20, a YPos of 980 stays on the
  // page and 981 breaks. While drawing, the break is left to the stored {/NEWPAGE}; a second one
  // here would give an extra page.
  if (YPos > FBottomMargin - MaxFontHeight && !measuring_) {
    if (PrintToCanvas) return;
    PageBreak();
    LinesPrinted = 0;
  }
  ++LinesPrinted;
}

void TPrintReport::SkipLine() {
  XPos = FLeftMargin;
  // Unlike NewLine, this moves by twice FontHeight, tests against the bottom margin itself and
  // calls PageBreak in the drawing pass too.
  YPos += 2 * FontHeight;
  if (YPos > FBottomMargin && !measuring_) {
    PageBreak();
    LinesPrinted = 0;
  }
  ++LinesPrinted;
}

void TPrintReport::PageBreak() {
  // Measuring the report footer lays it out only: it breaks no page; and a
  // replayed break whose page end the layout stored next is that one's.
  if (measuring_ || (PrintToCanvas && storedBreakFollows_)) return;
  if (FPreview && PrintToCanvas) {
    if (PrintPgno) {
      if (PgFooter) PrintPageFooter();
      PrintPageNumber();
    }
  } else if (!PrintToCanvas) {
    // The mark carries the number of the page that ends, so it is stored before PgNo goes up: PgNo
    // 3 with an offset of 4 stores 7.
    StoreLine("{/PAGENO=" + std::to_string(PgNo + IniFilePgno) + "}");
    StoreLine("{/NEWPAGE}");
    ++IndexPgNo;
    ++PgNo;
    WriteStream();
  } else {
    // Footer and number belong to the page that ends, so they come before NewPage. Clearing
    // PagenoWritten afterwards tells FinishReport that the new page still lacks its number.
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) PrintPageNumber();
    if (!discardDrawing_) Printer().NewPage();
    PagenoWritten = false;
  }
  XPos = FLeftMargin;
  YPos = FTopMargin;
  NewPg = true;
}

bool TPrintReport::RowPageFull() const {
  // With the bottom at 1000, a page counts as full past 920 when a footer of 80 is printed, and
  // past 900 without one.
  if (PgFooter) return YPos > FBottomMargin - FooterHeight;
  return YPos > FBottomMargin - static_cast<int>(std::lround(FBottomMargin * 0.1));
}

bool TPrintReport::CheckEOP() {
  // Stricter than RowPageFull, as the coming row must fit too: bottom 1000 and row height 30 give
  // 1000 - 100 - 10 - 30 = 860, and a footer of 80 lowers that to 780.
  int limit = FBottomMargin - static_cast<int>(std::lround(FBottomMargin * 0.1)) - 10 - TRFontHeight;
  if (PgFooter) limit -= FooterHeight;
  return YPos > limit;
}

int TPrintReport::TableLeftEdge(int w) const {
  // A table too wide for the page starts at the margin; a narrower one is centred. Page width
  // 1000, left margin 50 and w 400 give (1000 - 50) / 2 + 50 - 200 = 325.
  if (w >= PgWidth - FLeftMargin) return FLeftMargin;
  const int p = static_cast<int>(std::lround(PgWidth * 0.05));
  const int left = (PgWidth - p) / 2 + FLeftMargin - w / 2;
  return left < 0 ? FLeftMargin : left;
}

// ---- Captured sections

void TPrintReport::PrintPageTop() {
  // The end mark shows that the section has been captured whole; until then there is nothing to
  // repeat at the top of a page.
  if (HeaderString.find("PHEND") != std::string::npos) {
    PrintPageHeader();
    NewPg = false;
    YPos += Scale(4);
    FooterHeight = YPos - FTopMargin;
  }
  if (THString.find("THEND") != std::string::npos) {
    if (ChangeFont) Cv().font = OldFont;
    if (Table) {
      const int trailing = TrailingSpace;
      TrailingSpace = 0;
      PrintTableHeader();
      TrailingSpace = trailing;
    }
    YPos += Scale(4);
  }
}

void TPrintReport::WalkSection(const std::string& text, const std::string& end, bool includeEnd) {
  std::string word;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '{') {
      const std::string command = markup::CommandAt(text, i);
      // The word so far is printed before the command runs, so a font change does not reach back
      // to it. Words keep their trailing blank, which makes blanks the places where PrintWord can
      // wrap.
      if (!word.empty()) {
        PrintWord(word);
        word.clear();
      }
      // The comparison is exact, case and braces included. An empty `end` matches no command, so
      // the whole text is walked.
      if (command == end) {
        if (includeEnd) ExecuteCommand(command);
        return;
      }
      ExecuteCommand(command);
      continue;
    }
    if (ch == '\t') {
      PrintWord(word + "  ");
      word.clear();
    } else {
      word += ch;
      if (ch == ' ') {
        PrintWord(word);
        word.clear();
      }
    }
    ++i;
  }
  if (!word.empty()) PrintWord(word);
}

void TPrintReport::PrintPageHeader() {
  if (FPreview) {
    XPos = FLeftMargin;
    YPos = FTopMargin;
  }
  PrintSection(HeaderString, "{/PHEND}");
  NewPg = false;
}

void TPrintReport::PrintSection(const std::string& text, const std::string& end) {
  const qv::print::Font saved = Cv().font;
  Cv().font.bold = Cv().font.italic = Cv().font.underline = Cv().font.strikeout = false;
  // Measuring comes before the walk because the first NewLine in the section already needs
  // MaxFontHeight.
  MeasureLineHeight(text);
  WalkSection(text, end, false);
  Cv().font = saved;
}

void TPrintReport::PrintPageFooter() {
  XPos = FLeftMargin;
  YPos += Scale(6);
  PrintSection(FooterString, "{/PFEND}");
}

void TPrintReport::PrintTableHeader() {
  TH.y = YPos;
  YPos += Scale(4);
  MeasureLineHeight(THString);
  // The columns start over, so a header repeated on a new page does not add to those of the page
  // before. Unlike the other sections, this one also executes its end mark.
  ColList.clear();
  ColIndex = 0;
  TScopedFlag printing(printingTableHeader_);
  WalkSection(THString, "{/THEND}", true);
}

void TPrintReport::MeasureReportFooter() {
  ReportFooterHeight = 0;
  const int y = YPos;
  const qv::print::Font saved = Cv().font;
  const bool drawing = PrintToCanvas;
  // A dry run: nothing is drawn, measuring_ holds back page breaks, and the height is how far YPos
  // moved, so 500 to 560 gives 60. YPos then goes back to its start.
  PrintToCanvas = false;
  Cv().font.bold = Cv().font.italic = Cv().font.underline = Cv().font.strikeout = false;
  try {
    TScopedFlag measuring(measuring_);
    WalkSection(RepFooterString, "", false);
  } catch (...) {
    PrintToCanvas = drawing;
    throw;
  }
  ReportFooterHeight = YPos - y;
  YPos = y;
  PrintToCanvas = drawing;
  Cv().font = saved;
}

void TPrintReport::FitReportFooter() {
  if (!PrintToCanvas) {
    // The layout only makes room: with the bottom at 1000, YPos 950 and a height of 60, the 50
    // left are too few and a new page is stored. In the drawing pass a footer that does not fit is
    // left to FinishReport.
    if (FBottomMargin - YPos < ReportFooterHeight) {
      StoreLine("{/NEWPAGE}");
      WriteStream();
      XPos = FLeftMargin;
      YPos = FTopMargin;
      NewPg = true;
    }
    return;
  }
  if (RepFooter && ReportFooterHeight < FBottomMargin - YPos) PrintReportFooter();
}

void TPrintReport::PrintReportFooter() {
  XPos = FLeftMargin;
  YPos += Scale(6);
  PrintSection(RepFooterString, "{/RFEND}");
  RepFooterWritten = true;
}

void TPrintReport::FinishReport() {
  // A report footer the host switched off is neither drawn nor given a page.
  if (!RepFooterWritten && RepFooter) {
    if (YPos < FBottomMargin - ReportFooterHeight) {
      PrintReportFooter();
    } else {
      ProcessLine("{/NEWPAGE}");
      PrintPageHeader();
      PrintReportFooter();
      PrintPageFooter();
    }
  }
  if (!PagenoWritten) {
    if (PgFooter) {
      // The footer is pushed down towards the page end: bottom 1000, line height 20 and
      // FooterHeight 80 give 820, unless the text already reaches further.
      YPos = std::max(YPos, FBottomMargin - 5 * MaxFontHeight - FooterHeight);
      PrintPageFooter();
    }
    if (PrintPgno) PrintPageNumber();
  }
}

// ---- Page numbers

void TPrintReport::ChangePgno(const std::string& line) {
  if (PageNoFix) return;
  const size_t eq = line.find('=');
  const size_t close = eq == std::string::npos ? std::string::npos : line.find('}', eq + 1);
  const std::string text = eq == std::string::npos ? std::string() : line.substr(eq + 1, close == std::string::npos ? std::string::npos : close - eq - 1);
  int n = 0;
  if (!TryTextToInt(text, n)) {
    if (FormService() && dbm)
      dbm->gf.DoDebug.Log(dbm->gf.Qvp_logstr + "\\uPrintReport\\ChangePgno - " + NotAnIntegerMessage(text));
    return;
  }
  // "{/PAGENO=7}" sets 6 when printing from the file, because PrintPageNumber counts up before it
  // prints. Text that is no number leaves PgNo as it was.
  PgNo = PrintFromFile ? n - 1 : n;
}

void TPrintReport::PrintPageNumber() {
  const qv::print::Font saved = Cv().font;
  Cv().font.bold = Cv().font.italic = Cv().font.underline = Cv().font.strikeout = false;
  YPos += Scale(4);
  ProcessLine("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
  ProcessLine("{/BoldStart}");
  // On the printer the number goes up before it is shown; with PageNoFix it goes up afterwards, so
  // the first page shows the value PgNo started with.
  if (!FPreview && PrintToCanvas && !PageNoFix) ++PgNo;
  const std::string text = PrintOnlypageNo ? "Page : " + std::to_string(PgNo + IniFilePgno)
                                           : "Page : " + std::to_string(PgNo) + " of " + std::to_string(PageCount());
  if (PageNoFix) ++PgNo;
  MeasureLineHeight(text);
  if (PrintPgno) {
    // These sizes replace the one just set by the font command, so they must come before the width
    // is taken for centring; a ratio of 0.8 gives size 8.
    if (FitToPage) Cv().font.size = 4;
    else if (To_Be_Ratioed_by > 0) Cv().font.size = static_cast<int>(std::lround(To_Be_Ratioed_by * 10));
    const int width = Cv().TextWidth(text);
    if (PrintToCanvas) Cv().TextOut(PgWidth / 2 + FLeftMargin - width / 2, YPos, text);
  }
  ProcessLine("{/BoldEnd}");
  ProcessLine("{/FontStart FontName = Courier New; FontSize = 7; FontColor = clBlack}");
  if (PrintLogo || PrintFooterDetails) {
    const TFormatSettings& f = gf().ShortDateFormat;
    const std::string now = FormatDateTime(f.ShortDateFormat + " " + f.LongTimeFormat, Now(), f);
    const std::string details = PrintLogo ? gf().AppTitle + now : gf().username + " " + now;
    // Without a table column the details start at the left edge.
    PrintAt(details, ColList.empty() ? FLeftMargin : ColList[0].XPosition, YPos);
  }
  Cv().font = saved;
  PagenoWritten = true;
}

void TPrintReport::PrintInlinePageNumber() {
  const qv::print::Font saved = Cv().font;
  Cv().font.bold = Cv().font.italic = Cv().font.underline = Cv().font.strikeout = false;
  ProcessLine("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
  ProcessLine("{/BoldStart}");
  if (!FPreview && !PageNoFix) ++PgNo;
  std::string text;
  // A report of one page prints no number, yet PgNo still counts. The text goes in at the cursor
  // like any word, and PagenoWritten stays as it was, so the number at the page end can still
  // follow.
  if (PageCount() > 1) {
    text = "Page No: " + std::to_string(PgNo);
    if (!PrintOnlypageNo) text += " of " + std::to_string(PageCount());
  }
  if (PageNoFix) ++PgNo;
  MeasureLineHeight(text);
  PrintWord(text);
  ProcessLine("{/BoldEnd}");
  ProcessLine("{/FontStart FontName = Courier New; FontSize = 6; FontColor = clBlack}");
  Cv().font = saved;
}

}  // namespace qv
