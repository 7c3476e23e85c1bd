// Reading the page stream back: printing all of it or a range of pages,
// saving it, and the preview's page rendering and navigation.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "output/uPrintReport.h"
#include "platform/print/CodePage.h"
#include "platform/print/Printer.h"
#include "platform/print/RecordingCanvas.h"

namespace qv {

namespace {

// The sign takes two bytes in UTF-8, and ReadStream steps over it with that width. It searches
// only after the file's bytes have been converted from the printer code page.
constexpr const char* kInverted = "\xC2\xBF";  // ¿, between a line's number and its markup

}  // namespace

// ---- Reading the stream

std::vector<TPrintReport::StreamLine> TPrintReport::ReadStream() {
  // Lines still waiting are written first, so that a read sees them all.
  if (!SrlPreview.Empty()) WriteStream();
  // The writer has to let go of the file before it is read, because text still in its buffer would
  // be missing from the bytes.
  if (stream_.is_open()) stream_.close();
  std::string bytes;
  if (!ReadFileText(streamPath_, bytes))
    throw QvException("The page stream " + NameInFolder(streamPath_, gf().StartPath) + " cannot be read");
  TStringList lines;
  lines.SetText(CP().ToUtf8(bytes));
  std::vector<StreamLine> out;
  out.reserve(lines.Count());
  for (const std::string& line : lines.Items()) {
    StreamLine s;
    // Only the first sign on a line separates, so a further one inside the text stays in the
    // markup: "12¿a¿b" gives number 12 and markup "a¿b".
    const size_t at = line.find(kInverted);
    if (at == std::string::npos) {
      s.markup = line;
    } else {
      TryTextToInt(line.substr(0, at), s.number);
      s.markup = line.substr(at + 2);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Rewrites the stream without its closing line, so that the last line left is real content, which
// the printing and preview loops test for. A repeated call finds no closing line and leaves the
// file alone, so each entry point can call it.
void TPrintReport::RemoveEndOfFileLine() {
  const std::vector<StreamLine> lines = ReadStream();
  if (lines.empty() || !ContainsText(lines.back().markup, "ENDOFFILE")) return;
  std::string bytes;
  // The lines keep their stored numbers, since SrlPgNo and the page searches refer to them.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    bytes += CP().FromUtf8(std::to_string(lines[i].number) + kInverted + lines[i].markup) + "\r\n";
  // The shortened stream is complete in the second file before the old one is removed, so a failed
  // write leaves the old stream in place.
  if (!WriteFileAtomically(tempPath_, bytes))
    throw QvException("The page stream " + NameInFolder(tempPath_, gf().StartPath) + " cannot be written");
  std::error_code ec;
  std::filesystem::remove(streamPath_, ec);
  std::filesystem::rename(tempPath_, streamPath_, ec);
  if (ec) throw QvException("The page stream cannot be renamed: " + ec.message());
}

// Collects in SrlPgNo the stored number of each line that starts a page; page n is at index n - 1.
// The match is exact, so the layout command "{/NEWPAGE }", with its blank, is not counted. With
// the lines {/NEWPAGE}, a, {/NEWPAGE }, {/PAGENO=0}, {/NEWPAGE}, b numbered 1 to 6, the result is
// 1 and 5.
void TPrintReport::IndexPages() {
  SrlPgNo.Clear();
  const std::vector<StreamLine> lines = ReadStream();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 == lines.size()) break;  // the last line is no page start
    if (lines[i].markup == "{/NEWPAGE}") SrlPgNo.Add(std::to_string(lines[i].number));
  }
}

void TPrintReport::EmptyCapturedTexts() {
  HeaderString.clear();
  FooterString.clear();
  THString.clear();
  RepFooterString.clear();
}

void TPrintReport::ResetForPrint() {
  // Lines the layout left waiting are kept, and what is pending of the
  // layout draws nothing in the print.
  if (!SrlPreview.Empty()) WriteStream();
  HLineList.clear();
  VLineList.clear();
  BoxList.clear();
  FPreview = false;
  PreviewIdx = 0;
  FooterHeight = 0;
  EmptyCapturedTexts();
  SendTotal = false;
  NewPg = true;
  PgNo = PageNoFix ? 1 : 0;
  InitPrinter();
  XPos = FLeftMargin;
  YPos = FTopMargin;
  PrintToCanvas = true;
  PagenoWritten = false;
  RepFooterWritten = false;
  Cv().font = layoutFont_;
  Cv().brush = layoutBrush_;
}

void TPrintReport::ReplayLine(const std::vector<StreamLine>& lines, size_t i) {
  // A line that overflowed the page in the layout can do so again here, and the stream also holds
  // the page end stored for it. The flag announces that stored end while the line is processed, so
  // that the page is broken once and not twice.
  TScopedFlag follows(storedBreakFollows_, i + 1 < lines.size() && ContainsText(lines[i + 1].markup, "/PAGENO="));
  ProcessLine(lines[i].markup);
}

// The service check comes before BeginDoc, so a refused print leaves no job open. A job that is
// already open is carried on.
void TPrintReport::OpenJob() {
  if (gf().IsService) throw QvException("Printing is not available in service mode: print paths write files");
  if (!Printer().Printing()) Printer().BeginDoc(Title.empty() ? "Print report" : Title);
}

// ---- Printing

void TPrintReport::StartPrint() {
  if (ToClose) CloseStream();
  ResetForPrint();
  RemoveEndOfFileLine();
  IndexPages();
  // Both fields at 0 mean the whole document, and so does a range that covers it: 1 to 3 of three
  // pages is printed here, 2 to 3 goes to PrintRange.
  if ((FromPageNo > 0 || ToPageNo > 0) && !(FromPageNo == 1 && ToPageNo == PageCount())) {
    PrintFromFile = false;
    PrintRange(FromPageNo, ToPageNo);
    return;
  }
  OpenJob();
  const std::vector<StreamLine> lines = ReadStream();
  for (size_t i = 0; i < lines.size(); ++i) {
    // The job already begins on a page, so the document's opening page start is passed over.
    if (i == 0 && lines[i].markup == "{/NEWPAGE}") continue;
    // A page start with nothing after it would only add an empty page; the report footer is fitted
    // in its place.
    if (i + 1 == lines.size() && ContainsText(lines[i].markup, "NEWPAGE")) {
      FitReportFooter();
      break;
    }
    ReplayLine(lines, i);
  }
  FinishReport();
  NewPg = false;
  Printer().EndDoc();
}

void TPrintReport::PrintRange(int FromPage, int ToPage) {
  ResetForPrint();
  if (!PrintFromFile) IniFilePgno = 0;
  if (PrintFromFile || SrlPgNo.Empty()) {
    RemoveEndOfFileLine();
    IndexPages();
  }
  const int count = PageCount();
  // Pages count from 1 and both ends are included. In a document of three pages, 0 to 1, 2 to 4
  // and 3 to 2 are all refused, before a job is opened.
  if (FromPage < 1 || ToPage < FromPage || ToPage > count)
    throw QvException("The pages " + std::to_string(FromPage) + " to " + std::to_string(ToPage) +
                      " are not within the document's 1 to " + std::to_string(count));
  PgNo = FromPage;
  ToClose = false;
  if (FromPage == 1 && ToPage == count) {
    // StartPrint reads these fields, and an older range left in them would send it back here
    // instead of printing the whole document.
    FromPageNo = ToPageNo = 0;
    StartPrint();
    return;
  }
  const int first = TextToInt(SrlPgNo[static_cast<size_t>(FromPage - 1)]);
  const int stop = ToPage < count ? TextToInt(SrlPgNo[static_cast<size_t>(ToPage)])
                                  : TextToInt(SrlPgNo[static_cast<size_t>(count - 1)]) + 1000;
  OpenJob();
  const std::vector<StreamLine> lines = ReadStream();
  if (FromPage == 1) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].number == stop) {
        ProcessLine("{/NEWPAGE}");
        break;
      }
      if (i == 0 && lines[i].markup == "{/NEWPAGE}") continue;
      ReplayLine(lines, i);
    }
  } else {
    ReplayToFirstTable();
    for (size_t i = 0; i < lines.size(); ++i) {
      const int counted = static_cast<int>(i) + 1;
      if (counted == stop) {
        FinishReport();
        break;
      }
      if (i + 1 == lines.size()) {
        if (ContainsText(lines[i].markup, "NEWPAGE")) {
          FitReportFooter();
          break;
        }
        FinishReport();
      }
      if (i == 0 && lines[i].markup == "{/NEWPAGE}") continue;
      if (counted > first) ReplayLine(lines, i);
    }
  }
  Printer().EndDoc();
}

void TPrintReport::ReplayToFirstTable() {
  // The start of the document is laid out again for its captured headers
  // and table columns, without drawing on the range's first sheet.
  const int page = PgNo;
  {
    // The flag covers only this block, so drawing is on again when the caller replays the range
    // itself.
    TScopedFlag discard(discardDrawing_);
    const std::vector<StreamLine> lines = ReadStream();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == 0 && lines[i].markup == "{/NEWPAGE}") continue;
      ReplayLine(lines, i);
      // The test follows the replay, so the table start itself is still processed. A document
      // without a table is replayed to its end.
      if (ContainsText(lines[i].markup, "{/TABLESTART")) break;
    }
  }
  // The replay moves the position and can change the page number; both are put back so that the
  // range begins at the top of its own first page.
  PgNo = page;
  XPos = FLeftMargin;
  YPos = FTopMargin;
  NewPg = true;
}

void TPrintReport::SaveToFile(const std::string& SaveToFilePath) {
  CloseStream();
  std::string bytes;
  if (!ReadFileText(streamPath_, bytes))
    throw QvException("The page stream " + NameInFolder(streamPath_, gf().StartPath) + " cannot be read");
  // The stream's bytes are already in the code page, so only the trailer is converted. It goes
  // into the copy, not into the stream, and records two settings: ¿ stands for PrintPgno and ¶ for
  // PrintLogo.
  bytes += CP().FromUtf8(std::string("printreportfile savedsuccessfully ") + (PrintPgno ? kInverted : "") +
                         (PrintLogo ? "\xC2\xB6" : "")) +
           "\r\n";
  // A relative path is taken from StartPath, not from the working directory.
  const std::filesystem::path target(SaveToFilePath);
  const std::string file = target.is_absolute() ? SaveToFilePath : JoinPath(gf().StartPath, SaveToFilePath);
  if (!WriteFileAtomically(file, bytes)) throw QvException("The print report cannot be saved to " + SaveToFilePath);
}

// ---- The preview

void TPrintReport::PreviewRange() {
  ToClose = false;
  ShowForm();
}

void TPrintReport::ShowForm() {
  if (ToClose) CloseStream();
  RemoveEndOfFileLine();
  // Nothing is lost here: reading the stream in RemoveEndOfFileLine has already written the
  // waiting lines.
  SrlPreview.Clear();
  BoxList.clear();
  FPreview = true;
  IndexPages();
  YPos = FTopMargin;
  PreviewIdx = 0;
  FooterHeight = 0;
  EmptyCapturedTexts();
  RepFooterWritten = false;
  PgNo = 1;
  SendTotal = false;
  previewTitle_ = Title + "Preview";
  pageChoices_.clear();
  for (int p = 1; p <= PageCount(); ++p) pageChoices_.push_back(std::to_string(p));
  chosenPage_ = pageChoices_.empty() ? "" : pageChoices_[0];
  zoom = 108;
  SetZoom(zoom);
  previewImage_->font = ImgFont;
  RenderPreviewPage();
}

// Treats z as the preview's pixels per inch and converts the page from printer dots: 2480 dots at
// 300 dpi and z = 108 give 892.8, rounded to 893 pixels. It also sets the margins anew, dropping
// whatever earlier markup did to them.
void TPrintReport::SetZoom(int z) {
  qv::print::Printer& p = Printer();
  PgHght = static_cast<int>(std::lround(static_cast<double>(page_height) * z / p.DpiY()));
  PgWidth = static_cast<int>(std::lround(static_cast<double>(page_width) * z / p.DpiX()));
  imageHeight_ = PgHght + static_cast<int>(std::lround(PgHght * 0.2));
  imageWidth_ = PgWidth;
  previewImage_->SetDpi(z);
  FLeftMargin = 0;
  FTopMargin = 0;
  FRightMargin = PgWidth;
  FBottomMargin = static_cast<int>(std::lround(PgHght * PreviewBottomMargin));
  PixelsPerInchHorizontal = PixelsPerInchVertical = z;
}

void TPrintReport::RenderPreviewPage() {
  previewImage_->ClearPage();
  previewImage_->brush = qv::print::kWhite;
  PrintToCanvas = true;
  HLineList.clear();
  VLineList.clear();
  XPos = FLeftMargin;
  YPos = FTopMargin;
  PagenoWritten = false;
  // The first page captures its headers and footers anew. Later pages keep the texts captured by
  // earlier rendering, because their own lines need not contain them.
  if (PreviewIdx == 0) EmptyCapturedTexts();
  NewPg = true;
  const std::vector<StreamLine> lines = ReadStream();
  const int start = SrlPgNo.Empty() ? 0 : TextToInt(SrlPgNo[static_cast<size_t>(PreviewIdx)]);
  size_t i = 0;
  while (i < lines.size() && lines[i].number <= start) ++i;
  for (; i < lines.size(); ++i) {
    const std::string& markup = lines[i].markup;
    // The document's last line is shown too; a closing page start is not.
    if (i + 1 == lines.size() && ContainsText(markup, "NEWPAGE")) {
      FitReportFooter();
      break;
    }
    if (markup == "{/NEWPAGE}") break;
    if (ContainsText(markup, "/PAGENO=")) {
      ChangePgno(markup);
      break;
    }
    ReplayLine(lines, i);
    if (i + 1 == lines.size()) FitReportFooter();
  }
  // The last page has no stored page end to close it, so its footer and number are written here
  // unless the replay has already done so.
  if (!PagenoWritten) {
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) PrintPageNumber();
  }
  NewPg = false;
}

void TPrintReport::FirstPage() {
  if (PreviewIdx == 0) {
    Report(" This is the First Page");
    return;
  }
  PreviewIdx = 0;
  // Margin markup on the first page is applied again by the rendering, and a right margin is taken
  // off the current edge. Without this reset the page would grow narrower with each visit.
  SetZoom(zoom);
  EmptyCapturedTexts();
  PgNo = 1;
  chosenPage_ = "1";
  RenderPreviewPage();
}

void TPrintReport::PrevPage() {
  if (PreviewIdx == 0) {
    Report(" This is the First Page");
    return;
  }
  --PreviewIdx;
  Table = true;
  PgNo = PreviewIdx + 1;
  if (PreviewIdx == 0) {
    SetZoom(zoom);
    EmptyCapturedTexts();
  }
  chosenPage_ = std::to_string(PreviewIdx + 1);
  RenderPreviewPage();
}

void TPrintReport::NextPage() {
  // The index counts from 0: with three pages, index 2 is the last. An empty document also ends
  // here.
  if (PreviewIdx + 1 >= PageCount()) {
    Report(" This is the Last Page");
    return;
  }
  ++PreviewIdx;
  PgNo = PreviewIdx + 1;
  chosenPage_ = std::to_string(PgNo);
  const bool last = PreviewIdx + 1 == PageCount();
  // The table header is kept over the rendering of the last page and put back, so that whatever
  // the replay does to it does not last.
  const std::string header = THString;
  RenderPreviewPage();
  if (last) THString = header;
}

void TPrintReport::LastPage() {
  if (PreviewIdx + 1 >= PageCount()) {
    Report(" This is the Last Page");
    return;
  }
  PreviewIdx = PageCount() - 1;
  PgNo = PageCount();
  if (PreviewIdx == 0) EmptyCapturedTexts();
  chosenPage_ = std::to_string(PgNo);
  RenderPreviewPage();
}

void TPrintReport::ChoosePage(const std::string& choice) {
  if (choice.empty()) return;
  int n = 0;
  // Text that is no number and pages out of range are reported, and the page on show stays as it
  // is.
  if (!TryTextToInt(choice, n) || n < 1 || n > PageCount()) {
    Report("There is no page " + choice);
    return;
  }
  if (n - 1 == PreviewIdx) {
    Report(" This is the Same Page");
    return;
  }
  PreviewIdx = n - 1;
  PgNo = n;
  chosenPage_ = choice;
  if (n == 1) {
    SetZoom(zoom);
    EmptyCapturedTexts();
    Table = true;
    RenderPreviewPage();
  } else if (n == PageCount()) {
    const std::string header = THString;
    RenderPreviewPage();
    THString = header;
  } else {
    Table = true;
    RenderPreviewPage();
  }
}

}  // namespace qv
