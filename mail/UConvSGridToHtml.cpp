#include "mail/UConvSGridToHtml.h"

#include <charconv>
#include <cstdio>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "database/uDBManager.h"
#include "metadata/uQvProvider.h"
#include "output/uColourText.h"
#include "reports/uDunmereQuery.h"

namespace qv {
namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool Blank(const std::string& text) { return Trim(text).empty(); }

std::string AlignWord(const std::string& setting) {
  const std::string word = LowerCase(setting);
  return word == "left" || word == "right" ? word : "center";
}

int StrictInt(const std::string& text) { return TextToInt(text); }

const std::string& Item(const std::vector<std::string>& items, size_t index) {
  static const std::string none;
  return index < items.size() ? items[index] : none;
}

// "#RRGGBB" of a colour text: a colour constant's name or a number.
std::string HtmlColour(const std::string& colour) {
  int value = 0;
  if (NamedColourValue(colour, value)) return TGeneralFunctions::ColorToHtml(value);
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", ColourToRGB(colour) & 0xFFFFFFu);
  return text;
}

// UTF-8 text as UTF-16 little-endian bytes; a byte that starts no valid
// sequence becomes U+FFFD.
std::string Utf16LE(const std::string& s) {
  std::string out;
  out.reserve(s.size() * 2 + 2);
  auto put = [&out](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    unsigned cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      const size_t need = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
      if (need && i + need <= s.size()) {
        unsigned v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
        bool ok = true;
        for (size_t k = 1; k < need && ok; ++k) {
          const unsigned char c = static_cast<unsigned char>(s[i + k]);
          ok = (c & 0xC0) == 0x80;
          v = (v << 6) | (c & 0x3F);
        }
        if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
          cp = v;
          len = need;
        }
      }
    }
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string HtmlCellText(const std::string& text) {
  if (text.empty()) return "&nbsp;";
  std::string out;
  for (char c : XmlEscaped(text)) {
    if (c == ' ')
      out += "&nbsp;";
    else
      out += c;
  }
  return out;
}

TGeneralFunctions* TConvertStrGridToHTML::Gf() const {
  const TQvProvider* provider = QvProvider ? QvProvider : (iview ? iview->QvProvider : nullptr);
  return provider && provider->dbm ? &provider->dbm->gf : nullptr;
}

bool TConvertStrGridToHTML::FormService() const {
  const TGeneralFunctions* gf = Gf();
  return gf && gf->CallService == "NexoTStruct";
}

TColData* TConvertStrGridToHTML::ColumnRecord(size_t index) const {
  return iview && index < iview->Cols.size() ? iview->Cols[index].get() : nullptr;
}

void TConvertStrGridToHTML::SaveAsHtmlFile(const std::string& QName, const std::string& FileName) {
  try {
    if (!FStringGrid) throw QvException("No grid to write");
    if (!iview) throw QvException("No report run");
    QueryName = QName;
    if (QueryCaption.empty()) QueryCaption = QueryName;
    Datalist.Clear();
    tColumns = 0;
    tWidth = 0;
    const TStringGrid& g = *FStringGrid;
    for (int c = 1; c < g.ColCount; ++c) {
      if (g.ColWidths.at(c) < 0) continue;
      tWidth += g.ColWidths[c];
      ++tColumns;
    }
    AddHeader();
    AddGridRows();
    std::string bytes = "\xFF\xFE";
    for (const auto& line : Datalist.Items()) bytes += Utf16LE(line + "\r\n");
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out) throw QvException("Cannot create " + FileName);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw QvException("Cannot write " + FileName);
    Datalist.Clear();
  } catch (const std::exception& e) {
    Datalist.Clear();
    if (TGeneralFunctions* gf = Gf()) gf->DoDebug.Msg(std::string("SaveAsHtmlFile: ") + e.what());
    throw QvException("Unable to create a html file");
  }
}

void TConvertStrGridToHTML::AddTitleRow(const std::string& align, const std::string& tag,
                                        const std::string& colour, const std::string& text) {
  const std::string span = FormService() ? "" : " colspan=\"" + std::to_string(tColumns) + "\"";
  Datalist.Add("<tr><td align=\"" + align + "\" width=\"" + std::to_string(tWidth) +
               "\" height=\"24\"" + span + "><" + tag + "><font color=\"" + colour + "\">" +
               XmlEscaped(text) + "</font></" + tag + "></td></tr>");
}

void TConvertStrGridToHTML::AddHeader() {
  const bool form = FormService();
  const bool excel = IsSendToXL && !form;
  Datalist.Add("<html><head><style type=\"text/css\">table.myborder { border:1px solid blue;}</style><title>" +
               XmlEscaped(QueryCaption) + "</title></head><body bgcolor=#FFFFFF>");
  if (form || (!iview->QueryCaption.empty() && (XlExpWithCaption == "true" || XlExpWithCaption == "t")))
    Datalist.Add("<center><h3 ><font color=\"Blue\"><u>" + XmlEscaped(QueryCaption) + "</u></font></h3>");
  const std::string halign = AlignWord(HdrAlign);
  if (excel)
    Datalist.Add("<table align=\"center\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" "
                 "height=\"0\"  style=\"border-collapse: collapse;\" >");
  else
    Datalist.Add("<table align=\"center\" border=\"0\" width=\"" + std::to_string(tWidth) + "\" height=\"0\" >");
  AddTitleRow(halign, "h4", excel ? "Blue" : "Orange", Heading1);
  if (form || !Blank(Heading2)) AddTitleRow(halign, "h5", excel ? "Orange" : "Blue", Heading2);
  if (form || !Blank(Heading3)) AddTitleRow(halign, "h6", "Orange", Heading3);
  if (!excel) Datalist.Add("</table>");
}

std::string TConvertStrGridToHTML::AlignmentOf(int gridCol) const {
  const size_t i = static_cast<size_t>(gridCol - 1);
  const char letter = i < ColumnsDatatype.size() ? UpperCase(ColumnsDatatype.substr(i, 1))[0] : 'L';
  return letter == 'R' ? " align=right" : letter == 'C' ? " align=center" : " align=left";
}

void TConvertStrGridToHTML::AddGridRows() {
  const bool form = FormService();
  const bool excel = IsSendToXL && !form;
  const TStringGrid& g = *FStringGrid;
  for (size_t i = 0; i < iview->Cols.size(); ++i) {
    const std::string& entry = iview->AlignmentList[i];  // raises when fewer entries than columns
    if (entry.empty()) throw QvException("Empty alignment of report column " + std::to_string(i + 1));
    ColumnsDatatype += entry[0];
  }
  const std::string border = std::to_string(BorderSize), width = std::to_string(tWidth);
  if (form)
    Datalist.Add(" <table border=\"" + border + "\" width=\"" + width + "\" height=\"0\" class= \"myborder\">");
  else if (!excel)
    Datalist.Add(" <table align=\"center\" border=\"" + border + "\" width=\"" + width + "\" height=\"0\">");
  int first = 0;
  if (pivot >= 0) {
    AddPivotHeading();
    first = 1;
  }
  bool dark = false;  // the next data row's colour
  for (int r = first; r < g.RowCount; ++r) {
    const bool fixed = r < g.FixedRows;
    if (excel)
      Datalist.Add("<tr>");
    else if (fixed)
      Datalist.Add("<tr bgcolor=#55519A>");
    else
      Datalist.Add(dark ? "<tr bgcolor=#D9E3FC>" : "<tr bgcolor=#F1F1FF>");
    dark = fixed ? true : !dark;
    for (int c = 1; c < g.ColCount; ++c) {
      if (g.ColWidths.at(c) == -1) continue;
      if (!form) {
        coldata = ColumnRecord(c - 1);
        if (!coldata) throw QvException("No report column for grid column " + std::to_string(c));
      }
      AddCell(c, r, fixed);
    }
    Datalist.Add(" </tr>");
  }
  if (!excel) Datalist.Add(" </table>");
  AddFooter();
  Datalist.Add("</body>");
  Datalist.Add("</html>");
}

void TConvertStrGridToHTML::AddCell(int c, int r, bool fixed) {
  const bool form = FormService();
  const bool excel = IsSendToXL && !form;
  const TStringGrid& g = *FStringGrid;
  const std::string align = fixed ? " align=center" : AlignmentOf(c);
  const std::string markers = UpperCase(g.Cells[g.ColCount - 1].at(r));
  std::string open, close;
  if (Has(markers, "[GT]")) {
    open = "<b>";
    close = "</b>";
  } else if (Has(markers, "[U]") || Has(markers, "[ST]")) {
    open = "<b><u>";
    close = "</u></b>";
  }
  std::string colour;
  int size = 11;
  if (fixed) {
    colour = excel ? "#000000" : "#FFFFFF";
    open = "<b>";
    close = "</b>";
  } else {
    const std::vector<std::string> font = SplitAt(Getcellfontstr(c, r), ',');
    colour = Item(font, 0);
    if (!Item(font, 1).empty()) {
      open = "<b>";
      close = "</b>";
    }
    const int given = StrictInt(Item(font, 2));
    size = given < 9 ? 11 : given + 3;
  }
  const std::string text = HtmlCellText(g.Cells[c].at(r));
  const std::string sizes = "width=\"" + std::to_string(g.ColWidths[c]) + "\" height=\"" +
                            std::to_string(RowHeight) + "\" " + align;
  const std::string body = "<font color=\"" + colour + "\" face=\"" + GridFontName +
                           "\" style = \"font-size:" + std::to_string(size) + "px\">" + open + text +
                           close + "</font></td>";
  if (form)
    Datalist.Add(" <td " + sizes + ">" + body);
  else if (fixed)
    Datalist.Add(" <td  " + sizes + " >" + body);
  else
    Datalist.Add(" <td " + (excel ? GetNumberFormat(text) : std::string()) + " " + sizes + " >" + body);
}

std::string TConvertStrGridToHTML::Getcellfontstr(int cl, int rw) {
  std::string colour, bold;
  int size = 0;
  const TStringGrid* g = FStringGrid.get();
  auto answer = [&] {
    if (colour.size() >= 2 && SameText(colour.substr(0, 2), "cl")) colour.erase(0, 2);
    return colour + "," + bold + "," + std::to_string(size);
  };
  if (!g || rw < 0 || rw >= g->RowCount || g->ColCount < 1) return answer();
  const std::string marker = LowerCase(g->Cells[g->ColCount - 1][rw]);
  TColData* rec = ColumnRecord(static_cast<size_t>(cl - 1));
  if (!rec) return answer();
  colour = rec->fontcolor;
  size = rec->fontsize;
  coldata = rec;
  if (rw < g->FixedRows) {
    colour.clear();
    return answer();
  }
  std::string style;
  if (Has(marker, "[v]")) {
    style = rec->cellFont && rec->cellFont.first_child() ? ApplyCellFontRules(cl, rw) : rec->font;
    if (style.empty()) style = marker;
    colour = rec->fontcolor;
  } else {
    colour.clear();
    style = marker;
  }
  size = rec->fontsize;
  bold = rec->fontbold ? "T" : "";
  const std::string lower = LowerCase(style);
  if (Has(lower, "[l]"))
    colour = "black";
  else if (Has(lower, "[bt]") || Has(lower, "[cb]"))
    colour = "maroon";
  else if (Has(lower, "[st]"))
    colour = HtmlColour(TGeneralFunctions::SubTotalColour(style));
  else if (Has(lower, "[gt]"))
    colour = "Green";
  return answer();
}

std::string TConvertStrGridToHTML::ApplyCellFontRules(int cl, int rw) {
  if (FStringGrid->Cells[cl].at(rw).empty()) return "";
  iview->RegisterRow(rw);
  TColData& rec = *coldata;
  std::string result;
  for (pugi::xml_node rule = rec.cellFont.first_child(); rule; rule = rule.next_sibling()) {
    if (rule.type() != pugi::node_element) continue;
    iview->parser->Evaluate(rule.text().get());
    if (UpperCase(iview->parser->Value) == "T") {
      const std::vector<std::string> s = SplitAt(rule.attribute("textstyle").value(), ',');
      rec.fontname = Item(s, 0);
      rec.fontbold = Item(s, 1) == "t";
      rec.fontitalic = Item(s, 2) == "t";
      rec.fontunderline = Item(s, 3) == "t";
      rec.fontcolor = Item(s, 4);
      return "~";
    }
    if (rec.font.empty()) {
      rec.fontname.clear();
      rec.fontcolor.clear();
      rec.fontbold = rec.fontitalic = rec.fontunderline = rec.fontstrike = false;
      rec.fontsize = 8;
      continue;
    }
    const std::vector<std::string> f = SplitAt(std::string_view(rec.font).substr(1), ',');
    auto flag = [&f](size_t i) { return SameText(Item(f, i), "true"); };
    const std::string& name = Item(f, 0);
    rec.fontname = name.empty() ? "" : name.substr(1);
    rec.fontsize = StrictInt(Item(f, 1));
    rec.fontcolor = Item(f, 2);
    rec.fontbold = flag(4);
    rec.fontitalic = flag(5);
    rec.fontunderline = flag(6);
    const std::string& strike = Item(f, 7);
    rec.fontstrike = SameText(strike.substr(0, strike.empty() ? 0 : strike.size() - 1), "true");
    result = "~";
  }
  return result;
}

void TConvertStrGridToHTML::AddPivotHeading() {
  const TStringGrid& g = *FStringGrid;
  const auto& list = cols ? *cols : iview->Cols;
  const std::string height = std::to_string(RowHeight);
  Datalist.Add(IsSendToXL && !FormService() ? "<tr>" : "<tr bgcolor=#55519A>");
  std::string pending;
  bool hasPending = false;
  int span = 0;
  auto writeGroup = [&] {
    Datalist.Add(" <td colspan=\"" + std::to_string(span) + "\" height=\"" + height +
                 "\"  align=center><font color=\"#FFFFFF\" face=\"" + GridFontName + "\" size = 1><b>" +
                 HtmlCellText(pending) + "</b></font></td>");
    span = 0;
  };
  for (size_t k = 0; k < list.size(); ++k) {
    const TColData& col = *list[k];
    if (col.hidden) continue;
    if (!col.groupheading.empty()) {
      if (hasPending && pending != col.groupheading) writeGroup();
      pending = col.groupheading;
      hasPending = true;
      ++span;
      continue;
    }
    if (hasPending) writeGroup();
    hasPending = false;
    pending.clear();
    const int gc = static_cast<int>(k) + 1;
    const std::string text = gc < g.ColCount && g.RowCount > 0 ? g.Cells[gc][0] : std::string();
    Datalist.Add(" <td width=\"" + std::to_string(col.width) + "\" height=\"" + height + "\" " +
                 AlignmentOf(gc) + "><font color=\"#FFFFFF\" face=\"" + GridFontName + "\" size = 1><b>" +
                 HtmlCellText(text) + "</b></font></td>");
  }
  if (hasPending) writeGroup();
  Datalist.Add(" </tr>");
}

void TConvertStrGridToHTML::AddFooter() {
  const bool form = FormService();
  const bool excel = IsSendToXL && !form;
  const std::string falign = AlignWord(FtrAlign);
  if (!excel)
    Datalist.Add("<table align=\"center\" border=\"0\" width=\"" + std::to_string(tWidth) + "\" height=\"0\" >");
  if (form || !Blank(Footer1)) AddTitleRow(falign, "h4", "Orange", Footer1);
  if (form || !Blank(Footer2)) AddTitleRow(falign, "h5", "Blue", Footer2);
  if (showdetails) {
    const std::string span = form ? "" : " colspan=\"" + std::to_string(tColumns) + "\"";
    Datalist.Add("<tr><td align=\"left\" width=\"" + std::to_string(tWidth) + "\" height=\"24\"" + span +
                 "><h5 align = \"Left\"><font color=\"Blue\">" + XmlEscaped(Details) + "</font></h5></td></tr>");
  }
  Datalist.Add("</table>");
}

std::string TConvertStrGridToHTML::GetNumberFormat(const std::string& text) const {
  std::string format;
  const std::string type = coldata ? LowerCase(coldata->datatype) : "";
  if (type == "d") {
    format = "Short Date";
  } else if (type == "n") {
    const TGeneralFunctions* gf = Gf();
    const std::string dec = gf ? gf->LocDecimalSeparator : ".", thou = gf ? gf->LocThousandSeparator : ",";
    const std::string fraction =
        coldata->decimals > 0 ? "\\#0\\" + dec + std::string(static_cast<size_t>(coldata->decimals), '0') : "";
    std::string value = text;
    if (!thou.empty())
      for (size_t p; (p = value.find(thou)) != std::string::npos;) value.erase(p, thou.size());
    const bool negative = !value.empty() && value[0] == '(';
    if (coldata->applycomma) {
      const std::string positive = "\\#\\" + thou + "\\###" + fraction;
      format = negative ? positive + ";(\\#\\" + thou + "\\###" + fraction + ")" : positive;
    } else {
      format = negative ? "\\#" + fraction + ";(\\#" + fraction + ")" : "\\#" + fraction;
    }
  } else {
    format = "\\@";
  }
  return " style = \"mso-number-format:" + format + "\" ";
}

}  // namespace qv
