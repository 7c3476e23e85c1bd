// The HTML output family's document: head with its number-format rules,
// report headings, the column header row, the column-group heading of pivot
// reports, the closing lines with the report footer table, and the cell
// style and number-format ids that the body rows use.
#include <algorithm>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uParse.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uReportTextMetric.h"

namespace qv {

namespace {
// Shared by the column header row and the group heading row, so that the two look alike.
constexpr const char* kHeadBack = "#55519A";
constexpr const char* kHeadText = "#FFFFFF";

// A tilde forces a line break in a heading, so one tilde means two lines; CreateColumnsHtml adds
// the one.
int Tildes(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '~')); }

// The style of header and column-group cells.
std::string HeaderCellStyle(const std::string& align) {
  // Header text is sized in px, while SetHtmlCellStyle sizes body text in pt.
  return std::string("style = \"font-family :Tahoma;color:") + kHeadText + ";font-size:" + "11" +
         "px;" + "text-align:" + align + "\" ";
}

// One mso-number-format rule: every character but the digit 0 escaped, the
// section separator bare in the bracket rules of two decimals or more.
std::string NumberRule(int decimals, bool commas, bool brackets, const TGeneralFunctions& g) {
  // With a comma and a dot as separators, two decimals and commas give #,##0.00, which is written
  // \#\,\#\#0\.00. Brackets add a second section after the semicolon, the one a spreadsheet uses
  // for negative amounts.
  std::string base = commas ? "#,##0" : "0";
  if (decimals > 0) base += "." + std::string(static_cast<size_t>(decimals), '0');
  const std::string format = brackets ? base + ";(" + base + ")" : base;
  std::string written;
  for (char ch : format) {
    if (ch == '0')
      written += ch;
    else if (ch == ';' && decimals >= 2)
      written += ch;
    else if (ch == '.')
      written += "\\" + g.LocDecimalSeparator;
    else if (ch == ',')
      written += "\\" + g.LocThousandSeparator;
    else
      written += std::string("\\") + ch;
  }
  // Must be spelled the way GetHtmlNumberId spells its ids, c before b before the decimals, or
  // cells would name a rule that does not exist: commas, brackets and two decimals give xcb2dec.
  const std::string name = std::string("x") + (commas ? "c" : "") + (brackets ? "b" : "") +
                           std::to_string(decimals) + "dec";
  // Affects just the blank between rules, not the styles, but the document is compared byte for
  // byte in the tests.
  const bool tight = name == "x1dec" || name == "x3dec" || name == "xc0dec" || name == "xc1dec" ||
                     name == "xb0dec";
  return " #" + name + " {mso-number-format:\"" + written + "\";}" + (tight ? "" : " ");
}
}  // namespace

// Works character by character and does not notice earlier escaping: the ampersand of an entity
// would be escaped again. Callers therefore pass a value through once and add their own markup
// afterwards.
std::string TDunmereQuery::HtmlText(const std::string& s, bool asMarkup) {
  if (asMarkup) return s;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Body cells hand this result to HtmlText as asMarkup, so the values of such a column keep their
// tags.
bool TDunmereQuery::IsHtmlColumn(const TColData& c) { return LowerCase(c.ctype) == "html"; }

void TDunmereQuery::AddHtmlLine(const std::string& s) { HTML.Add(s); }

// Reads colchar, so callers run FlipRowLetter before opening a row.
std::string TDunmereQuery::HtmlRowOpen() const {
  return std::string("<tr bgcolor = \"") + (colchar == "e" ? "#D9E3FC" : "#F1F1FF") + "\">";
}

// Hidden columns count too, and a column without a width counts as 150: widths of 100, 0 and 80
// give 330.
int TDunmereQuery::HtmlTableWidth() const {
  int width = 0;
  for (const auto& c : Cols) width += c->width > 0 ? c->width : 150;
  return width;
}

// Rebuilds the shared style strings from the column ColData points to. Callers must set ColData
// first and use the strings before the next call, which overwrites them.
void TDunmereQuery::SetHtmlCellStyle() {
  htmlfontcolor.clear();
  htmlfontface.clear();
  htmlfontsize.clear();
  htmlSStyle1.clear();
  htmlSStyle2.clear();
  htmlfontstyle.clear();
  // Without a column the strings stay empty, and HtmlDATAAlignMent keeps its earlier value.
  if (!ColData) return;
  TColData& c = *ColData;
  // The default is stored in the column itself, so later calls find a colour already set.
  if (GetFontDetails(ColData).empty() && c.fontcolor.empty()) c.fontcolor = "ClBlack";
  htmlfontcolor = c.fontcolor;
  // "clRed" and "ClBlack" are written "Red" and "Black".
  if (std::string("cl").find(LowerCase(htmlfontcolor)) == std::string::npos)
    htmlfontcolor = htmlfontcolor.substr(std::min<size_t>(2, htmlfontcolor.size()));
  htmlfontface = "Tahoma";
  if (c.fontsize != 0) htmlfontsize = std::to_string(c.fontsize);
  if (c.fontbold) {
    htmlSStyle1 = "<b>";
    htmlSStyle2 = "</b>";
  }
  // Opening tags are appended and closing tags put in front, so they nest: bold with italic opens
  // b then i, and closes i then b.
  if (c.fontstrike) {
    htmlSStyle1 += "<s>";
    htmlSStyle2 = "</s>" + htmlSStyle2;
  }
  if (c.fontunderline) {
    htmlSStyle1 += "<u>";
    htmlSStyle2 = "</u>" + htmlSStyle2;
  }
  if (c.fontitalic) {
    htmlSStyle1 += "<i>";
    htmlSStyle2 = "</i>" + htmlSStyle2;
  }
  // Follows the data type, not the column's alignment field. AddColHtml later reads whatever value
  // was left here.
  HtmlDATAAlignMent = c.datatype == "n" ? "right" : "left";
  htmlfontstyle = "style = \"font-family :" + htmlfontface + ";color:" + htmlfontcolor +
                  ";font-size:" + htmlfontsize + "pt;" + "text-align:" + HtmlDATAAlignMent + "\" ";
}

// Derives the id from the finished text, not from the number, so it must see the separators and
// brackets as displayed. "(1,234.50)" has three characters after the dot; less the closing bracket
// that makes two decimals, hence xcb2dec.
std::string TDunmereQuery::GetHtmlNumberId(const std::string& value) const {
  if (Trim(value).empty()) return {};
  const TGeneralFunctions& g = gf();
  const std::string b = g.RemoveSeparator(value).rfind('(', 0) == 0 ? "b" : "";
  // An empty separator has to be ruled out first, because find reports an empty string as found at
  // position 0.
  const std::string c =
      !g.LocThousandSeparator.empty() && value.find(g.LocThousandSeparator) != std::string::npos ? "c" : "";
  const size_t sep = g.LocDecimalSeparator.empty() ? std::string::npos : value.find(g.LocDecimalSeparator);
  if (sep == std::string::npos) return " id=x" + c + b + "0dec ";
  int n = static_cast<int>(value.size()) - static_cast<int>(sep + 1);
  // The closing bracket was counted as a decimal.
  if (n > 0 && !b.empty()) --n;
  return " id=x" + c + b + std::to_string(n) + "dec ";
}

// Adds the first entry of ReportHeaderHtml and leaves the head element open; WriteHtmlHead closes
// it and so has to run second.
void TDunmereQuery::WriteHtmlStyles() {
  const TGeneralFunctions& g = gf();
  std::string rules;
  // The plain set starts at one decimal, the other three at none.
  for (int d = 1; d <= 5; ++d) rules += NumberRule(d, false, false, g);
  for (int d = 0; d <= 5; ++d) rules += NumberRule(d, true, false, g);
  for (int d = 0; d <= 5; ++d) rules += NumberRule(d, false, true, g);
  for (int d = 0; d <= 5; ++d) rules += NumberRule(d, true, true, g);
  ReportHeaderHtml.Add("<html><head> <title>" + HtmlText(QueryCaption) +
                       "</title>  <style type=\"text/css\"> " + rules +
                       " table.myborder { border:1px solid blue;}</style>");
}

void TDunmereQuery::WriteHtmlHead() {
  ReportHeaderHtml.Add("</head>");
  // The function named here is written by CloseHtmlDocument under the same pivot condition; change
  // both together.
  const std::string body = pivot >= 0 ? "<body onload=\"InsertTableCellsForPivot()\">" : "<body>";
  ReportHeaderHtml.Add(body);
  ReportHeaderHtml.Add("<center><h3><font color=\"Blue\"><u>" + HtmlText(QueryCaption) +
                       "</u></font></h3></center>");
  std::string align = LowerCase(Trim(ReportCode(XMaster, "b36")));
  if (align.empty()) align = "center";
  // The alignment serves as an element name around the heading. That is why open begins with the
  // end of a tag and close ends with the start of one.
  struct Heading {
    const char *code, *open, *close;
  } headings[] = {
      {"b9", "><h4><font color=\"Orange\">", "</font><font color=\"white\" >.</font></h4></"},
      {"b10", "><h5><font color=\"Blue\">", "</font><font color=\"white\" >.</font></h5></"},
      {"b11", "><h6><font color=\"Orange\">", "</font><font color=\"white\" >.</font></h6></"},
  };
  for (const Heading& h : headings) {
    std::string text = ReportCode(XMaster, h.code);
    if (text.empty()) continue;
    // Placeholders are filled in before HtmlText runs, so the values put in are escaped as well.
    if (text.find('{') != std::string::npos && text.find('}') != std::string::npos)
      text = RePlaceCaption("headercaption", text);
    ReportHeaderHtml.Add("<" + align + h.open + HtmlText(text) + h.close + align + ">");
  }
  ReportHeaderHtml.Add(body);
}

// Starts a fresh document: clears the row state and lists, writes the head, then the header row.
// For a pivot report the row stays open so that AddColHtml can append columns found later.
// IsColumnCreation is set meanwhile because WrapHtmlHeaderCell writes its cell only then.
void TDunmereQuery::CreateColumnsHtml() {
  Trace("Creating Columns");
  IsColumnCreation = true;
  TotPivotRows = ActiveRow = LastActiveRow = FirstVisibleColNo = 0;
  for (TStringList* list : {&OldValues, &AlignmentList, &HiColData, &RunningTotals, &HTML,
                            &ReportHeaderHtml, &ReportColHtml, &rowdataHtml})
    list->Clear();
  // Becomes the number of header lines: "Net~Amount" needs two, and a group heading row makes it
  // three.
  rfixedrow = 1;
  WriteHtmlStyles();
  WriteHtmlHead();
  if (pivot == -1)
    ReportColHtml.Add(" <table id=\"viewtable\" border=\"1\" width =" + std::to_string(HtmlTableWidth()) +
                      " align=center class=myborder>");
  ReportColHtml.Add(std::string("<tr align=center bgcolor = \"") + kHeadBack + "\" >");
  bool grouped = false;
  for (const auto& c : Cols) {
    rfixedrow = std::max(rfixedrow, 1 + Tildes(c->ColumnHeading));
    grouped = grouped || c->groupno > 0;
  }
  if (grouped || pivot >= 0) ++rfixedrow;
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    ColData = &c;
    AlignmentList.Add(c.alignment);
    // Filled before the hidden check, so that an index into these lists is also the column's index
    // in Cols, as CopyNewValuesToHtml expects.
    HiColData.Add("");
    // Holds column numbers counted from 1.
    if (c.RunningTotal) RunningTotals.Add(std::to_string(i + 1));
    std::string caption = c.ColumnHeading;
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("columncaption", caption);
    if (c.hidden) continue;
    htmlfontsize = "11";
    htmlfontstyle = HeaderCellStyle("center");
    htmlSStyle1 = "<b>";
    htmlSStyle2 = "</b>";
    if (WordWrap && caption.find('~') != std::string::npos) {
      WrapHtmlHeaderCell(caption, c.width, false);
      ReportColHtml.Add(HtmlBlock(rowdataHtml));  // CR LF, as the saved file
      // The same list collects the data rows, so a header cell left in it would turn up among
      // them.
      rowdataHtml.Clear();
    } else {
      ReportColHtml.Add(" <td width=\"" + std::to_string(c.width) + "\" height=\"" + rowheight + "\" " +
                        htmlfontstyle + " >" + "<b>" + HtmlText(rfixedrow == 1 ? Trim(caption) : caption) +
                        "</b>" + "</td>");
    }
  }
  // Stays -1 when the report has no filter; otherwise the expression is prepared once here.
  FilterExprn = -1;
  const std::string filter = Trim(ReportCode(XMaster, "a31"));
  if (!filter.empty()) FilterExprn = parser->Prepare(filter);
  if (pivot < 0) ReportColHtml.Add("</tr>");
  IsColumnCreation = false;
}

// Cuts the caption into lines narrower than width and returns how many there are. Outside column
// creation the count is the sole result and no cell is written. An exception is traced, and the
// lines counted so far are returned.
int TDunmereQuery::WrapHtmlHeaderCell(std::string caption, int width, bool applyDisplayExpr) {
  int lines = 0;
  try {
    SetHtmlCellStyle();
    if (applyDisplayExpr && ColData) caption = EvaluateDisplayExpression(ColData->displayexprn);
    if (width <= 0) width = 150;
    std::string text;
    std::string rest = caption;
    while (!Trim(rest).empty()) {
      // Starts from the whole remaining text and drops a character at a time until the piece fits.
      int n = static_cast<int>(rest.size());
      while (n > 0 && ReportTextPixels(std::string_view(rest).substr(0, static_cast<size_t>(n))) >= width) --n;
      // Not even one character fits; taking ten keeps the loop moving.
      if (n == 0) n = 10;
      n = static_cast<int>(FindBreakPos(rest, n).size());
      std::string head = rest.substr(0, static_cast<size_t>(n));
      // The ten characters may exceed what is left, and substr throws when its start lies past the
      // end.
      std::string tail = rest.substr(std::min(rest.size(), static_cast<size_t>(n)));
      // Text behind a break mark goes back to the front of the tail and the mark is dropped:
      // "Net~Amount" leaves "Net" for this line and "Amount" for the next.
      for (char brk : {'~', '\r'}) {
        const size_t at = head.find(brk);
        if (at == std::string::npos) continue;
        tail = head.substr(at + 1) + tail;
        head.erase(at);
      }
      n = static_cast<int>(FindBreakPos(head, n).size());
      text += HtmlText(head.substr(0, static_cast<size_t>(n))) + "<br>";
      ++lines;
      rest = head.substr(std::min(head.size(), static_cast<size_t>(n)), 1000) + tail;
    }
    if (IsColumnCreation) {
      // SetHtmlCellStyle above replaced the header style with the column's data style, so it is
      // set again.
      htmlfontsize = "11";
      htmlfontstyle = std::string("style = \"font-family :Tahoma;color:") + kHeadText + ";font-size:" +
                      "11" + "px;" + "text-align:center\" ";
      htmlSStyle1 = "<b>";
      htmlSStyle2 = "</b>";
      rowdataHtml.Add(" <td width=\"" + std::to_string(ColData ? ColData->width : width) + "\" height=\"" +
                      rowheight + "\"  " + htmlfontstyle + " >" + "<b>" + text + "</b>" + "</td>");
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error ") + e.what());
  }
  return lines;
}

// The new column must already be the last one in Cols. Its cell goes into the header row that
// CreateColumnsHtml left open.
void TDunmereQuery::AddColHtml() {
  if (Cols.empty()) return;
  ColData = Cols.back().get();
  htmlfontsize = "11";
  htmlfontstyle = HeaderCellStyle(HtmlDATAAlignMent);
  htmlSStyle1 = "<b>";
  htmlSStyle2 = "</b>";
  ReportColHtml.Add(" <td width=\"" + std::to_string(ColData->width) + "\" height=\"" + rowheight + "\" " +
                    htmlfontstyle + " >" + "<b>" + HtmlText(Trim(ColData->ColumnHeading)) + "</b>" + "</td>");
}

// Writes one spanning cell per run of columns with the same groupno, after one empty cell for the
// ungrouped columns in front. Visible columns with groups 0, 0, 1, 1, 1 give an empty cell of span
// 2 and a heading of span 3.
void TDunmereQuery::WriteHtmlGroupHeading() {
  ReportGrpHeadHtml.Add(" <table id=\"viewtable\" border=\"1\" width = auto align=center class=myborder>");
  ReportGrpHeadHtml.Add(std::string("<tr align=center bgcolor = \"") + kHeadBack + "\" >");
  htmlfontsize = "11";
  htmlfontstyle = HeaderCellStyle("center");
  htmlSStyle1 = "<b>";
  htmlSStyle2 = "</b>";
  auto cell = [&](int span, const std::string& text) {
    ReportGrpHeadHtml.Add(" <td colspan=\"" + std::to_string(span) + "\" height=\"" + rowheight + "\" " +
                          htmlfontstyle + " >" + "<b>" + text + "</b>" + "</td>");
  };
  // Subtracting 1 from an unsigned size of 0 would wrap to a huge number.
  const size_t last = Cols.empty() ? 0 : Cols.size() - 1;
  int count = 0;
  bool first = true;
  for (size_t j = 0; j < last;) {
    const int group = Cols[j]->groupno;
    if (group <= 0) {
      if (!Cols[j]->hidden) ++count;
      ++j;
      continue;
    }
    if (first) {
      cell(count, "");
      first = false;
    }
    const std::string heading = Cols[j]->groupheading;
    count = 0;
    // Hidden columns belong to the run but do not widen the cell, since they have no cell below
    // it.
    for (; j < Cols.size() && Cols[j]->groupno == group; ++j)
      if (!Cols[j]->hidden) ++count;
    cell(count, HtmlText(RePlaceCaption("groupcaption", heading)));
  }
  ReportGrpHeadHtml.Add("</tr>");
}

// Closes the table before the footer opens its own. For a pivot report it adds the script that the
// body's onload runs: rows with fewer cells than the first row are filled up with empty ones.
void TDunmereQuery::CloseHtmlDocument() {
  AddHtmlLine(" </table>");
  if (pivot >= 0)
    AddHtmlLine(
        "<script> function InsertTableCellsForPivot() {"
        " var t = document.getElementById(\"viewtable\"); var n = t.rows[0].cells.length;"
        " for (var i = 1; i < t.rows.length; i++) { var r = t.rows[i];"
        " while (r.cells.length < n) r.insertCell(r.cells.length); }"
        "} </script> ");
  WriteHtmlReportFooter();
  AddHtmlLine("</body>");
  AddHtmlLine("</html>");
}

// The rows for b15 and b16 are written even when their text is empty. Here the alignment is an
// attribute value, unlike in the head.
void TDunmereQuery::WriteHtmlReportFooter() {
  std::string align = LowerCase(Trim(ReportCode(XMaster, "b37")));
  if (align.empty()) align = "center";
  const std::string width = std::to_string(HtmlTableWidth());
  AddHtmlLine("<table align=\"center\" border=\"0\" width=\"" + width + "\" height=\"0\" >");
  AddHtmlLine("<tr><td align=\"" + align + "\" width=\"" + width +
              "\" height=\"24\"><h4><font color=\"Orange\">" + HtmlText(ReportCode(XMaster, "b15")) +
              "</font></h4></td></tr>");
  AddHtmlLine("<tr><td align=\"" + align + "\" width=\"" + width +
              "\" height=\"24\"><h5><font color=\"Blue\">" + HtmlText(ReportCode(XMaster, "b16")) +
              "</font></h5></td></tr>");
  // Adds a row with the user name and the database server's time; the setting may be written in
  // upper or lower case.
  const std::string details = ReportCode(XMaster, "b35");
  if (!details.empty() && LowerCase(details) == "true")
    AddHtmlLine("<tr><td align=\"left\" width=\"" + width +
                "\" height=\"24\"><h5 align = \"Left\"><font color=\"Blue\">" + HtmlText(gf().username) +
                " " + DateTimeToText(QvProvider->dbm->GetServerDateTime(), TFormatSettings()) +
                "</font></h5></td></tr>");
  AddHtmlLine("</table>");
}

}  // namespace qv
