/*
 * Turns tagged text lines into one list of single-byte output lines divided into pages, then saves
 * that list or queues it for printing. PrintString takes the input: ScanTags sets section flags
 * from the tags, and the flags decide whether a line is stored for replay, written at once, or
 * both. Page breaks replay the stored lists, so a section has to arrive before the break that
 * should repeat it. StartPrint comes last: it places the report footer, closes the last page and
 * picks the service or desktop route.
 */
#include "output/uDosPrintDoc.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "output/uSitePrint.h"
#include "platform/print/CodePage.h"

namespace qv {

namespace {

const std::string kFormFeed = "\x0C";
const std::string kEndOfFile = "</ENDOFFILE>";

std::string Byte(int code) { return std::string(1, static_cast<char>(code & 0xFF)); }

// Recognises printer commands by a leading escape byte only. The end-of-document steps use this to
// strip command lines, so a command line that starts with another character counts as text there.
bool IsCommandLine(const std::string& line) { return !line.empty() && line[0] == '\x1B'; }

}  // namespace

TDosPrintDoc::TDosPrintDoc(TDBManager* dbMan) : TDosPrint(dbMan) {
  LinesPrinted = 0;
  PgNo = 0;
  Table = false;
}

// The one place where text is converted to the code page: the section lists stay in UTF-8 and are
// converted each time they are replayed. Uncounted lines take no part in the page-full test.
void TDosPrintDoc::Out(const std::string& utf8, bool counted) {
  PrintPgStrList.Add(CP().FromUtf8(utf8));
  if (counted) ++LinesPrinted;
}

void TDosPrintDoc::OutLines(const TStringList& lines) {
  for (const std::string& line : lines.Items()) Out(line, true);
}

// ---- Lines

void TDosPrintDoc::PrintString(const std::string& Str) {
  // Recorded before any tag is acted on, because FinishDocument looks at the last lines received,
  // tags included.
  TempStrList.Add(Str);
  ScanTags(Str);
  // A line with a directive is dropped whole, along with other text on it, and skips the page-full
  // check below.
  if (StartDirectiveFound) {
    StartDirectiveFound = false;
    return;
  }
  // Header lines are stored and also written now, since replay starts only with the next page.
  // Page and report footer lines are only stored; they belong further down.
  if (PgHeader) {
    PHStrList.Add(Str);
    Out(Str, true);
  } else if (PgFooter) {
    PFStrList.Add(Str);
  } else if (TabHeader) {
    THStrList.Add(Str);
    Out(Str, true);
  } else if (TabFooter) {
    TFStrList.Add(Str);
    Out(Str, true);
  } else if (PgNoTagFound) {
    if (!PgNoWritten) {
      Out("Page No " + std::to_string(++PgNo), false);
      PgNoWritten = true;
      PgNoTagFound = false;
    } else {
      Out(Str, true);
    }
  } else if (RepFooter) {
    RFStrList.Add(Str);
  } else {
    Out(Str, true);
  }
  // The check runs after a line is written and the break after the following one, so one more line
  // still lands on the full page.
  if (SendTotal) BreakPage();
  else if (Table) CheckPageFull();
}

// Skips to the first "</", then cuts the rest after each ">". Text between two tags becomes part
// of the second piece and keeps it from matching, so several tags on a line must follow each other
// directly.
void TDosPrintDoc::ScanTags(const std::string& line) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '<' && i + 1 < line.size() && line[i + 1] == '/') break;
    i += line[i] == '<' ? 2 : 1;
  }
  std::string piece;
  for (; i < line.size(); ++i) {
    piece += line[i];
    if (line[i] == '>') {
      ProcessTag(piece);
      piece.clear();
    }
  }
}

// The word is compared in upper case and without its ">", while the arguments keep theirs:
// "</LINESPERPAGE 12,z5>" gives "</LINESPERPAGE" and "12,z5>".
void TDosPrintDoc::ProcessTag(const std::string& tag) {
  const size_t blank = tag.find(' ');
  const std::string word = UpperCase(Trim(blank != std::string::npos ? tag.substr(0, blank) : tag.substr(0, tag.find('>'))));
  const std::string args = blank != std::string::npos ? tag.substr(blank + 1) : std::string();
  bool directive = true;
  if (word == "</PHSTART") PgHeader = true;
  else if (word == "</PHEND") PgHeader = false;
  else if (word == "</PFSTART") PgFooter = true;
  else if (word == "</PFEND") PgFooter = false;
  else if (word == "</THSTART") TabHeader = true;
  else if (word == "</THEND") TabHeader = false;
  else if (word == "</TFSTART") TabFooter = true;
  else if (word == "</TFEND") TabFooter = false;
  else if (word == "</RFSTART") RepFooter = true;
  else if (word == "</RFEND") RepFooter = false;
  else if (word == "</TABLESTART") Table = true;
  else if (word == "</TABLEEND") {
    Table = false;
    OutLines(TFStrList);
    OutLines(PFStrList);
  } else if (word == "</NEWPAGE") ClosePage();
  else if (word == "</NOPAGESKIP") PageSkip = false;
  else if (word == "</LINESPERPAGE") ReadLinesPerPage(args);
  else {
    directive = false;
    // Not a directive, so PrintString goes on and writes the number in place of this line.
    // WritePgNo stays set, which makes BreakPage number the later pages too.
    if (word == "</PAGENO") {
      PgNoTagFound = true;
      WritePgNo = true;
    }
  }
  if (directive) StartDirectiveFound = true;
}

void TDosPrintDoc::ReadLinesPerPage(const std::string& args) {
  const std::string text = Trim(args.substr(0, args.find('>')));
  const int n = TextToInt(Trim(TGeneralFunctions::GetNthString(text, 1)));
  LinesPerPage = n;
  OutBytes("\x1B\x43" + Byte(n));
  forcount = revcount = 0;
  // The letter's case picks the counter: "z5" sets revcount to 5, "Z5" sets forcount to 5. Items
  // without the letter are ignored.
  auto feed = [this](const std::string& item, bool setsZero) {
    const std::string t = Trim(item);
    if (t.empty() || (t[0] != 'z' && t[0] != 'Z')) return;
    if (setsZero) zerodir = true;
    const int value = TextToInt(t.substr(1, 100));
    if (t[0] == 'z') revcount = value;
    else forcount = value;
  };
  const std::string second = TGeneralFunctions::GetNthString(text, 2);
  if (second.empty()) return;
  feed(second, true);
  feed(TGeneralFunctions::GetNthString(text, 3), false);
  if (zerodir) OutBytes("\x1B\x6A" + Byte(revcount));
}

void TDosPrintDoc::RevPos() { OutBytes("\x1B\x4A" + Byte(forcount)); }

// ---- Pages

void TDosPrintDoc::CheckPageFull() {
  // Keeps room for both footers and six more lines. With length 12, one page footer line and no
  // table footer the limit is 5: a header line and five rows make 6, which sets SendTotal.
  if (LinesPrinted > LinesPerPage - static_cast<int>(PFStrList.Count()) - static_cast<int>(TFStrList.Count()) - 6)
    SendTotal = true;
}

// Footers go out before ClosePage so that they fall on the old page and are included in
// oldLinesPrinted. Replayed lines bypass PrintString, so they are neither scanned for tags nor
// recorded as input, but the headers do count towards the new page.
void TDosPrintDoc::BreakPage() {
  OutLines(TFStrList);
  OutLines(PFStrList);
  ClosePage();
  LinesPrinted = 0;
  OutLines(PHStrList);
  if (WritePgNo && !PgNoWritten) {
    Out("Page No " + std::to_string(++PgNo), false);
    PgNoWritten = false;
  }
  if (Table) OutLines(THStrList);
  SendTotal = false;
}

// Ends the page without footers or headers, which is all that "</NEWPAGE>" does. The line counters
// restart even when page skips are off.
void TDosPrintDoc::ClosePage() {
  deltill = -1;
  if (PageSkip) {
    ProcessCommand("<pageend>");
    if (suppressNewPage) {
      OutBytes("");
    } else {
      OutBytes(kFormFeed);
      // Marks the output size just after the form feed, so CloseLastPage can cut off the
      // page-start commands that follow. It stays -1 when no form feed was written.
      deltill = static_cast<int>(PrintPgStrList.Count());
      ProcessCommand("<pagestart>");
    }
  }
  // Kept for FinishDocument, which may reopen this page for the report footer.
  oldLinesPrinted = LinesPrinted;
  LinesPrinted = 0;
  PgNoWritten = false;
}

bool TDosPrintDoc::ProcessCommand(const std::string& evnt) {
  if (!Commands) return false;
  bool added = false, inSection = false;
  const std::string event = LowerCase(Trim(evnt));
  for (const std::string& line : Commands->Items()) {
    const std::string lower = LowerCase(Trim(line));
    if (lower == "{commandend}") break;
    // A line starting with "<" opens a section and ends the one before it; only lines below a
    // matching name are sent.
    if (!line.empty() && line[0] == '<') {
      inSection = lower == event;
      continue;
    }
    if (!inSection || line.empty()) continue;
    std::string bytes;
    for (int k = 1;; ++k) {
      const std::string item = TGeneralFunctions::GetNthString(line, k, ' ');
      if (item.empty()) break;
      // Each block line becomes one uncounted output line with its items joined without blanks: "A
      // #66 C" gives "ABC".
      bytes += item[0] == '#' ? Byte(TextToInt(item.substr(1))) : CP().FromUtf8(item);
    }
    OutBytes(bytes);
    added = true;
  }
  return added;
}

// ---- End of document

void TDosPrintDoc::FinishDocument() {
  // The end mark is no known tag, so PrintString has normally written it as text; that is why the
  // last output line is dropped along with it.
  const bool endsWithEof = !TempStrList.Empty() && TempStrList[TempStrList.Count() - 1] == kEndOfFile;
  auto dropLastOutput = [this] {
    if (!PrintPgStrList.Empty()) PrintPgStrList.Delete(PrintPgStrList.Count() - 1);
  };
  if (RFStrList.Empty()) {
    if (endsWithEof) dropLastOutput();
    return;
  }
  // Zero means that no page with counted lines was closed last, so the current page's count is
  // used.
  if (oldLinesPrinted == 0) oldLinesPrinted = LinesPrinted;
  if (!endsWithEof) return;
  TempStrList.Delete(TempStrList.Count() - 1);
  dropLastOutput();
  if (!TempStrList.Empty() && UpperCase(Trim(TempStrList[TempStrList.Count() - 1])) == "</NEWPAGE>") {
    TempStrList.Delete(TempStrList.Count() - 1);
    // The page end that line made is undone: its page-start commands, then
    // its form feed (or empty line).
    while (!PrintPgStrList.Empty() && IsCommandLine(PrintPgStrList[PrintPgStrList.Count() - 1])) dropLastOutput();
    dropLastOutput();
  }
  // The report footer must leave the total below the page length: at 72, three footer lines fit
  // after 68 lines (71) but not after 69 (72). Otherwise BreakPage starts a new page for them.
  if (static_cast<int>(RFStrList.Count()) + oldLinesPrinted < LinesPerPage) {
    OutLines(RFStrList);
    OutLines(PFStrList);
  } else {
    BreakPage();
    OutLines(RFStrList);
  }
}

void TDosPrintDoc::CloseLastPage() {
  if (Commands && !Commands->Empty()) {
    bool formFeed = false;
    // Looks back past trailing command lines for a form feed. Finding one means the page is
    // already closed, and the start commands of the unused next page have been removed on the way.
    while (PrintPgStrList.Count() > 1) {
      const std::string& last = PrintPgStrList[PrintPgStrList.Count() - 1];
      if (last == kFormFeed) {
        formFeed = true;
        break;
      }
      if (!IsCommandLine(last)) break;
      PrintPgStrList.Delete(PrintPgStrList.Count() - 1);
    }
    if (!formFeed) {
      ClosePage();
      // The page-start commands of the page that will not be printed.
      if (deltill >= 0)
        while (static_cast<int>(PrintPgStrList.Count()) > deltill) PrintPgStrList.Delete(PrintPgStrList.Count() - 1);
    }
    return;
  }
  if (PrintPgStrList.Empty() || PrintPgStrList[PrintPgStrList.Count() - 1] != kFormFeed) ClosePage();
}

void TDosPrintDoc::SaveLines(const std::string& path, const std::string& bytes) {
  const std::string shown = "text document " + NameInFolder(path, gf().StartPath);
  WriteFileAtomically(path, bytes, "the " + shown, "The " + shown + " cannot be written");
}

void TDosPrintDoc::StartPrint() {
  FinishDocument();
  // An end mark that is not the last output line survives FinishDocument; its text is blanked but
  // the line stays.
  for (size_t i = 0; i < PrintPgStrList.Count(); ++i)
    if (PrintPgStrList[i] == kEndOfFile) PrintPgStrList[i].clear();
  CloseLastPage();
  if (gf().IsService) {
    std::string bytes;
    for (const std::string& line : PrintPgStrList.Items()) bytes += line + "\r\n";
    SaveLines(RequestFile(gf(), DosPrintFile, "The print file"), bytes);
    return;
  }
  PrintOnDesktop();
}

void TDosPrintDoc::PrintOnDesktop() {
  const std::string folder = Trim(gf().StartPath);
  // Held until the function returns, so that rewriting the shared batch file and queueing the job
  // happen within one turn.
  SitePrintTurn turn(folder);
  std::string handedIn;
  // These are the received lines with their tags, less the closing ones FinishDocument removed for
  // a report footer.
  for (const std::string& line : TempStrList.Items()) handedIn += CP().FromUtf8(line) + "\r\n";
  SaveLines(JoinPath(folder, "DPFile1.txt"), handedIn);
  const int k = DrawPrintFileNumber();
  // One name for the file and for the batch line that prints it.
  const std::string name = "DPfile" + std::to_string(k) + ".txt";
  std::string bytes;
  for (const std::string& line : PrintPgStrList.Items()) bytes += line + "\r\n";
  const std::string document = JoinPath(folder, name);
  SaveLines(document, bytes);
  const std::string batch = PrepareHandleBatch(k);
  // By now the document is saved and Handle.bat rewritten; only the queueing is left out.
  if (batch.empty()) return;
  const std::string reply = batch == "HandleNetworkPrint.bat" ? QueueTextFile(document, name, networkHost_, networkShare_)
                                                              : QueueTextFile(document, name);
  if (gf().DoDebug.Active()) gf().DoDebug.Msg("Text print " + name + " queued: " + reply);
}

std::string TDosPrintDoc::PrepareHandleBatch(int k) {
  const std::string folder = Trim(gf().StartPath);
  // Must match the name PrintOnDesktop saves under, or the batch line would point to a different
  // file.
  const std::string f = "DPfile" + std::to_string(k) + ".txt";
  // Cleared first so that a share from an earlier call cannot carry over.
  networkHost_.clear();
  networkShare_.clear();
  const std::string handle = SiteFileOfFolder(folder, "Handle.bat");
  TStringList lines = LoadBatchFile(handle, "Handle.bat");
  // Only the second line changes, and its redirection is kept: for k = 7, "type DPfile3.txt >
  // LPT1" becomes "type DPfile7.txt > LPT1". A blank line gets " >prn".
  const size_t gt = lines[1].find('>');
  const std::string target = gt == std::string::npos ? lines[1] : lines[1].substr(gt);
  lines[1] = Trim(target).empty() ? "type " + f + " >prn" : "type " + f + " " + target;
  SaveBatchFile(handle, lines, "Handle.bat");

  const PrinterDetails details = ReadPrinterDetails(folder);
  if (!details.message.empty()) {
    Report(details.message);
    return "";
  }
  if (!details.network) return "Handle.bat";
  WriteNetworkPrintLine(folder, details, JoinPath(folder, f));
  networkHost_ = Trim(details.host);
  networkShare_ = Trim(details.share);
  return "HandleNetworkPrint.bat";
}

}  // namespace qv
