#include "output/uDosPrint.h"

#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "output/uPrintMarkup.h"
#include "output/uSitePrint.h"
#include "platform/print/CodePage.h"
#include "platform/richtext/RichText.h"

namespace qv {

namespace {

const std::string kLineStart = "\x1B\x46\x1B\x48\x14\x12";
const std::string kCondensed = "\x0F";
const std::string kBold = "\x1B\x45";

using qv::richtext::CharCount;

// The first `n` characters of UTF-8 text.
std::string FirstChars(const std::string& text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

int Count(const std::string& text) { return static_cast<int>(CharCount(text)); }

// A name the command interpreter reads as one plain file name.
bool IsPlainFileName(const std::string& name) {
  if (Trim(name).empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:&|<>^()%!\"';,= \t\r\n`$*?") == std::string::npos;
}

}  // namespace

// ---- Life cycle

TDosPrint::TDosPrint(TDBManager* dbMan) : TPrintReport(dbMan) {
  FPageWidth = 80;
  PgWidth = 80;
  PgHght = 66;
  FRightMargin = 80;
  FBottomMargin = 66;
  FMinMarginLeftInches = FMinMarginRightInches = FMinMarginTopInches = FMinMarginBottomInches = 0;
  PixelsPerInchHorizontal = PixelsPerInchVertical = 0;
  FPageHeight = 0;
  LinesPrinted = 0;
  NewPg = true;
  PagenoWritten = false;
  PgNo = 0;
  FWordWrap = true;
  PrintPgno = true;
  Tableheaderbold = true;
  PrintLogo = true;
  PreviewBottomMargin = 0;
  IniFilePgno = 0;
  SendTotal = false;
  SetupPage();
}

TDosPrint::~TDosPrint() {
  try {
    ResetStartingPageNo();
  } catch (const std::exception& e) {
    if (dbm && dbm->gf.DoDebug.Active()) dbm->gf.DoDebug.Msg(std::string("DUNMERE5RM.INI: ") + e.what());
  }
}

void TDosPrint::SetupPage() {
  PgHght = 66;
  PgWidth = FPageWidth;
  FMinMarginLeftInches = FMinMarginRightInches = FMinMarginTopInches = FMinMarginBottomInches = 0;
  FLeftMargin = 0;
  FRightMargin = FPageWidth;
  FTopMargin = 0;
  FBottomMargin = PgHght;
}

void TDosPrint::ResetStartingPageNo() {
  // Without a services' folder there is no place for the file (never the
  // process's current folder).
  if (!dbm || Trim(dbm->gf.StartPath).empty()) return;
  const std::string file = JoinPath(dbm->gf.StartPath, "DUNMERE5RM.INI");
  if (!WriteIniKey(file, "dunmere5rm", "startingpageno", "0"))
    throw QvException("The file DUNMERE5RM.INI cannot be written");
}

// ---- Properties

void TDosPrint::SetLinesPerPage(int value) { FLpp = value <= 0 || value == 62 ? 62 : value - 5; }

void TDosPrint::SetPageWidth(int value) {
  FPageWidth = value;
  PgWidth = value;
}

void TDosPrint::SetFontName(const std::string& name) {
  FFontName = name;
  // The printer canvas's font: text mode's output does not depend on it.
  FFont.name = name;
}

void TDosPrint::SetPreview(bool) {}

bool TDosPrint::CheckEOP() {
  if (LinesPrinted + 1 > FLpp) {
    SendTotal = true;
    return true;
  }
  return false;
}

// The margins convert inches at text mode's scales, which are 0: they leave
// the columns and lines as they are.
void TDosPrint::SetLeftMargin(float Value) {
  FLeftMarginInches = Value;
  const float v = Value - 0.15f;
  FLeftMargin = InchesToDots(v > FMinMarginLeftInches ? v : FMinMarginLeftInches, PixelsPerInchHorizontal);
}

void TDosPrint::SetRightMargin(float Value) {
  FRightMarginInches = Value;
  FRightMargin -= InchesToDots(Value, PixelsPerInchHorizontal);
}

void TDosPrint::SetTopMargin(float Value) {
  FTopMarginInches = Value;
  const float v = Value - 0.3f;
  FTopMargin = InchesToDots(v > FMinMarginTopInches ? v : FMinMarginTopInches, PixelsPerInchVertical);
}

void TDosPrint::SetBottomMargin(float Value) {
  FBottomMarginInches = Value;
  FBottomMargin -= InchesToDots(Value, PixelsPerInchVertical);
}

// ---- Line output

void TDosPrint::OpenOutputFile(const std::string& name) {
  const std::string path = RequestFile(gf(), name, "The output file");
  if (PreviewFile.is_open()) PreviewFile.close();
  PreviewFile.clear();
  PreviewFile.open(path, std::ios::binary | std::ios::trunc);
  if (!PreviewFile) throw QvException("The output file " + NameInFolder(path, gf().StartPath) + " cannot be made");
  ended_ = false;
}

const std::string& TDosPrint::LineStart() const { return CondensedMode ? kCondensed : kLineStart; }

void TDosPrint::WriteRaw(const std::string& bytes) {
  if (!PreviewFile.is_open()) throw QvException("The output file of the text print is not open for writing");
  PreviewFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!PreviewFile) throw QvException("The output file of the text print cannot be written");
}

void TDosPrint::Text(const std::string& utf8) {
  PrintText += CP().FromUtf8(utf8);
  printedChars_ += Count(utf8);
}

void TDosPrint::Fill(char c, int n) {
  if (n <= 0) return;
  PrintText.append(static_cast<size_t>(n), c);
  printedChars_ += n;
}

void TDosPrint::EmitLine() {
  WriteRaw(LineStart() + PrintText + "\r\n");
  ++LinesPrinted;
  PrintText.clear();
  printedChars_ = 0;
}

void TDosPrint::EndLine() {
  EmitLine();
  if (LinesPrinted > FBottomMargin) {
    PageBreak();
    LinesPrinted = 0;
  }
}

// ---- The line processor

void TDosPrint::PrintString(const std::string& Str) { ProcessLine(Str); }

void TDosPrint::ProcessLine(const std::string& line) {
  if (NewPg && !Header && !HeaderString.empty()) PrintPageTop();
  std::string word;
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    const char ch = line[i];
    if (ch == '{') {
      const std::string command = markup::CommandAt(line, i);
      if (Header) {
        // Only the command that ends the capture runs; every command is kept.
        if (command.find("PHEND") != std::string::npos) ExecuteCommand(command);
        HeaderString += command;
      } else if (TableHeader) {
        if (command.find("THEND") != std::string::npos) ExecuteCommand(command);
        THString += command;
      } else {
        PrintWord(word);
        word.clear();
        ExecuteCommand(command);
      }
      continue;
    }
    // A character is one UTF-8 sequence: its continuation bytes go with it.
    size_t next = i + 1;
    while (next < n && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    const std::string c = line.substr(i, next - i);
    const bool last = next == n;
    i = next;
    if (Header) {
      HeaderString += c;
      if (last) HeaderString += "{/NewLine}";
    } else if (TableHeader) {
      THString += c;
    } else if (ch == '\t') {
      PrintWord(word + "  ");
      word.clear();
    } else if (last) {
      PrintWord(word + c);
      word.clear();
      EndLine();
    } else {
      word += c;
      if (ch == ' ') {
        PrintWord(word);
        word.clear();
      }
    }
  }
}

void TDosPrint::PrintWord(const std::string& word) {
  if (word.empty()) return;
  // Only printed characters count towards the margin, not printer codes.
  if (FWordWrap && printedChars_ + Count(word) > FRightMargin) EndLine();
  Text(word);
}

void TDosPrint::ExecuteCommand(const std::string& command) {
  const std::string word = markup::CommandWord(command);
  const std::string params = markup::CommandParams(command);
  auto number = [&](const char* key, int& target) {
    if (auto v = markup::KeyValue(params, key)) target = TextToInt(*v);
  };
  if (word == "{/BOLDSTART") {
    Codes(kBold);
  } else if (word == "{/BOLDEND") {
    Codes(kLineStart);
  } else if (word == "{/ITALICSTART") {
    Codes("\x1B\x34");
  } else if (word == "{/ITALICEND") {
    Codes("\x1B\x35");
  } else if (word == "{/UNDERLINESTART") {
    Codes("\x1B\x2D\x31");
  } else if (word == "{/UNDERLINEEND") {
    Codes("\x1B\x2D\x30");
  } else if (word == "{/NEWLINE") {
    EndLine();
  } else if (word == "{/NEWPAGE") {
    PageBreak();
  } else if (word == "{/PHSTART") {
    Header = true;
  } else if (word == "{/PHEND") {
    Header = false;
  } else if (word == "{/THSTART") {
    TableHeader = true;
    ColIndex = 0;
    number("TABLEWIDTH", TableCharWidth);
  } else if (word == "{/THEND") {
    TableHeader = false;
  } else if (word == "{/TCOL") {
    DefineColumn(params);
    TableHeader = true;
  } else if (word == "{/TCOLEND") {
    EndHeaderRow(params);
  } else if (word == "{/TABLESTART") {
    Table = true;
    if (THString.find("THEND") != std::string::npos) {
      PrintTableHeader();
      number("BORDER", TableThickness);
      if (auto t = markup::KeyValue(params, "TYPE")) TableType = *t;
    }
  } else if (word == "{/TRSTART") {
    StartRow();
  } else if (word == "{/TD") {
    PrintCell(params);
  } else if (word == "{/TREND") {
    EndRow(params);
  } else if (word == "{/TABLEEND") {
    Table = false;
  } else if (word == "{/REPORTEND") {
    EndReport();
  } else if (word == "{/ALIGN") {
    const std::string alignment = markup::FirstValue(params);
    const std::string value = markup::KeyValue(params, "VALUE").value_or("");
    if (alignment == "LEFT") Text(value);
    else if (alignment == "RIGHT") PrintRightAligned(value);
    else if (alignment == "CENTER") PrintCentered(value);
  } else if (word == "{/COLOURSTART") {
    // The printer canvas's colour; the text does not change, but a colour
    // that is none still fails.
    const int colour = markup::ColourOf(Trim(UpperCase(params.substr(0, 7))));
    PrevColor = markup::ColourName(colour);
  } else if (IsMarginCommand(word)) {
    SetMargin(word, params);
  } else if (word == "{/HLINESTART" || word == "{/VLINESTART") {
    int thickness = 0;
    number("THICKNESS", thickness);
  }
  // Every other command has no effect in text mode: it captures no page or
  // report footer, so such text prints where it stands.
}

// ---- Page header and page top

void TDosPrint::Replay(const std::string& text, const std::string& stopAt) {
  std::string word;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '{') {
      const std::string command = markup::CommandAt(text, i);
      PrintWord(word);
      word.clear();
      if (stopAt == "{/PHEND}" && command == stopAt) return;
      ExecuteCommand(command);
      if (stopAt == "{/THEND" && markup::CommandWord(command) == stopAt) return;
      continue;
    }
    word += ch;
    ++i;
    if (ch == ' ') {
      PrintWord(word);
      word.clear();
    }
  }
  // A word still pending when the text runs out is dropped.
  if (stopAt == "{/PHEND}") {
    Codes(kLineStart);
    NewPg = false;
  }
}

void TDosPrint::PrintPageTop() {
  if (HeaderString.find("PHEND") != std::string::npos) {
    PrintPageHeader();
    NewPg = false;
  }
  if (THString.find("THEND") != std::string::npos) {
    if (ChangeFont) {
      FFont = OldFont;
      ChangeFont = false;
    }
    PrintTableHeader();
  }
}

void TDosPrint::PrintPageHeader() {
  if (Tableheaderbold) Codes(CondensedMode ? "\x1B\x45\x0F\x14" : kBold);
  Replay(HeaderString.substr(0, HeaderString.empty() ? 0 : HeaderString.size() - 1), "{/PHEND}");
}

// ---- Tables

void TDosPrint::PrintTableHeader() {
  ColList.clear();
  ColIndex = 0;
  DrawTopBorder();
  EmitLine();
  TScopedFlag replaying(replayingHeader_);
  Replay(THString, "{/THEND");
}

void TDosPrint::DrawTopBorder() {
  TColLine = true;
  for (size_t at = THString.find('{'); at != std::string::npos; at = THString.find('{', at + 1)) {
    const size_t close = THString.find('}', at);
    const std::string command = THString.substr(at, close == std::string::npos ? std::string::npos : close - at + 1);
    const std::string upper = UpperCase(command.substr(0, 7));
    if (upper == "{/TCOL " || upper == "{/TCOL}") ExecuteCommand(command);
  }
  ColIndex = 0;
  TColLine = false;
}

void TDosPrint::DefineColumn(const std::string& params) {
  Codes(LineStart());
  const std::optional<std::string> widthText = markup::KeyValue(params, "WIDTH");
  const int width = widthText ? TextToInt(*widthText) : 0;
  if (TColLine) {
    if (Tableheaderbold) Codes(kBold);
    if (ColIndex == 0) {
      Fill(EnableGraphicChar ? '\xDA' : '|', 1);
      Fill(EnableGraphicChar ? '\xC4' : '-', widthText ? width + 1 : 1);
    } else if (widthText) {
      Fill(EnableGraphicChar ? '\xC2' : '|', 1);
      Fill(EnableGraphicChar ? '\xC4' : '-', width + 1);
    } else {
      Fill(EnableGraphicChar ? '\xBF' : '|', 1);
    }
    ++ColIndex;
    return;
  }
  TColumnInfoRecord col;
  col.Index = ColIndex;
  if (auto name = markup::KeyValue(params, "FONTNAME")) col.Font.name = UpperCase(*name);
  if (auto size = markup::KeyValue(params, "FONTSIZE")) col.Font.size = TextToInt(*size);
  if (auto colour = markup::KeyValue(params, "FONTCOLOR")) col.Font.colour = markup::ColourOf(*colour);
  if (auto style = markup::KeyValue(params, "FONTSTYLE")) {
    const markup::FontStyles s = markup::ParseFontStyle(*style);
    col.Font.bold = s.bold;
    col.Font.italic = s.italic;
    col.Font.underline = s.underline;
    col.Font.strikeout = s.strikeout;
  }
  col.Alignment = UpperCase(Trim(markup::KeyValue(params, "ALIGN").value_or("")));
  col.Width = width;
  col.Line = markup::KeyValue(params, "VLINE").value_or("") != "FALSE";
  ColList.push_back(col);
  if (auto value = markup::KeyValue(params, "VALUE")) {
    if (Tableheaderbold) Codes(kBold);
    PrintCellCentered(*value, width);
  } else {
    Fill(VlineChar, 1);
    Fill(' ', width + 1);
  }
  ++ColIndex;
}

void TDosPrint::EndHeaderRow(const std::string& params) {
  EmitLine();
  Codes("\x1B\x46");
  if (markup::KeyValue(params, "LINE").value_or("") == "TRUE") {
    DrawRule(false);
    EmitLine();
  }
}

void TDosPrint::StartRow() {
  Codes(LineStart());
  if (!ColList.empty()) TableDataIndex = 0;
  if (ChangeFont) {
    FFont = OldFont;
    ChangeFont = false;
  }
}

void TDosPrint::PrintCell(const std::string& params) {
  const bool header = !ColList.empty();
  if (header && (TableDataIndex < 0 || static_cast<size_t>(TableDataIndex) >= ColList.size())) {
    // More cells than the header has columns: the cell has nowhere to go.
    Report("The table cell " + std::to_string(TableDataIndex + 1) + " has no column in the table header; it is skipped");
    ++TableDataIndex;
    return;
  }
  if (auto style = markup::KeyValue(params, "FONTSTYLE")) {
    if (UpperCase(*style).find("FSBOLD") != std::string::npos)
      Codes(CondensedMode ? "\x1B\x47\x1B\x45\x0F" : kBold);
  } else if (header) {
    const qv::print::Font& f = ColList[static_cast<size_t>(TableDataIndex)].Font;
    if (f.bold) Codes(kBold);
    else if (f.italic) Codes("\x1B\x34");
    else if (f.underline) Codes("\x1B\x2D\x31");
  }
  // The font keys are read as the markup has them; text mode does not use them.
  if (auto size = markup::KeyValue(params, "FONTSIZE")) (void)TextToInt(*size);
  if (auto colour = markup::KeyValue(params, "FONTCOLOR")) (void)markup::ColourOf(*colour);
  const std::string value = markup::KeyValue(params, "VALUE").value_or("");
  if (replayingHeader_) {
    if (Tableheaderbold) Codes(kBold);
    if (header) PrintCellCentered(value, ColList[static_cast<size_t>(TableDataIndex)].Width);
  } else if (header) {
    const TColumnInfoRecord& col = ColList[static_cast<size_t>(TableDataIndex)];
    if (col.Alignment == "LEFT") PrintCellLeft(value, col.Width);
    else if (col.Alignment == "RIGHT") PrintCellRight(value, col.Width);
    else if (col.Alignment == "CENTER") PrintCellCentered(value, col.Width);
  }
  ++TableDataIndex;
}

void TDosPrint::EndRow(const std::string& params) {
  if (!ColList.empty()) {
    TableDataIndex = 0;
    Fill(VlineChar, 1);
    if (CondensedMode) {
      WriteRaw(kCondensed + PrintText + kLineStart + "\r\n");
      ++LinesPrinted;
      PrintText.clear();
      printedChars_ = 0;
    } else {
      EmitLine();
    }
    if (SendTotal) {
      if (!TablelastRowPrinted) DrawRule(true);
      EmitLine();
    } else {
      // "LINE" is read in capitals only.
      const std::optional<std::string> line = markup::KeyValue(params, "LINE", true, false);
      if (!line || UpperCase(*line) != "FALSE") {
        DrawRule(false);
        EmitLine();
      }
    }
  }
  if (SendTotal) {
    OldFont = FFont;
    ChangeFont = true;
    PageBreak();
    SendTotal = false;
  } else {
    SendTotal = LinesPrinted > FLpp;
  }
}

void TDosPrint::EndReport() {
  if (ColList.empty()) return;
  Fill(VlineChar, 1);
  EmitLine();
  if (!TablelastRowPrinted) DrawRule(true);
  EmitLine();
}

void TDosPrint::PrintCellLeft(const std::string& text, int width) {
  Fill(VlineChar, 1);
  const int length = Count(text);
  Text(length < width ? text : FirstChars(text, static_cast<size_t>(std::max(width + 1, 0))));
  if (length <= width) Fill(' ', width - length + 1);
}

void TDosPrint::PrintCellRight(const std::string& text, int width) {
  const int length = Count(text);
  if (length > width) return PrintCellLeft(text, width);
  Fill(VlineChar, 1);
  Fill(' ', width - length + 1);
  Text(text);
}

void TDosPrint::PrintCellCentered(const std::string& text, int width) {
  const int length = Count(text);
  if (length >= width) return PrintCellLeft(text, width);
  Fill(VlineChar, 1);
  const int lead = width / 2 - length / 2 + (width % 2 != 0 ? 1 : 0);
  Fill(' ', lead);
  Text(text);
  Fill(' ', width + 1 - lead - length);
}

void TDosPrint::DrawRule(bool bottom) {
  Codes(LineStart());
  const bool g = EnableGraphicChar;
  const char fill = g ? '\xC4' : '-';
  const char left = g ? (bottom ? '\xC0' : '\xC3') : '|';
  const char middle = g ? (bottom ? '\xC1' : '\xC5') : (bottom ? '-' : '|');
  const char right = g ? (bottom ? '\xD9' : '\xB4') : '|';
  for (size_t i = 0; i < ColList.size(); ++i) {
    const int w = ColList[i].Width;
    if (i == 0) {
      Fill(left, 1);
      Fill(fill, w + 1);
    } else if (i + 1 == ColList.size()) {
      Fill(right, 1);
    } else {
      Fill(middle, 1);
      Fill(fill, w + 1);
    }
  }
  if (bottom) TablelastRowPrinted = true;
}

// ---- Centring and right alignment on the page

void TDosPrint::PrintCentered(const std::string& text) {
  Codes(LineStart());
  const int length = Count(text);
  const int centre = !CondensedMode ? PgWidth / 2 : PgWidth == 80 ? (PgWidth + 60) / 2 : (PgWidth + 100) / 2;
  const int lead = centre + FLeftMargin - length / 2;
  Fill(' ', lead);
  Text(text);
  Fill(' ', PgWidth - (lead + length) + 1);
}

void TDosPrint::PrintRightAligned(const std::string& text) {
  Fill(' ', FLeftMargin + PgWidth - Count(text));
  Text(text);
}

// ---- Pages

void TDosPrint::PageBreak() {
  if (LinesPrinted < FLpp + 3) {
    PrintText.clear();
    printedChars_ = 0;
    if (!TablelastRowPrinted) DrawRule(true);
    EmitLine();
    while (LinesPrinted < FLpp + 3) EmitLine();
  }
  if (!PagenoWritten) PrintPageNumber();
  TablelastRowPrinted = false;
  PrintText.clear();
  printedChars_ = 0;
  LinesPrinted = 0;
  TColLine = true;
  PagenoWritten = false;
  NewPg = true;
}

void TDosPrint::PrintPageNumber() {
  ++PgNo;
  if (PrintPgno) PrintCentered("Page No : " + std::to_string(PgNo + IniFilePgno));
  // Neither line counts on the page.
  WriteRaw(LineStart() + PrintText + "\r\n");
  WriteRaw("\x0C\r\n");
  PagenoWritten = true;
}

void TDosPrint::EndDocument() {
  ColList.clear();
  HeaderString.clear();
  THString.clear();
  if (PreviewFile.is_open()) PreviewFile.close();
  PreviewFile.clear();
  ended_ = true;
}

void TDosPrint::StartPrint() {
  if (!PagenoWritten) PrintPageNumber();
  EndDocument();
}

void TDosPrint::SaveToFile(const std::string&) {
  if (!PagenoWritten) PrintPageNumber();
  WriteRaw("dosfile savedsuccessfully\r\n");
  EndDocument();
}

// ---- Printing

std::string TDosPrint::PrintFilePath() const {
  return RequestFile(gf(), DosPrintFile, "The print file");
}

void TDosPrint::CopyToPrintFile() {
  const std::string target = PrintFilePath();
  const std::string source = RequestFile(gf(), FileSavePath, "The text file");
  std::string text;
  if (!ReadFileText(source, text))
    throw QvException("The text file " + NameInFolder(source, gf().StartPath) + " cannot be read");
  TStringList lines;
  lines.SetText(text);
  std::string bytes = CondensedMode ? kLineStart + kCondensed : kLineStart + "\x1B\x50";
  bytes += "\r\n";
  for (const std::string& line : lines.Items()) bytes += line + "\r\n";
  if (!WriteFileAtomically(target, bytes))
    throw QvException("The print file " + NameInFolder(target, gf().StartPath) + " cannot be written");
}

bool TDosPrint::WriteBatchFile() {
  if (!IsPlainFileName(DosPrintFile)) {
    Report("The print file name " + DosPrintFile + " is not a plain file name: nothing is printed");
    return false;
  }
  const std::string folder = Trim(gf().StartPath);
  const std::string batch = DosPrintFile.substr(0, DosPrintFile.find('.')) + ".bat";
  TStringList lines;
  lines.Add("cd " + folder);
  lines.Add("type " + DosPrintFile + " > Prn");
  SaveBatchFile(JoinPath(folder, batch), lines, batch);
  return true;
}

void TDosPrint::EndPrintProcess() {
  if (!WriteBatchFile()) return;
  const std::string reply = QueueTextFile(PrintFilePath(), DosPrintFile);
  if (gf().DoDebug.Active()) gf().DoDebug.Msg("Text print " + DosPrintFile + " queued: " + reply);
}

void TDosPrint::StartPrintDosFile() {
  if (gf().IsService)
    throw QvException("Printing is not available in service mode: the text document is written to a file");
  SitePrintTurn turn(Trim(gf().StartPath));
  CopyToPrintFile();
  EndPrintProcess();
}

// ---- The text preview

void TDosPrint::IndexPages() {
  const std::string path = PrintFilePath();
  std::string text;
  if (!ReadFileText(path, text))
    throw QvException("The print file " + NameInFolder(path, gf().StartPath) + " cannot be read");
  TStringList lines;
  lines.SetText(text);
  printLines_ = lines.Items();
  SrlPgNo.Add("1");
  for (size_t i = 0; i < printLines_.size(); ++i)
    if (UpperCase(printLines_[i]).find(PgSkipChar) != std::string::npos) SrlPgNo.Add(std::to_string(i + 1));
  for (const char* codes : {"\x1B\x46\x1B\x48\x14\x12", "\x0F", "\x1B\x45", "\x1B\x46", "\x1B\x47"})
    SrlPrinterChars.Add(codes);
}

void TDosPrint::ShowForm() {
  IndexPages();
  previewCaption_ = Title + "Preview";
  pageChoices_.clear();
  for (size_t k = 1; k < SrlPgNo.Count(); ++k) pageChoices_.push_back(std::to_string(k));
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::ShowPreviewPage(int k) {
  previewLines_.clear();
  size_t start = 0;
  if (k > 0 && static_cast<size_t>(k) < SrlPgNo.Count()) start = static_cast<size_t>(TextToInt(SrlPgNo[static_cast<size_t>(k)]));
  // The file's last line is not shown.
  for (size_t i = start; i + 1 < printLines_.size(); ++i) {
    if (printLines_[i].find(PgSkipChar) != std::string::npos) break;
    std::string line = printLines_[i];
    for (const std::string& codes : SrlPrinterChars.Items()) line = TGeneralFunctions::FindAndReplace(line, codes, "");
    previewLines_.push_back("  " + CP().ToUtf8(line));
  }
}

void TDosPrint::FirstPage() {
  if (PreviewIdx == 0) return Report("This is the First Page !!!");
  PreviewIdx = 0;
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::LastPage() {
  if (PreviewIdx >= MaxPage()) return Report("This is the Last Page !!!");
  PreviewIdx = MaxPage();
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::PrevPage() {
  if (--PreviewIdx < 0) {
    Report("This is the First Page !!!");
    PreviewIdx = 0;
  }
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::NextPage() {
  if (++PreviewIdx > MaxPage()) {
    Report("This is the Last Page !!!");
    // A print file of one page has no last page index of its own.
    PreviewIdx = std::max(MaxPage(), 0);
  }
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::ChoosePage(const std::string& choice) {
  int page = 0;
  if (Trim(choice).empty() || !TryTextToInt(Trim(choice), page)) return;
  PreviewIdx = page - 1;
  ShowPreviewPage(PreviewIdx);
}

}  // namespace qv
