// The grid output family: report rows, sub-total headings and footers,
// advanced lines and the grand total written into a string grid, with the
// hidden last column holding each row's markers for the grid's readers
// (mail renderer, Word output, row access).
#include <algorithm>
#include <cctype>

#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uReportNumbers.h"
#include "reports/uReportTextMetric.h"

namespace qv {

namespace {
// A tilde in a heading asks for a new line, so a heading takes one line more than it has tildes.
int Tildes(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '~')); }

// RowCount and the length of each column change together, which the cell accessors rely on when
// they check against RowCount alone. Added cells are blank and rows cut off are lost.
void SetRowCount(TStringGrid& grid, int rows) {
  grid.RowCount = std::max(rows, 0);
  for (auto& column : grid.Cells) column.resize(static_cast<size_t>(grid.RowCount));
}
// New columns get RowCount blank cells, so the grid stays rectangular. The width 64 goes to added
// columns; existing ones keep theirs.
void SetColCount(TStringGrid& grid, int cols) {
  grid.ColCount = cols;
  grid.Cells.resize(static_cast<size_t>(cols), std::vector<std::string>(static_cast<size_t>(grid.RowCount)));
  grid.ColWidths.resize(static_cast<size_t>(cols), 64);
}
// The first 20 characters of a value, trimmed, as a number.
bool ReadNumber(const std::string& value, double& v) {
  v = 0;
  return TryTextToFloat(Trim(value.substr(0, 20)), v);
}
// Cuts and trims as ReadNumber does, so the message shows exactly the text that was tried.
std::string NotANumber(const std::string& value) {
  return "'" + Trim(value.substr(0, 20)) + "' is not a valid floating point value";
}
}  // namespace

// FormatValue reads its input with the local decimal separator, so the point has to be exchanged
// first: with a comma as separator, "12.50" becomes "12,50".
std::string TDunmereQuery::LocalFixed(double value, int decimals) const {
  std::string text = FixedText(value, decimals);
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, gf().LocDecimalSeparator);
  return text;
}

// The letter switches between "o" and "e" and goes into the markers of heading, footer and total
// rows.
void TDunmereQuery::FlipRowLetter() { colchar = colchar == "o" ? "e" : "o"; }

// Gives the marker cell in the last grid column, adding rows when needed. The reference points
// into the grid's own storage, so use it at once: a later change of the row or column count can
// leave it dangling. A negative row is taken as row 0.
std::string& TDunmereQuery::GridMarker(int row) {
  TStringGrid& grid = *fStringGrid;
  if (row >= grid.RowCount) SetRowCount(grid, row + 1);
  return grid.Cells[static_cast<size_t>(grid.ColCount - 1)][static_cast<size_t>(std::max(row, 0))];
}

// A row beyond the end enlarges the grid, but a column outside it is ignored, as is a negative
// row.
void TDunmereQuery::SetGridCell(int col, int row, const std::string& text) {
  TStringGrid& grid = *fStringGrid;
  if (col < 0 || col >= grid.ColCount || row < 0) return;
  if (row >= grid.RowCount) SetRowCount(grid, row + 1);
  grid.Cells[static_cast<size_t>(col)][static_cast<size_t>(row)] = text;
}

// Reading does not enlarge the grid; a place outside it reads as empty.
std::string TDunmereQuery::GridCell(int col, int row) const {
  const TStringGrid& grid = *fStringGrid;
  if (col < 0 || col >= grid.ColCount || row < 0 || row >= grid.RowCount) return {};
  return grid.Cells[static_cast<size_t>(col)][static_cast<size_t>(row)];
}

void TDunmereQuery::LogCellError(bool html, const char* routine, const std::string& message) const {
  if (html)
    gf().DoDebug.Log(std::string("\\uDunmereQuery\\") + routine + " - " + message);
  else
    LogError(routine, message);
}

// Number receives the value before the factor and any formatting, so the caller can tell that a
// row holds a figure even if the cell ends up blank. It stays 0 for an unreached pivot cell.
std::string TDunmereQuery::NumberCellText(TColData& c, const std::string& value,
                                          const std::string& noted, bool html, double* number) {
  *number = 0;
  if (UnreachedPivotCell(c, value)) return {};
  double v = 0;
  if (!ReadNumber(value, v)) LogCellError(html, "CopyNewValuesToGrid", NotANumber(value));
  *number = v;
  if (c.ZeroOff && v == 0) return {};
  if (c.SetFactor) v /= Factor;
  std::string s = FormatValue(LocalFixed(v, c.decimals), c.decimals, c.applycomma);
  if (c.displayexprn >= 0) {
    // A pivot value column shows its base column's variable as its own value.
    std::string base, kept;
    if (!html && pivot > 0 && c.columnname.rfind("p_v_", 0) == 0) {
      // The base name is what follows the last underscore: "p_v_1_amt" gives "amt". Its present
      // value is kept, because columns after this one must find it unchanged.
      base = c.columnname.substr(c.columnname.rfind('_') + 1);
      kept = parser->GetVarValue(base);
      parser->RegisterVar(base, 'n', s);
    }
    SetColumnVar(c, s);
    s = EvaluateDisplayExpression(c.displayexprn);
    if (!base.empty()) parser->RegisterVar(base, 'n', kept);
  }
  if (c.columnname == "app_desc" && !c.hidden && !s.empty()) {
    double status = 0;
    // The status text is left out when WkidFound is set and the text noted before this column is
    // empty. A value that is no number is looked up as -1.
    s = WkidFound && noted.empty()
            ? std::string()
            : TGeneralFunctions::GetWFString(TryTextToFloat(s, status) ? static_cast<int>(status) : -1);
  }
  return s;
}

// The factor is applied to the number read, while an unfactored total is passed on as the text it
// was stored as. A display expression sees this unformatted text.
std::string TDunmereQuery::FooterTotalText(TColData& c, const std::string& total, bool html) {
  double v = 0;
  if (!ReadNumber(total, v)) LogCellError(html, "DisplayFooter", NotANumber(total));
  if (c.ZeroOff && v == 0) return {};
  std::string text = c.SetFactor ? FloatToText(v / Factor) : total;
  if (c.displayexprn < 0) return FormatValue(text, c.decimals, c.applycomma);
  parser->SetVarValue(c.VIndex, 'n', text);
  return EvaluateDisplayExpression(c.displayexprn);
}

std::string TDunmereQuery::GrandTotalText(TColData& c, size_t col, bool html) {
  ColData = &c;
  double g = 0;
  TryTextToFloat(Grandtotals[col], g);
  const std::string scaled = FloatToText(TGeneralFunctions::RoundEx(g / Factor, 4));
  // The variable is registered before the expression is evaluated, so the expression works on the
  // scaled grand total and not on the last row's value.
  parser->RegisterVar(c.columnname, VarTypeLetter(c.datatype), scaled);
  std::string text = c.displayexprn >= 0
                         ? EvaluateDisplayExpression(c.displayexprn)
                         : FormatValue(c.SetFactor ? scaled : Grandtotals[col], c.decimals, c.applycomma);
  if (c.ZeroOff) {
    int whole = 0;
    if (!TryTextToInt(text, whole))
      LogCellError(html, "DisplayGrandTotal", NotAnIntegerMessage(text));
    else if (whole == 0)
      text.clear();
  }
  return text;
}

// False means that the element names no known column and should be skipped. True with an empty
// value still calls for a write, which blanks the cell. The column number counts from 1 and is
// also the grid column, since grid column 0 lies before the data columns.
bool TDunmereQuery::AdvLineCell(pugi::xml_node cell, bool html, int& col, std::string& value) {
  col = GetColNo(cell.name());
  if (col == -1) return false;
  value = cell.text().get();
  if (!value.empty() && value[0] == ':') value = parser->GetVarValue(value.substr(1));
  const TColData& c = *Cols[static_cast<size_t>(col - 1)];
  if (!IsNumeric(c)) return true;
  double v = 0;
  if (!TryTextToFloat(value, v)) LogCellError(html, "DispAdvLine", "'" + value + "' is not a valid floating point value");
  if (c.ZeroOff && v == 0) {
    value.clear();
    return true;
  }
  value = FormatValue(LocalFixed(v, c.decimals), c.decimals, c.applycomma);
  if (c.displayexprn >= 0) {
    SetColumnVar(c, value);
    value = EvaluateDisplayExpression(c.displayexprn);
  }
  return true;
}

// Blank describes the setting, not the result: a caption made up of a placeholder can come back
// empty with blank still false. PrintFirstHeadings treats the two cases differently.
std::string TDunmereQuery::SubTotalCaption(const char* code, const char* kind, bool& blank) {
  std::string caption = ReportCode(XTotal, code);
  blank = Trim(caption).empty();
  if (!blank && caption.find('{') != std::string::npos) caption = RePlaceCaption(kind, caption);
  return caption;
}

// Gives the parser the current row under its column names, so that captions and expressions
// evaluated next can use them. The loop ends with the shortest of the lists.
void TDunmereQuery::RegisterRowColumns() {
  for (size_t i = 0; i < Cols.size() && i < NewValues.Count() && i < ColTypes.size(); ++i)
    parser->RegisterVar(ColNames[i], static_cast<char>(std::tolower(ColTypes[i])), NewValues[i]);
}

void TDunmereQuery::ClearStringGrid() {
  if (!fStringGrid) return;
  TStringGrid& grid = *fStringGrid;
  // Rows above rfixedrow hold the headings and are kept.
  for (auto& column : grid.Cells)
    for (size_t r = static_cast<size_t>(std::max(rfixedrow, 0)); r < column.size(); ++r) column[r].clear();
  if (DirectPrint) SetRowCount(grid, grid.FixedRows + 1);
  colchar = "o";
}

// Lays out the grid in two steps: it is first sized from the rfixedrow of earlier, then the
// headings are measured and written, and the final row counts are set from the new value. Prior
// contents below the headings are cleared.
void TDunmereQuery::CreateColumns() {
  Trace("Creating Columns");
  TotPivotRows = 0;
  // Read at the start and registered again under the same name near the end, before the row filter
  // is prepared.
  const std::string activeCol = ParserVar("ActiveCol");
  ActiveRow = FirstVisibleColNo = LastActiveRow = 0;
  OldValues.Clear();
  AlignmentList.Clear();
  HiColData.Clear();
  RunningTotals.Clear();
  if (!fStringGrid) return;
  TStringGrid& grid = *fStringGrid;
  // Two columns more than the report has: column 0 at the left and the marker column at the end.
  // Report column i, counted from 0, is therefore grid column i + 1.
  SetColCount(grid, static_cast<int>(Cols.size()) + 2);
  SetRowCount(grid, rfixedrow + 1);
  grid.FixedRows = rfixedrow;
  ActiveRow = grid.FixedRows - 1;
  grid.ColWidths[0] = build || !hideFirstCol ? 22 : 1;
  grid.ColWidths.back() = -1;
  ClearStringGrid();
  GridMarker(0) = "[b][l]";

  bool grouped = false;
  rfixedrow = 1;
  for (const auto& c : Cols) {
    // The tallest heading sets the number of fixed rows, and a group or pivot line adds one:
    // "Net~Amount" needs 2, and 3 with groups.
    rfixedrow = std::max(rfixedrow, 1 + Tildes(c->ColumnHeading));
    grouped = grouped || c->groupno > 0;
  }
  if (grouped || pivot >= 0) ++rfixedrow;
  int widest = 0;
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    const int col = static_cast<int>(i) + 1;
    ColData = &c;
    AlignmentList.Add(c.alignment);
    // One blank entry per column keeps HiColData in step with Cols, as CopyNewValuesToGrid
    // addresses it by the same index.
    HiColData.Add("");
    if (c.RunningTotal) RunningTotals.Add(std::to_string(col));
    std::string caption = c.ColumnHeading;
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("columncaption", caption);
    caption = Trim(caption);
    const bool wrap = WordWrap && caption.find('~') != std::string::npos;
    int n = 1;
    if (rfixedrow < 2) {
      if (wrap)
        n = WrapCellText(caption, 0, col, c.width, false);
      else
        SetGridCell(col, 0, caption);
    } else if (!wrap) {
      SetGridCell(col, 1, caption);
    } else {
      // Wrapped headings start in row 0, unless groups or a pivot need that row for their own
      // line.
      n = WrapCellText(caption, !grouped && pivot < 0 ? 0 : 1, col, c.width, false);
    }
    // Hidden columns keep their place with the width -1, so column numbers remain valid for
    // reading and writing cells.
    if (c.hidden || NotInView.IndexOf(c.columnname) >= 0) {
      grid.ColWidths[static_cast<size_t>(col)] = -1;
    } else {
      grid.ColWidths[static_cast<size_t>(col)] = c.width;
      if (FirstVisibleColNo == 0) FirstVisibleColNo = c.columnno;
    }
    // Wrapping can take more lines than the tildes suggest, so the fixed area grows before the
    // next heading is written.
    if (grid.FixedRows < n) {
      SetRowCount(grid, n + 1);
      grid.FixedRows = n;
      ActiveRow = n - 1;
    }
    widest = std::max(widest, n);
  }
  pugi::xml_node a60 = XMaster.child("a60");
  if (!a60) a60 = XMaster.append_child("a60");
  a60.text().set(std::to_string(rfixedrow).c_str());
  SetRowCount(grid, rfixedrow + 1);
  grid.FixedRows = rfixedrow;
  for (int r = rfixedrow; r < widest && r < grid.RowCount; ++r) GridMarker(r) += "[b][l]";
  parser->RegisterVar("ActiveCol", 'n', activeCol);
  FilterExprn = -1;
  const std::string filter = Trim(ReportCode(XMaster, "a31"));
  if (!filter.empty()) FilterExprn = parser->Prepare(filter);
  // With 3 fixed rows ActiveRow is 2, the last heading row; it has to move on before
  // CopyNewValuesToGrid writes the first data row there.
  ActiveRow = grid.FixedRows - 1;
}

void TDunmereQuery::CopyNewValuesToGrid() {
  if (!fStringGrid) return;
  TStringGrid& grid = *fStringGrid;
  Trace("Displaying columns");
  if (pivot < 0 || pivotchanged) ++TotPivotRows;
  // While the pivot value is unchanged, further values belong to the row already begun, so writing
  // goes back to its first line.
  if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
  int lines = 1;
  bool hasValue = false;
  std::string lastText;
  for (size_t i = 0; i < Cols.size() && i < NewValues.Count(); ++i) {
    TColData& c = *Cols[i];
    const int col = static_cast<int>(i) + 1;
    ColData = &c;
    DoEvalExprSet("beforedisplaycol", c.columnname);
    if (c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
    const std::string& value = NewValues[i];
    // A repeated text leaves its cell untouched. After a printed sub-total the text is shown
    // again, so that the new block starts complete.
    const bool repeated = c.norepeat && i < OldValues.Count() && value == OldValues[i] && !SubTotalPrinted;
    if (!IsNumeric(c)) {
      if (!repeated) {
        if (!value.empty()) hasValue = true;
        int n = 1;
        if (c.hidden)
          SetGridCell(col, ActiveRow, value);
        else if (WordWrap)
          n = WrapCellText(value, ActiveRow, col, c.width, c.displayexprn >= 0);
        else
          SetGridCell(col, ActiveRow, value);
        // NumberCellText uses this text to decide whether a status is shown; a wkid column counts
        // as no text.
        lastText = c.columnname == "wkid" ? std::string() : value;
        lines = std::max(lines, n);
      }
    } else {
      double v = 0;
      const std::string s = NumberCellText(c, value, lastText, false, &v);
      // A zero does not count as content, so a row of blanks and zeros is taken back below.
      if (v != 0) hasValue = true;
      SetGridCell(col, ActiveRow, s);
    }
    std::string widestText = GridCell(col, ActiveRow);
    if (widestText.empty()) widestText = "W";
    // HiColData keeps the longest text of each column, measured in characters, with "W" for a
    // blank cell. When wrapping, the text is padded with "W" until it fills the column's pixel
    // width.
    if (i < HiColData.Count() && widestText.size() > Trim(HiColData[i]).size()) {
      if (WordWrap)
        while (ReportTextPixels(widestText) < c.width) widestText += "W";
      HiColData[i] = widestText;
    }
  }
  std::string& marker = GridMarker(ActiveRow);
  if (PageSkipColNo != -1) marker += "[" + GridCell(PageSkipColNo, ActiveRow) + "]";
  // Record 12 is marked "[v][RC12RC]", which ties the grid row to its record.
  marker += "[v][RC" + std::to_string(RecordNo) + "RC]";
  FlipRowLetter();
  // This must be taken before ActiveRow moves on, as it names the first line of the row. Zero
  // means that there is nothing to go back to.
  LastActiveRow = pivot < 1 || (!pivotchanged && lines < 2) ? 0 : ActiveRow;
  // ActiveRow ends on the last line used: a row of 3 lines begun at 5 leaves it at 7.
  ActiveRow += lines - 1;
  if (!hasValue) {
    // A row without any value leaves nothing behind: the next row takes its place.
    for (auto& column : grid.Cells)
      if (ActiveRow >= 0 && static_cast<size_t>(ActiveRow) < column.size()) column[static_cast<size_t>(ActiveRow)].clear();
    --ActiveRow;
    SetRowCount(grid, std::max(grid.RowCount - 1, grid.FixedRows + 1));
  }
  if (lineSpaced_) AdvanceLine(1);
}

void TDunmereQuery::WriteGridHeading(int level, const std::string& caption) {
  // An unknown or unset caption column gives -1, which is raised to 1, the first report column.
  const int captionCol = std::max(GetColNo(ReportCode(XTotal, "a12")), 1);
  AdvanceLine(1);
  SetGridCell(captionCol, ActiveRow, caption);
  GridMarker(ActiveRow) += "[b][u][TP][ST]" + GetFontColorMarker("h") + colchar;
  FlipRowLetter();
  // Noted as level and row, such as "1=14", so that DisplayFooter can put the totals into the
  // heading row later.
  if (totalontop) headrows.Add(std::to_string(level) + "=" + std::to_string(ActiveRow));
}

// The settings are read from XTotal, and totcnt is used for the range check and the noted heading
// row. The caller must therefore set XTotal to the matching level first.
void TDunmereQuery::DisplayHeader(int totcnt) {
  if (!fStringGrid || totcnt < 0 || static_cast<size_t>(totcnt) >= XTotals.size()) return;
  EvalAdvExpr("h");
  // These markers go on the row that is current before WriteGridHeading steps to a new one.
  if (ReportCodeIsTrue(XTotal, "a12")) GridMarker(ActiveRow) += "[lS]";
  if (ReportCodeIsTrue(XTotal, "a7")) GridMarker(ActiveRow) += "[skip]";
  bool blank = false;
  const std::string caption = SubTotalCaption("a4", "headercaption", blank);
  if (!blank && !caption.empty()) WriteGridHeading(totcnt, caption);
  DispAdvHeader();
}

// Sets XTotal and totalontop for each active level in turn and leaves them at the last one
// handled. A level whose caption setting is blank still gets its advanced header; one whose
// caption comes out empty is passed over altogether.
void TDunmereQuery::PrintFirstHeadings(bool html) {
  if (XTotals.empty()) return;
  RegisterRowColumns();
  for (size_t k = 0; k < XTotals.size(); ++k) {
    XTotal = XTotals[k].TNode;
    if (std::string_view(XTotal.attribute("active").value()) == "F") continue;
    totalontop = std::string_view(XTotal.attribute("totalontop").value()) == "True";
    bool blank = false;
    const std::string caption = SubTotalCaption("a4", "headercaption", blank);
    if (!blank) {
      if (caption.empty()) continue;
      if (html)
        WriteHtmlFirstHeading(static_cast<int>(k), caption);
      else
        WriteGridHeading(static_cast<int>(k), caption);
    }
    EvalAdvExpr("h");
    if (html)
      DispAdvHeaderHtml();
    else
      DispAdvHeader();
  }
}

void TDunmereQuery::PrintFirstHeading() {
  if (fStringGrid) PrintFirstHeadings(false);
}

// The expressions run before displaytotal is read, since they can set it to F to drop the footer.
// Level 0 runs the set "beforeprintst 1". A caption that is empty or "0" also means no footer.
bool TDunmereQuery::BeginFooter(int totcnt, std::string& caption) {
  if (totcnt < 0 || static_cast<size_t>(totcnt) >= XTotals.size()) return false;
  DoEvalExprSet("beforeprintst " + std::to_string(totcnt + 1), "");
  EvalAdvExpr("f");
  if (UpperCase(ParserVar("displaytotal")) == "F") return false;
  TotalPrinted = false;
  bool blank = false;
  caption = SubTotalCaption("a5", "footercaption", blank);
  return !caption.empty() && caption != "0";
}

void TDunmereQuery::DisplayFooter(int totcnt) {
  std::string caption;
  if (!fStringGrid || !BeginFooter(totcnt, caption)) return;
  const int captionCol = std::max(GetColNo(ReportCode(XTotal, "a12")), 1);
  const TStringList& totals = TotalsList[static_cast<size_t>(totcnt)];
  for (size_t i = 0; i < Cols.size() && i < totals.Count(); ++i) {
    TColData& c = *Cols[i];
    if (!c.displaytotal || !IsNumeric(c)) continue;
    ColData = &c;
    // The new row is taken at the first total, so a level without total columns uses none.
    if (!TotalPrinted && !totalontop) AdvanceLine(1);
    TotalPrinted = true;
    const std::string text = FooterTotalText(c, totals[i], false);
    const int col = static_cast<int>(i) + 1;
    if (totalontop) {
      // Searched from the end because a level can have several heading rows: with "0=5", "1=6" and
      // "0=9", level 0 writes to row 9.
      for (size_t h = headrows.Count(); h-- > 0;)
        if (headrows.Names(h) == std::to_string(totcnt)) {
          SetGridCell(col, TextToInt(headrows.ValueFromIndex(h)), text);
          break;
        }
    } else {
      SetGridCell(captionCol, ActiveRow, caption);
      SetGridCell(col, ActiveRow, text);
    }
  }
  if (totalontop) {
    DispAdvFooter();
    FlipRowLetter();
  } else if (TotalPrinted) {
    // Written once more after the totals, so the caption stands even if a total went into the same
    // column.
    SetGridCell(captionCol, ActiveRow, caption);
    GridMarker(ActiveRow) += "[b][T][ST]" + GetFontColorMarker("f") + colchar;
    DispAdvFooter();
    FlipRowLetter();
  }
}

void TDunmereQuery::DisplayGrandTotal() {
  if (!fStringGrid) return;
  const std::string setting = LowerCase(ReportCode(XMaster, "a11"));
  if (setting.empty() || setting == "false") return;
  DoEvalExprSet("beforeprintgt", "");
  if (UpperCase(ParserVar("displaytotal")) == "F") return;
  // The markers of this row are replaced here, not added to.
  GridMarker(ActiveRow) = "[b][GT]" + colchar;
  FlipRowLetter();
  for (size_t i = 0; i < Cols.size() && i < Grandtotals.Count(); ++i) {
    TColData& c = *Cols[i];
    if (!c.displaytotal || !IsNumeric(c)) continue;
    const std::string text = GrandTotalText(c, i, false);
    SetGridCell(static_cast<int>(i) + 1, ActiveRow, text);
  }
  // This comes after the totals because it checks whether the first visible column is still free;
  // if not, the label goes to column 1.
  SetGridCell(GridCell(FirstVisibleColNo, ActiveRow).empty() ? FirstVisibleColNo : 1, ActiveRow,
              "Grand Total");
}

// Expects the new column to be the last in Cols already. The marker column must remain last, so
// its cells are copied to the added column and its old place is cleared for the new one.
void TDunmereQuery::AddCol() {
  if (!fStringGrid || Cols.empty()) return;
  TStringGrid& grid = *fStringGrid;
  int m = 0;
  for (const auto& c : Cols) m = std::max(m, Tildes(c->ColumnHeading));
  SetColCount(grid, grid.ColCount + 1);
  auto& moved = grid.Cells[static_cast<size_t>(grid.ColCount - 2)];
  grid.Cells.back() = moved;
  for (auto& cell : moved) cell.clear();
  grid.ColWidths.back() = -1;
  // The heading's row allows for the tallest heading: 3 fixed rows and one tilde give row 1, as do
  // 2 fixed rows and none.
  SetGridCell(grid.ColCount - 2, grid.FixedRows - m - 1, Cols.back()->ColumnHeading);
  grid.ColWidths[static_cast<size_t>(grid.ColCount - 2)] = Cols.back()->width;
}

void TDunmereQuery::DispAdvLine(pugi::xml_node n) {
  if (!fStringGrid) return;
  for (pugi::xml_node line : n.children()) {
    if (line.type() != pugi::node_element) continue;
    // Each line element takes a grid row of its own, even if none of its cells names a known
    // column.
    AdvanceLine(1);
    for (pugi::xml_node cell : line.children()) {
      if (cell.type() != pugi::node_element) continue;
      int col = 0;
      std::string value;
      if (!AdvLineCell(cell, false, col, value)) continue;
      SetGridCell(col, ActiveRow, value);
    }
  }
}

}  // namespace qv
