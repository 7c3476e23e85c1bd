// The line processor of the print markup and its commands: capture of the
// page and report headers and footers and of table headers, words, fonts,
// lines and boxes, tables, margins and page breaks.
#include <algorithm>
#include <cstdint>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"
#include "output/uPrintMarkup.h"
#include "output/uPrintReport.h"

namespace qv {

namespace {

// The section whose text is being collected. With None, words and commands take effect at once;
// with the others they are stored for later printing.
enum class Capture { None, PageHeader, PageFooter, ReportFooter, TableHeader };

// Gives the text that ProcessLine looks for in a command to recognise the end of a capture. The
// empty result for None must not be searched for, because an empty string is found in every
// command; ProcessLine asks only while a capture is running.
const char* EndWord(Capture c) {
  switch (c) {
    case Capture::PageHeader: return "PHEND";
    case Capture::PageFooter: return "PFEND";
    case Capture::ReportFooter: return "RFEND";
    case Capture::TableHeader: return "THEND";
    case Capture::None: break;
  }
  return "";
}

// The x of a text that ends `gap` dots before `right`, as a 16-bit unsigned
// position the way the printer's coordinates wrap.
int EndingAt(int right, int width, int gap) { return static_cast<uint16_t>(right - width - gap); }

}  // namespace

// Walks the line once, either laying it out or adding it to a captured section. For
// "{/PHSTART}Title{/PHEND}" the first command runs and sets Header, "Title" goes to HeaderString,
// and the last command both runs and is stored there. A line without characters skips the loop, so
// it does not advance the row here.
void TPrintReport::ProcessLine(const std::string& line) {
  MeasureLineHeight(Trim(line));
  if (NewPg && !HeaderString.empty()) PrintPageTop();
  // A page number line is handed over whole; nothing else on it is laid out or captured.
  if (ContainsText(line, "/PAGENO=")) {
    ChangePgno(line);
    return;
  }
  // Asked again for each character or command, since a command in the middle of a line can start
  // or end a capture. If several flags are set, the first one tested here wins.
  auto mode = [this] {
    if (Header) return Capture::PageHeader;
    if (PageFooter) return Capture::PageFooter;
    if (ReportFooter) return Capture::ReportFooter;
    if (TableHeader) return Capture::TableHeader;
    return Capture::None;
  };
  auto captured = [this](Capture c) -> std::string& {
    return c == Capture::PageHeader ? HeaderString : c == Capture::PageFooter ? FooterString
                                                 : c == Capture::ReportFooter ? RepFooterString
                                                                              : THString;
  };
  std::string word;
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    const char ch = line[i];
    const Capture c = mode();
    if (ch == '{') {
      const std::string command = markup::CommandAt(line, i);
      if (c != Capture::None) {
        // Only the command that ends the capture runs; every command is kept.
        if (command.find(EndWord(c)) != std::string::npos) ExecuteCommand(command);
        // c was read before the command ran, so the ending command still goes to the section it
        // closes although its flag is already off.
        captured(c) += command;
      } else {
        // The pending word is printed before the command runs, so it keeps the font and position
        // that applied when it was read.
        if (!word.empty()) {
          PrintWord(word);
          word.clear();
        }
        ExecuteCommand(command);
      }
      // CommandAt has already moved i past the command, so the increment below must be skipped. A
      // line that ends in a command therefore never reaches the NewLine call: "Total{/BOLDEND}"
      // stays on the same row.
      continue;
    }
    const bool last = i + 1 == n;
    if (c != Capture::None) {
      std::string& text = captured(c);
      text += ch;
      // A section is held as one string, so the line end has to be kept as a command. Once columns
      // are defined, a table header gets none, because its rows are ended by their own commands.
      if (last && (c != Capture::TableHeader || ColList.empty())) text += "{/NewLine}";
    } else if (ch == '\t') {
      PrintWord(word + "  ");
      word.clear();
    } else {
      word += ch;
      // A word is passed on with its blank: "ab cd" is printed as "ab " and "cd", followed by one
      // NewLine.
      if (ch == ' ' || last) {
        PrintWord(word);
        word.clear();
      }
      if (last) NewLine();
    }
    ++i;
  }
}

// Changes the canvas font in place and only for the keys present, so a command with just FONTSIZE
// keeps name and colour. With capitalsOnly the keys must be written in capitals.
void TPrintReport::ApplyFont(const std::string& params, bool capitalsOnly) {
  const bool anyCase = !capitalsOnly;
  qv::print::Font& f = Cv().font;
  if (auto name = markup::KeyValue(params, "FONTNAME", true, anyCase)) f.name = UpperCase(*name);
  if (auto size = markup::KeyValue(params, "FONTSIZE", true, anyCase)) f.size = TextToInt(*size);
  if (auto colour = markup::KeyValue(params, "FONTCOLOR", true, anyCase)) f.colour = markup::ColourOf(*colour);
}

bool TPrintReport::IsMarginCommand(const std::string& word) {
  return word == "{/LEFTMARGIN" || word == "{/RIGHTMARGIN" || word == "{/TOPMARGIN" || word == "{/BOTTOMMARGIN";
}

// Any word other than the first three sets the bottom margin, so callers check IsMarginCommand
// first.
void TPrintReport::SetMargin(const std::string& word, const std::string& params) {
  const float value = static_cast<float>(TextToFloat(markup::KeyValue(params, "VALUE").value_or("")));
  if (word == "{/LEFTMARGIN") SetLeftMargin(value);
  else if (word == "{/RIGHTMARGIN") SetRightMargin(value);
  else if (word == "{/TOPMARGIN") SetTopMargin(value);
  else SetBottomMargin(value);
}

// Runs one command against the canvas in use and the layout state. A word that matches no branch
// has no effect.
void TPrintReport::ExecuteCommand(const std::string& command) {
  LineWidth = 1;
  const std::string word = markup::CommandWord(command);
  const std::string params = markup::CommandParams(command);
  qv::print::Canvas& c = Cv();
  auto thickness = [&] {
    if (auto t = markup::KeyValue(params, "THICKNESS")) LineWidth = TextToInt(*t);
  };
  if (word == "{/FONTSTART") {
    ApplyFont(params, false);
  } else if (word == "{/FONTEND") {
  } else if (word == "{/BOLDSTART" || word == "{/BOLDEND") {
    c.font.bold = word == "{/BOLDSTART";
  } else if (word == "{/ITALICSTART" || word == "{/ITALICEND") {
    c.font.italic = word == "{/ITALICSTART";
  } else if (word == "{/UNDERLINESTART" || word == "{/UNDERLINEEND") {
    c.font.underline = word == "{/UNDERLINESTART";
  } else if (word == "{/COLOURSTART") {
    // The colour is resolved before any state changes, so one that fails to convert leaves
    // PrevColor and the brush as they were.
    const int colour = markup::ColourOf(Trim(params.substr(0, 7)));
    PrevColor = markup::ColourName(c.brush);
    c.brush = colour;
  } else if (word == "{/COLOUREND") {
    c.brush = markup::ColourOf(PrevColor);
  } else if (word == "{/NEWLINE") {
    NewLine();
  } else if (word == "{/SKIPLINE") {
    SkipLine();
  } else if (word == "{/NEWPAGE") {
    PageBreak();
  } else if (word == "{/PAGENO") {
    // The layout pass prints nothing for this command, so it takes no room there.
    if (PrintToCanvas) PrintInlinePageNumber();
  } else if (word == "{/ALIGN") {
    const std::string alignment = markup::FirstValue(params);
    const std::string value = markup::KeyValue(params, "VALUE").value_or("");
    // Measured in the current canvas font. With a left margin of 100, PgWidth 2000 and a text 300
    // wide, LEFT starts at 100, RIGHT at 100 + 2000 - 300 - 60 = 1740 and CENTER at 1000 + 100 -
    // 150 = 950.
    const int width = c.TextWidth(value);
    if (alignment == "LEFT") PrintAt(value, FLeftMargin, YPos);
    else if (alignment == "RIGHT") PrintAt(value, EndingAt(FLeftMargin + PgWidth, width, 60), YPos);
    else if (alignment == "CENTER") PrintAt(value, PgWidth / 2 + FLeftMargin - width / 2, YPos);
  } else if (word == "{/HLINESTART") {
    thickness();
    HLineList.push_back({XPos, YPos});
  } else if (word == "{/HLINEEND") {
    // Starts are matched first in, first out; an end without a start is ignored.
    if (!HLineList.empty()) {
      const TPoint p = HLineList.front();
      DrawLine(p.x, p.y, XPos, YPos);
      HLineList.erase(HLineList.begin());
    }
  } else if (word == "{/VLINESTART") {
    thickness();
    VLineList.push_back({XPos, YPos});
  } else if (word == "{/VLINEEND") {
    if (!VLineList.empty()) {
      const TPoint p = VLineList.front();
      // The rule keeps the x of its start and reaches PrevFontHeight below the current y, whatever
      // XPos is now.
      DrawLine(p.x, p.y, p.x, YPos + PrevFontHeight);
      VLineList.erase(VLineList.begin());
    }
  } else if (word == "{/BOXSTART") {
    thickness();
    BoxList.push_back({XPos, YPos});
  } else if (word == "{/BOXEND") {
    // Searches from the newest start for one left of XPos, so nested boxes close from the inside.
    // With starts at x 100 and 200, an end at 300 closes the one at 200, while an end at 150
    // passes over it and closes the one at 100.
    for (size_t k = BoxList.size(); k-- > 0;) {
      if (BoxList[k].x < XPos) {
        DrawBox(BoxList[k].x, BoxList[k].y, XPos, YPos);
        BoxList.erase(BoxList.begin() + static_cast<long>(k));
        break;
      }
    }
  } else if (word == "{/PHSTART" || word == "{/PHEND") {
    Header = word == "{/PHSTART";
  } else if (word == "{/PFSTART" || word == "{/PFEND") {
    PageFooter = word == "{/PFSTART";
    if (PageFooter) PgFooter = true;
  } else if (word == "{/RFSTART") {
    ReportFooter = true;
  } else if (word == "{/RFEND") {
    // The flag goes off before measuring, so that nothing processed meanwhile is captured as
    // footer text. When ProcessLine runs this command, RepFooterString does not yet contain it,
    // because a command is appended only after it has run.
    ReportFooter = false;
    MeasureReportFooter();
  } else if (word == "{/THSTART") {
    TableHeader = true;
    // A new table header replaces the previous one. Without TABLEWIDTH, TH.x keeps its earlier
    // value as the left edge of the first column.
    THString.clear();
    ColIndex = 0;
    TRFontHeight = 0;
    if (auto w = markup::KeyValue(params, "TABLEWIDTH")) TH.x = TableLeftEdge(Scale(TextToInt(*w)));
  } else if (word == "{/TCOL") {
    DefineColumn(params);
  } else if (word == "{/TCOLEND") {
    EndHeaderRow(params);
  } else if (word == "{/THEND") {
    TableHeader = false;
  } else if (word == "{/TABLESTART") {
    Table = true;
    // The header is printed first, so that TableStart is the position below it. Without a captured
    // header only the Table flag changes.
    if (!THString.empty()) {
      PrintTableHeader();
      if (auto border = markup::KeyValue(params, "BORDER")) TableThickness = TextToInt(*border);
      if (auto type = markup::KeyValue(params, "TYPE")) TableType = UpperCase(*type);
      TableStart = {XPos, YPos};
      YPos += Scale(4);
    }
  } else if (word == "{/TRSTART") {
    TRFontHeight = 0;
    if (!THString.empty()) {
      TableDataIndex = 0;
      XPos = FLeftMargin;
      YPos += Scale(4);
    }
    // Brings back the font EndRow saved before a page break, since printing around the break may
    // have changed the canvas font.
    if (ChangeFont) {
      c.font = OldFont;
      ChangeFont = false;
    }
  } else if (word == "{/TD") {
    PrintCell(params);
  } else if (word == "{/TREND") {
    EndRow(params);
  } else if (word == "{/TABLEEND") {
    Table = false;
  } else if (word == "{/REPORTEND") {
    if (!THString.empty()) {
      // Leaves room below the last row, then continues the column rules from LastTDYPos, where the
      // previous ones stopped, so that they join without a gap.
      YPos += TRFontHeight + Scale(6);
      if (!ColList.empty()) {
        DrawColumnRules(LastTDYPos, YPos);
        // The table is closed at the bottom as well.
        DrawLine(ColList[0].XPosition, YPos, RulesRight(), YPos);
      }
    }
  } else if (IsMarginCommand(word)) {
    SetMargin(word, params);
  } else if (word == "{/ENDOFFILE") {
    if (!PrintToCanvas) FitReportFooter();
  }
}

// Adds a column that starts where the previous one ends. With TH.x 100 and scaled widths 300 and
// 200, columns start at 100 and 400, and a third at 600. A column without WIDTH is 0 wide, so the
// next one starts at the same x.
void TPrintReport::DefineColumn(const std::string& params) {
  TableHeader = true;
  TColumnInfoRecord col;
  col.Index = ColIndex;
  col.XPosition = ColIndex == 0 || ColList.empty() ? TH.x : ColList.back().XPosition + ColList.back().Width;
  col.YPosition = YPos;
  if (auto w = markup::KeyValue(params, "WIDTH")) col.Width = Scale(TextToInt(*w));
  if (auto a = markup::KeyValue(params, "ALIGN")) col.Alignment = UpperCase(*a);
  // This default is for the cells PrintCell draws. The caption below keeps the canvas font except
  // for a name or size given in the command.
  col.Font = qv::print::Font{"Tahoma", 8};
  const auto name = markup::KeyValue(params, "FONTNAME");
  const auto size = markup::KeyValue(params, "FONTSIZE");
  if (name) col.Font.name = UpperCase(*name);
  if (size) col.Font.size = TextToInt(*size);
  if (auto colour = markup::KeyValue(params, "FONTCOLOR")) col.Font.colour = markup::ColourOf(*colour);
  const size_t styleAt = markup::KeyAt(params, "FONTSTYLE");
  if (styleAt != std::string::npos) {
    const markup::FontStyles s = markup::ParseFontStyle(params.substr(styleAt));
    col.Font.bold = s.bold;
    col.Font.italic = s.italic;
    col.Font.underline = s.underline;
    col.Font.strikeout = s.strikeout;
  }
  const auto vline = markup::KeyValue(params, "VLINE");
  col.Line = !vline || UpperCase(*vline) != "FALSE";
  ColList.push_back(col);
  const std::string caption = markup::KeyValue(params, "VALUE", false).value_or("");
  if (!caption.empty()) {
    qv::print::Canvas& c = Cv();
    if (name) c.font.name = UpperCase(*name);
    if (size) c.font.size = col.Font.size;
    c.font.colour = qv::print::kBlack;
    // Set before measuring, as bold text is usually wider. It stays on for the following captions
    // until EndHeaderRow clears it.
    c.font.bold = true;
    const int width = c.TextWidth(caption);
    PrintAt(caption, col.XPosition + col.Width / 2 - width / 2, YPos);
  }
  ++ColIndex;
}

// Closes the header row and draws its frame from TH.y down to the new YPos. LastTDYPos then marks
// where the column rules of the first data row begin.
void TPrintReport::EndHeaderRow(const std::string& params) {
  YPos += TRFontHeight + Scale(TrailingSpace) + Scale(6);
  Cv().font.bold = false;
  if (ColList.empty()) return;
  const int right = RulesRight();
  DrawLine(ColList[0].XPosition, TH.y, right, TH.y);
  DrawColumnRules(TH.y, YPos);
  // Compared as written: only "FALSE" in capitals turns the rule off.
  if (markup::KeyValue(params, "LINE").value_or("") != "FALSE") DrawLine(ColList[0].XPosition, YPos, right, YPos);
  LastTDYPos = YPos;
}

// Column starts count here, not widths: with columns at 100, 400 and 600 the horizontal rules end
// at 600. The last column thus marks the right border of the table.
int TPrintReport::RulesRight() const {
  int right = ColList.empty() ? 0 : ColList[0].XPosition;
  for (const TColumnInfoRecord& col : ColList) right = std::max(right, col.XPosition);
  return right;
}

void TPrintReport::DrawColumnRules(int y1, int y2) {
  for (const TColumnInfoRecord& col : ColList)
    if (col.Line) DrawLine(col.XPosition, y1, col.XPosition, y2);
}

// Prints the value in the column numbered TableDataIndex and moves on to the next. Cell settings
// come before those of the column.
void TPrintReport::PrintCell(const std::string& params) {
  const std::string value = markup::KeyValue(params, "VALUE", false).value_or("");
  // A cell with no column to go to is left out.
  if (TableDataIndex < 0 || static_cast<size_t>(TableDataIndex) >= ColList.size()) {
    Report("A table cell without a column is left out: " + value);
    ++TableDataIndex;
    return;
  }
  const TColumnInfoRecord& col = ColList[static_cast<size_t>(TableDataIndex)];
  XPos = col.XPosition + 10;
  qv::print::Canvas& c = Cv();
  // The last argument, false, accepts these keys in capitals only, the same switch ApplyFont sets
  // through capitalsOnly.
  const auto name = markup::KeyValue(params, "FONTNAME", true, false);
  const auto size = markup::KeyValue(params, "FONTSIZE", true, false);
  const auto colour = markup::KeyValue(params, "FONTCOLOR", true, false);
  c.font.name = name ? UpperCase(*name) : col.Font.name;
  c.font.size = size ? TextToInt(*size) : col.Font.size;
  c.font.colour = colour ? markup::ColourOf(*colour) : col.Font.colour;
  const size_t styleAt = markup::KeyAt(params, "FONTSTYLE", false);
  const markup::FontStyles styles =
      styleAt == std::string::npos ? markup::FontStyles() : markup::ParseFontStyle(params.substr(styleAt), false);
  // One style in the cell replaces all four of the column: an italic cell in a bold column is
  // italic and not bold.
  if (styles.Any()) {
    c.font.bold = styles.bold;
    c.font.italic = styles.italic;
    c.font.underline = styles.underline;
    c.font.strikeout = styles.strikeout;
  } else {
    c.font.bold = col.Font.bold;
    c.font.italic = col.Font.italic;
    c.font.underline = col.Font.underline;
    c.font.strikeout = col.Font.strikeout;
  }
  const int width = c.TextWidth(value);
  if (printingTableHeader_) {
    c.font.colour = qv::print::kBlack;
    c.font.bold = true;
    // Measured again, because the switch to bold can change the width taken above.
    PrintAt(value, col.XPosition + col.Width / 2 - c.TextWidth(value) / 2, YPos);
  } else if (!THString.empty()) {
    // In a column starting at 400 and 200 wide, a value 50 wide starts at 405 for LEFT, at 600 -
    // 50 - 5 = 545 for RIGHT and at 400 + 100 - 25 = 475 for CENTER. Without an alignment, or
    // without a captured header, the value is not drawn.
    if (col.Alignment == "LEFT") PrintAt(value, col.XPosition + 5, YPos);
    else if (col.Alignment == "RIGHT") PrintAt(value, EndingAt(col.XPosition + col.Width, width, 5), YPos);
    else if (col.Alignment == "CENTER") PrintAt(value, col.XPosition + col.Width / 2 - width / 2, YPos);
  }
  ++TableDataIndex;
}

// Ends a row, and in the layout pass breaks the page in two steps: the row that finds the page
// full only sets SendTotal, and the end of the next row makes the break. That leaves one row for
// totals carried forward.
void TPrintReport::EndRow(const std::string& params) {
  if (!THString.empty()) {
    TableDataIndex = 0;
    if (ColList.empty()) TRFontHeight = MaxFontHeight;
    YPos += TRFontHeight + Scale(TrailingSpace) + Scale(6);
    if (!ColList.empty()) {
      const int right = RulesRight();
      DrawColumnRules(LastTDYPos, YPos);
      const auto line = markup::KeyValue(params, "LINE", true, false);
      // SendTotal overrides LINE=FALSE, so the table is closed at the bottom of the page before
      // the break.
      if (!line || UpperCase(*line) != "FALSE" || SendTotal) DrawLine(ColList[0].XPosition, YPos, right, YPos);
      LastTDYPos = YPos;
    }
  } else {
    YPos += FontHeight + 4;
    XPos = FLeftMargin;
  }
  if (SendTotal) {
    // Saved before the break; the next TRSTART puts it back.
    OldFont = Cv().font;
    ChangeFont = true;
    PageBreak();
    // Cleared only after PageBreak, so code running inside the break still sees the flag set.
    SendTotal = false;
  } else if (!PrintToCanvas && RowPageFull()) {
    SendTotal = true;
  }
}

}  // namespace qv
