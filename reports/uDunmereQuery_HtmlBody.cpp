// The HTML output family's body rows: data rows, sub-total headings and
// footers, the grand total and a sub-total's advanced lines.
#include <algorithm>
#include <cctype>

#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {
// A missing element, or a null node, gives an empty string.
std::string Code(pugi::xml_node node, const char* code) { return node.child(code).text().get(); }
}  // namespace

// SetHtmlCellStyle looks at ColData alone, so the pointer has to move first; it stays on this
// column afterwards.
void TDunmereQuery::StyleFor(TColData& c) {
  ColData = &c;
  SetHtmlCellStyle();
}

// Writes the pending data row to the document. Headings and footers call this before adding their
// own lines, otherwise they would land above the row they follow. With nothing pending it does
// nothing, so repeated calls are harmless.
void TDunmereQuery::MoveHtmlDataRow() {
  if (rowdataHtml.Empty()) return;
  HTML.Add(HtmlBlock(rowdataHtml));
  rowdataHtml.Clear();
  DispHeadHtml = false;
}

// Builds the current record's row in rowdataHtml and leaves it pending, because in a pivot report
// the next record may still belong to it. MoveHtmlDataRow writes it once a new row, heading or
// footer begins.
void TDunmereQuery::CopyNewValuesToHtml() {
  try {
    if (pivot < 0 || pivotchanged) ++TotPivotRows;
    // The record continues the previous pivot row, so it takes that row's number back and the test
    // below does not write the row out yet.
    if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
    FlipRowLetter();
    if (LastActiveRow != ActiveRow) MoveHtmlDataRow();
    // A second record of the same pivot row rebuilds it from its sums.
    rowdataHtml.Clear();
    rowdataHtml.Add(HtmlRowOpen());
    htmlSStyle1.clear();
    htmlSStyle2.clear();
    // Passed to NumberCellText for numeric columns that follow the wkid column. The next other
    // text column that shows its value empties it again.
    std::string workflowId;
    for (size_t i = 0; i < Cols.size() && i < NewValues.Count(); ++i) {
      TColData& c = *Cols[i];
      if (c.hidden) continue;
      DoEvalExprSet("beforedisplaycol", c.columnname);
      ColData = &c;
      if (c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
      std::string value;
      if (!IsNumeric(c)) {
        // With norepeat, a value equal to the previous record's is left blank: two records of
        // "North" show it once. After a sub-total it is shown again, so that the new block starts
        // with its name.
        const bool repeated =
            c.norepeat && i < OldValues.Count() && NewValues[i] == OldValues[i] && !SubTotalPrinted;
        if (!repeated) {
          value = NewValues[i];
          workflowId = c.columnname == "wkid" ? value : std::string();
          WordWrap = false;
        }
        SetHtmlCellStyle();
        const std::string widest = value.empty() ? "W" : value;
        // Keeps the longest text per column, with "W" standing in for a blank. The index check
        // covers columns that AddColHtml added, which have no entry in this list.
        if (i < HiColData.Count() && widest.size() > Trim(HiColData[i]).size()) HiColData[i] = widest;
      } else {
        double v = 0;
        value = NumberCellText(c, NewValues[i], workflowId, true, &v);
        SetHtmlCellStyle();
      }
      // The blank's entity is put in outside HtmlText, which would escape its ampersand and show
      // it as text.
      value = value.empty() ? "&nbsp;" : HtmlText(value, IsHtmlColumn(c));
      const std::string head = " <td " + GetHtmlNumberId(value) + " width=\"" + std::to_string(c.width) +
                               "\" height=\"" + rowheight + "\"   ";
      // Numeric cells are aligned right whatever the column's data type gave the shared style;
      // other cells use htmlfontstyle as it is.
      if (IsNumeric(c))
        rowdataHtml.Add(head + "style = \"font-family :" + htmlfontface + ";color:" + htmlfontcolor +
                        ";font-size:" + htmlfontsize + "pt;" + "text-align:right\">" + htmlSStyle1 + value +
                        htmlSStyle2 + "</td>");
      else
        rowdataHtml.Add(head + htmlfontstyle + ">" + htmlSStyle1 + value + htmlSStyle2 + "</td>");
    }
    rowdataHtml.Add("</tr>");
    // Set once the row is complete; the next record compares its own row number with this one.
    LastActiveRow = ActiveRow;
  } catch (const std::exception& e) {
    Trace(std::string("Error ") + e.what());
  }
}

// Writes a cell for each visible column so that the heading row lines up with the data. If a12
// names the third of four visible columns, two empty cells come first, then the caption, then one
// more empty cell. Without a usable a12 the caption goes to column 1.
void TDunmereQuery::WriteHtmlHeadingCells(const std::string& caption) {
  const int captionCol = std::max(GetColNo(Code(XTotal, "a12")), 1);
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    if (c.hidden) continue;
    if (static_cast<int>(i) + 1 != captionCol) {
      AddHtmlLine("<td></td>");
      continue;
    }
    StyleFor(c);
    htmlSStyle1 = " <b><u> ";
    htmlSStyle2 = " </b></u> ";
    htmlfontstyle = "style = \"font-family :" + htmlfontface + ";color:" + "Maroon" + ";font-size:" +
                    htmlfontsize + "pt\" ";
    AddHtmlLine(" <td width=\"" + std::to_string(c.width) + "\" height=\"" + rowheight + "\"   " +
                htmlfontstyle + ">" + " <b><u> " + HtmlText(caption) + " </b></u> " + "</td>");
  }
}

// Writes the heading row of one sub-total level and then its advanced lines. A blank or empty
// caption drops the row but not the advanced lines.
void TDunmereQuery::DisplayHeaderHtml(int totcnt) {
  if (totcnt < 0 || static_cast<size_t>(totcnt) >= XTotals.size()) return;
  EvalAdvExpr("h");
  bool blank = false;
  const std::string caption = SubTotalCaption("a4", "headercaption", blank);
  if (!blank) {
    if (!caption.empty()) {
      AdvanceLine(1);
      FlipRowLetter();
      MoveHtmlDataRow();
      AddHtmlLine(HtmlRowOpen());
      WriteHtmlHeadingCells(caption);
      // Has to follow MoveHtmlDataRow, which resets the flag.
      DispHeadHtml = true;
      AddHtmlLine("</tr>");
      // Stored as level=row, for example 1=12. DisplayFooterHtml looks the level up when totals go
      // on top, so AdvanceLine must have run before ActiveRow is read.
      if (totalontop) headrows.Add(std::to_string(totcnt) + "=" + std::to_string(ActiveRow));
    }
  }
  DispAdvHeaderHtml();
}

void TDunmereQuery::PrintFirstHeadingHtml() { PrintFirstHeadings(true); }

// Takes a caption that is already worked out and, unlike DisplayHeaderHtml, moves on a line after
// writing the row and adds no advanced lines.
void TDunmereQuery::WriteHtmlFirstHeading(int level, const std::string& caption) {
  FlipRowLetter();
  MoveHtmlDataRow();
  AddHtmlLine(HtmlRowOpen());
  WriteHtmlHeadingCells(caption);
  AddHtmlLine("</tr>");
  DispHeadHtml = true;
  AdvanceLine(1);
  if (totalontop) headrows.Add(std::to_string(level) + "=" + std::to_string(ActiveRow));
}

// Writes one level's totals. For each column with a total it first fills the cells since the
// previous total, so values stay under their columns. With the caption in column 1 and a total in
// column 3 the row reads caption, empty cell, total; columns after the last total get no cell.
void TDunmereQuery::DisplayFooterHtml(int totcnt) {
  std::string caption;
  if (!BeginFooter(totcnt, caption)) return;
  const std::string shownCaption = HtmlText(caption);
  FlipRowLetter();
  MoveHtmlDataRow();
  AddHtmlLine(HtmlRowOpen());
  const int captionCol = std::max(GetColNo(Code(XTotal, "a12")), 1);
  const TStringList& totals = TotalsList[static_cast<size_t>(totcnt)];
  size_t start = 0;
  for (size_t i = 0; i < Cols.size() && i < totals.Count(); ++i) {
    TColData& c = *Cols[i];
    if (c.hidden || !c.displaytotal || !IsNumeric(c)) continue;
    // Moves on a line for the first total alone, since TotalPrinted is set right after.
    if (!TotalPrinted && !totalontop) AdvanceLine(1);
    TotalPrinted = true;
    std::string value = FooterTotalText(c, totals[i], true);
    value = HtmlText(value, IsHtmlColumn(c));
    const std::string id = GetHtmlNumberId(value);
    if (totalontop) {
      // Searches from the end, so the latest heading of this level is found first, and one match
      // is enough.
      for (size_t h = headrows.Count(); h-- > 0;)
        if (headrows.Names(h) == std::to_string(totcnt)) {
          StyleFor(c);
          AddHtmlLine(" <td " + id + " height=\"" + rowheight + "\"   " + htmlfontstyle + ">" + "<b>" +
                      value + "</b>" + "</td>");
          break;
        }
      continue;
    }
    for (size_t j = start; j <= i; ++j) {
      TColData& cj = *Cols[j];
      if (cj.hidden) continue;
      // The caption takes precedence: in a column that has a total of its own, the caption is
      // shown in its place.
      const bool isCaption = static_cast<int>(j) + 1 == captionCol;
      if (isCaption && !cj.displaytotal) {
        StyleFor(cj);
        AddHtmlLine(" <td  height=\"" + rowheight + "\"   " + htmlfontstyle + ">" + "<b>" + shownCaption +
                    "</b>" + " </td>");
      } else if (isCaption) {
        StyleFor(cj);
        AddHtmlLine(" <td " + id + " height=\"" + rowheight + "\"   " + "style = \"font-family :" +
                    htmlfontface + ";color:" + "Maroon" + ";font-size:" + htmlfontsize +
                    "pt;text-align:left\" " + ">" + "<b>" + shownCaption + "</b>" + "</td>");
      } else if (j == i) {
        StyleFor(c);
        AddHtmlLine(" <td " + id + " height=\"" + rowheight + "\"   " + "style = \"font-family :" +
                    htmlfontface + ";color:" + "Maroon" + ";font-size:" + htmlfontsize +
                    "pt;text-align:right\" " + ">" + "<b>" + value + "</b>" + "</td>");
      } else {
        AddHtmlLine("<td></td>");
      }
    }
    // The next total fills just the gap after this one.
    start = i + 1;
  }
  AddHtmlLine("</tr>");
  if (totalontop || TotalPrinted) DispAdvFooter();
}

// Adds its row straight to the document without calling MoveHtmlDataRow, so the last data row must
// have been written before.
void TDunmereQuery::DisplayGrandTotalHtml() {
  const std::string setting = LowerCase(Code(XMaster, "a11"));
  if (setting.empty() || setting == "false") return;
  DoEvalExprSet("beforeprintgt", "");
  // The expression set that ran just before can suppress the row by setting displaytotal to F, so
  // the order matters.
  if (UpperCase(ParserVar("displaytotal")) == "F") return;
  FlipRowLetter();
  AddHtmlLine(HtmlRowOpen());
  // The label goes into the first visible non-numeric cell, or into a numeric one if the total
  // being placed is empty. For name, city and amount the row reads label, empty cell, total.
  bool labelled = false;
  size_t start = 0;
  for (size_t i = 0; i < Cols.size() && i < Grandtotals.Count(); ++i) {
    TColData& c = *Cols[i];
    if (!c.displaytotal || !IsNumeric(c)) continue;
    std::string value = GrandTotalText(c, i, true);
    value = HtmlText(value, IsHtmlColumn(c));
    for (size_t j = start; j <= i; ++j) {
      TColData& cj = *Cols[j];
      if (cj.hidden) continue;
      if (!labelled && (value.empty() || !IsNumeric(cj))) {
        StyleFor(cj);
        htmlfontstyle = "style = \"font-family :" + htmlfontface + ";color:" + "Green" + ";font-size:" +
                        htmlfontsize + "pt\" ";
        AddHtmlLine(" <td  height=\"" + rowheight + "\"   " + htmlfontstyle + ">" + "<b>" + "Grand Total" +
                    "</b>" + "</td>");
        labelled = true;
      } else if (j == i) {
        // A factor column keeps the style text the previous cell left.
        if (!c.SetFactor) {
          StyleFor(c);
          htmlfontstyle = "style = \"font-family :" + htmlfontface + ";color:" + "Green" + ";font-size:" +
                          htmlfontsize + "pt;text-align:right;\" ";
        }
        AddHtmlLine(" <td " + GetHtmlNumberId(value) + " height=\"" + rowheight + "\"   " + htmlfontstyle +
                    ">" + "<b>" + value + "</b>" + "</td>");
      } else {
        AddHtmlLine("<td></td>");
      }
    }
    start = i + 1;
  }
  AddHtmlLine("</tr>");
}

// Each child element is a row and each element inside it a cell; text and comments between them
// are skipped.
void TDunmereQuery::DispAdvLineHtml(pugi::xml_node n) {
  for (pugi::xml_node line : n.children()) {
    if (line.type() != pugi::node_element) continue;
    AdvanceLine(1);
    FlipRowLetter();
    AddHtmlLine(HtmlRowOpen());
    for (pugi::xml_node cell : line.children()) {
      if (cell.type() != pugi::node_element) continue;
      int col = 0;
      std::string value;
      if (!AdvLineCell(cell, true, col, value)) continue;
      // AdvLineCell counts columns from 1, so a 0 here would wrap to a huge index.
      const TColData& c = *Cols[static_cast<size_t>(col - 1)];
      value = HtmlText(value, IsHtmlColumn(c));
      AddHtmlLine(" <td " + GetHtmlNumberId(value) + " height=\"" + rowheight + "\"  >" + value + "</td>");
    }
    AddHtmlLine("</tr>");
  }
}

// Does nothing when the sub-total has no adv/header element. Otherwise it writes the lines and
// closes with a row holding one empty cell, for which the line number is not advanced.
void TDunmereQuery::DispAdvHeaderHtml() {
  pugi::xml_node lines = XTotal.child("adv").child("header");
  if (!lines) return;
  DispAdvLineHtml(lines);
  Trace("DispAdvHeader");
  FlipRowLetter();
  AddHtmlLine(HtmlRowOpen());
  AddHtmlLine(" <td  height=\"" + rowheight + "\" >" + "<font color = \"" + "Green" + "\">" + "<b>" + "</b>" +
              " </font> </td>");
  AddHtmlLine("</tr>");
}

}  // namespace qv
