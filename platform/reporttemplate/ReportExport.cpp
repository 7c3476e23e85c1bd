/*
 * Turns prepared pages into PDF, HTML, plain text, workbook, Word and XML output. PDF, HTML and
 * XML keep the items' own coordinates, text maps them onto a character grid, and the workbook and
 * Word exports first group them into rows through LinesOf. Those two also write under a temporary
 * name and then rename it over the target, so a failed write leaves an existing target as it was.
 * The rows hold pointers into the page they were made from, which must outlive them.
 */
#include "platform/reporttemplate/ReportExport.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "base/uBase64.h"
#include "base/uQvException.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfPicture.h"
#include "platform/reporttemplate/ReportHtml.h"
#include "platform/word/WordDocument.h"

namespace qv::reporttemplate {

namespace {

// A name beside `file` for writing it before it is moved into place.
std::string TempBeside(const std::string& file) {
  // One engine per thread: concurrent exports must not share its state.
  thread_local std::mt19937 random(std::random_device{}());
  // Staying in the target's directory keeps both names on one filesystem, which rename needs to
  // replace the target in one step.
  return file + ".tmp" + std::to_string(random() % 1000000);
}

void MoveIntoPlace(const std::string& temp, const std::string& file) {
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // Reusing the error code discards a failed removal, so the caller hears of the target and not
    // of the clean-up.
    std::filesystem::remove(temp, ec);
    throw QvException("The file " + file + " cannot be written");
  }
}

// Works byte by byte, which leaves UTF-8 whole because the bytes of a multibyte character are 0x80
// or above. Dropping the carriage return makes a CR LF pair one line break.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

// Gives at most two decimals without trailing zeros: 12.50 becomes 12.5 and 3.00 becomes 3. The
// decimal point stops the trimming, so 100.00 becomes 100 and not 1.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The MIME type of a picture's bytes, told by their content.
const char* PictureMime(const std::string& bytes) {
  switch (pdf::KindOfPicture(bytes)) {
    case pdf::PictureKind::Jpeg: return "image/jpeg";
    case pdf::PictureKind::Png: return "image/png";
    case pdf::PictureKind::Gif: return "image/gif";
    case pdf::PictureKind::Bmp: return "image/bmp";
    case pdf::PictureKind::Ico: return "image/x-icon";
    default: return "application/octet-stream";
  }
}

}  // namespace

std::vector<Line> LinesOf(const PreparedPage& page) {
  std::vector<const PreparedItem*> items;
  for (const PreparedItem& it : page.items) items.push_back(&it);
  // The grouping below compares an item only with the newest line, so it needs the items in order
  // of their tops.
  std::stable_sort(items.begin(), items.end(),
                   [](const PreparedItem* a, const PreparedItem* b) { return a->top < b->top; });
  std::vector<Line> lines;
  for (const PreparedItem* it : items) {
    // A line keeps the top of its first item, so the 4-pixel window does not drift: tops 10, 13
    // and 15 give a line at 10 with two items and a new line at 15.
    if (lines.empty() || it->top - lines.back().top > 4) lines.push_back({it->top, {}});
    lines.back().items.push_back(it);
  }
  // Within a line only the left edge counts, so an item a few pixels lower may come first; equal
  // left edges stay in order of their tops.
  for (Line& l : lines)
    std::stable_sort(l.items.begin(), l.items.end(),
                     [](const PreparedItem* a, const PreparedItem* b) { return a->left < b->left; });
  return lines;
}

void ExportPdf(const PreparedReport& report, const std::string& file, const PdfOptions& options) {
  pdf::Document doc;
  // Page sizes are in millimetres and item boxes in pixels, hence two conversions to points. A
  // width of 210 mm gives 210 * 72 / 25.4, about 595.3 points.
  const double mmToPt = 72.0 / 25.4;
  for (const PreparedPage& p : report.pages) {
    const size_t page = doc.AddPage(p.widthMm * mmToPt, p.heightMm * mmToPt);
    for (const PreparedItem& it : p.items) {
      const pdf::FontStyle font{pdf::FontFamily::Sans, it.bold, it.italic};
      const double x = PixelsToPoints(it.left), y = PixelsToPoints(it.top);
      const double w = PixelsToPoints(it.width), h = PixelsToPoints(it.height);
      const auto side = [&](char c) { return it.frame.find(c) != std::string::npos; };
      // The frame holds a letter for each side; four letters are taken as the full box and drawn
      // as one rectangle.
      if (it.frame.size() == 4) {
        doc.StrokeRect(page, x, y, w, h, 0.5, 0, pdf::LineDash::Solid);
      } else {
        if (side('L')) doc.StrokeLine(page, x, y, x, y + h, 0.5, 0, pdf::LineDash::Solid);
        if (side('R')) doc.StrokeLine(page, x + w, y, x + w, y + h, 0.5, 0, pdf::LineDash::Solid);
        if (side('T')) doc.StrokeLine(page, x, y, x + w, y, 0.5, 0, pdf::LineDash::Solid);
        if (side('B')) doc.StrokeLine(page, x, y + h, x + w, y + h, 0.5, 0, pdf::LineDash::Solid);
      }
      if (!it.picture.empty()) {
        doc.DrawPicture(page, doc.LoadPictureBytes(it.picture, "a picture of the report"), x, y, w, h);
        // A picture takes the place of the item's text.
        continue;
      }
      double top = y + 1;
      // The text keeps a margin of one point left and right, and the lower bound keeps the
      // wrapping width positive for very narrow items. The callback measures with the font the
      // lines are drawn in, so breaks match the drawn widths.
      const auto lines = pdf::Document::WrapText(it.text, std::max(w - 2, 1.0), [&](std::string_view c) {
        return doc.TextWidth(font, it.fontSize, c);
      });
      for (const std::string& line : lines) {
        const double tw = doc.TextWidth(font, it.fontSize, line);
        double lx = x + 1;
        if (it.align == "hacenter" || it.align == "center") lx = x + (w - tw) / 2;
        if (it.align == "haright" || it.align == "right") lx = x + w - tw - 1;
        doc.DrawText(page, lx, top, line, font, it.fontSize, 0);
        if (it.underline) {
          // The ascent leads from the line's top to its baseline; the underline runs one point
          // below that.
          const double base = top + doc.Ascent(font, it.fontSize) + 1;
          doc.StrokeLine(page, lx, base, lx + tw, base, 0.5, 0, pdf::LineDash::Solid);
        }
        top += doc.LineHeight(font, it.fontSize);
      }
    }
  }
  // An empty report still gives a document with one blank A4 page.
  if (report.pages.empty()) doc.AddPage(595, 842);
  if (!options.userPassword.empty()) doc.SetUserPassword(options.userPassword);
  doc.Save(file);
}

std::string ExportHtml(const PreparedReport& report) {
  // The page block is positioned relative so that the absolute positions of its items count from
  // the page's corner and not from the document's.
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>"
      ".page{position:relative;margin:8px auto;background:#fff;border:1px solid #ccc}"
      ".item{position:absolute;overflow:hidden;font-family:sans-serif}</style></head><body>\n";
  for (const PreparedPage& p : report.pages) {
    html += "<div class=\"page\" style=\"width:" + Num(p.widthMm) + "mm;height:" + Num(p.heightMm) + "mm\">\n";
    for (const PreparedItem& it : p.items) {
      std::string style = "left:" + Num(it.left) + "px;top:" + Num(it.top) + "px;width:" + Num(it.width) +
                          "px;height:" + Num(it.height) + "px;font-size:" + Num(it.fontSize) + "pt";
      if (it.bold) style += ";font-weight:bold";
      if (it.italic) style += ";font-style:italic";
      if (it.align == "hacenter" || it.align == "center") style += ";text-align:center";
      if (it.align == "haright" || it.align == "right") style += ";text-align:right";
      for (const auto& [c, edge] : {std::pair<char, const char*>{'L', "left"}, {'R', "right"}, {'T', "top"}, {'B', "bottom"}})
        if (it.frame.find(c) != std::string::npos) style += std::string(";border-") + edge + ":1px solid #000";
      if (it.underline) style += ";text-decoration:underline";
      // Pictures are embedded as base64 data, so the document needs no files beside it.
      const std::string content =
          it.picture.empty() ? HtmlText(it.text)
                             : "<img style=\"width:100%;height:100%\" alt=\"\" src=\"data:" +
                                   std::string(PictureMime(it.picture)) + ";base64," + Base64Text(it.picture) + "\">";
      html += "<div class=\"item\" style=\"" + style + "\">" + content + "</div>\n";
    }
    html += "</div>\n";
  }
  return html + "</body></html>\n";
}

std::string ExportText(const PreparedReport& report, bool pageBreaks) {
  const double charPx = 9.6, linePx = 16;  // 10 cpi, 6 lpi at 96 pixels an inch
  std::string out;
  for (const PreparedPage& p : report.pages) {
    // Keyed by row number, so items may come in any order and the rows are written from top to
    // bottom.
    std::map<long, std::string> rows;
    for (const PreparedItem& it : p.items) {
      // Positions round to the nearest cell: top 40 is 2.5 lines and goes to row 3, left 96 goes
      // to column 10.
      long row = std::lround(it.top / linePx);
      const long col = std::lround(it.left / charPx);
      const size_t width = static_cast<size_t>(std::max(1L, std::lround(it.width / charPx)));
      size_t from = 0;
      // Each line feed in the text moves on to the next row. An item without text still passes
      // once and so claims its row.
      do {
        const size_t end = it.text.find('\n', from);
        std::string piece = it.text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        // The cut must come before the alignment: both sizes are unsigned, and a longer piece
        // would make the differences below wrap round. With width 10 and a piece of 4, right
        // alignment adds 6 and centring 3.
        if (piece.size() > width) piece.resize(width);
        size_t at = static_cast<size_t>(col);
        if (it.align == "haright" || it.align == "right") at += width - piece.size();
        if (it.align == "hacenter" || it.align == "center") at += (width - piece.size()) / 2;
        std::string& line = rows[row++];
        // The row only grows, so text already placed further right stays; where items overlap, the
        // later one wins.
        if (line.size() < at + piece.size()) line.resize(at + piece.size(), ' ');
        line.replace(at, piece.size(), piece);
        from = end == std::string::npos ? std::string::npos : end + 1;
      } while (from != std::string::npos);
    }
    long next = 0;
    for (auto& [row, line] : rows) {
      // Fills the gap before the row: when rows 2 and 5 hold text, rows 0, 1, 3 and 4 come out
      // empty.
      for (; next < row; ++next) out += "\r\n";
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\r\n";
      next = row + 1;
    }
    if (pageBreaks) out += "\f";
  }
  return out;
}

void ExportXlsx(const PreparedReport& report, const std::string& file, bool singleSheet) {
  // The edges of all pages share one numbering, so equal left edges fall into the same column on
  // each sheet.
  std::map<long, int> columns;  // left edge -> column
  for (const PreparedPage& p : report.pages)
    for (const PreparedItem& it : p.items) columns[std::lround(it.left)] = 0;
  int next = 0;
  // The map runs in ascending order, which numbers columns from left to right: edges 10, 200 and
  // 50 become columns 0, 2 and 1.
  for (auto& [left, col] : columns) col = next++;
  const std::string temp = TempBeside(file);
  lxw_workbook* book = workbook_new(temp.c_str());
  if (!book) throw QvException("The workbook " + file + " cannot be created");
  lxw_worksheet* sheet = nullptr;
  lxw_row_t row = 0;
  std::vector<lxw_row_t> breaks;
  // The second condition lets an empty report pass once to get a sheet; the break below then
  // leaves before a page is read.
  for (size_t page = 0; page < report.pages.size() || (page == 0 && !sheet); ++page) {
    if (!sheet || !singleSheet) {
      const std::string name = singleSheet ? "Sheet1" : "Page " + std::to_string(page + 1);
      sheet = workbook_add_worksheet(book, name.c_str());
      row = 0;
    } else if (page > 0) {
      // The row is already the first of the new page: after 12 lines the break is 12, between the
      // twelfth and thirteenth rows.
      breaks.push_back(row);
    }
    if (page >= report.pages.size()) break;
    for (const Line& line : LinesOf(report.pages[page])) {
      // Cells are written as strings, numbers included, so they show the text as prepared.
      for (const PreparedItem* it : line.items)
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(columns[std::lround(it->left)]), it->text.c_str(),
                               nullptr);
      ++row;
    }
  }
  if (singleSheet && !breaks.empty()) {
    // The library reads the breaks up to a zero, which has to end the array.
    breaks.push_back(0);
    worksheet_set_h_pagebreaks(sheet, breaks.data());
  }
  // The file is written on closing, so write errors show up here.
  const lxw_error e = workbook_close(book);
  if (e != LXW_NO_ERROR) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw QvException("The workbook " + file + " cannot be written: " + lxw_strerror(e));
  }
  MoveIntoPlace(temp, file);
}

void ExportDocx(const PreparedReport& report, const std::string& file) {
  std::unique_ptr<word::Document> doc = word::Document::Blank();
  pugi::xml_node body = doc->Body();
  const pugi::xml_node sect = body.child("w:sectPr");
  // The section properties must stay the last element of the body, so new elements go in front of
  // them when they exist.
  auto add = [&](const char* name) { return sect ? body.insert_child_before(name, sect) : body.append_child(name); };
  for (size_t page = 0; page < report.pages.size(); ++page) {
    if (page > 0) doc->AppendPageBreak();
    const std::vector<Line> lines = LinesOf(report.pages[page]);
    // A page without items keeps its page break but gets no table.
    if (lines.empty()) continue;
    pugi::xml_node tbl = add("w:tbl");
    tbl.append_child("w:tblPr").append_child("w:tblW").append_attribute("w:type") = "auto";
    for (const Line& line : lines) {
      pugi::xml_node tr = tbl.append_child("w:tr");
      for (const PreparedItem* it : line.items) {
        pugi::xml_node tc = tr.append_child("w:tc");
        pugi::xml_node w = tc.append_child("w:tcPr").append_child("w:tcW");
        // Cell widths are in twentieths of a point: 72 points give 1440.
        w.append_attribute("w:w") = std::to_string(std::lround(PixelsToPoints(it->width) * 20)).c_str();
        w.append_attribute("w:type") = "dxa";
        pugi::xml_node p = tc.append_child("w:p");
        // Paragraph properties must come before the runs, so they are added first; left alignment
        // needs none. Searching for "center" covers both spellings.
        if (it->align == "hacenter" || it->align == "haright" || it->align == "center" || it->align == "right")
          p.append_child("w:pPr").append_child("w:jc").append_attribute("w:val") =
              it->align.find("center") != std::string::npos ? "center" : "right";
        pugi::xml_node r = p.append_child("w:r");
        pugi::xml_node rpr = r.append_child("w:rPr");
        if (it->bold) rpr.append_child("w:b");
        if (it->italic) rpr.append_child("w:i");
        // Font sizes are in half points: 10.5 gives 21.
        rpr.append_child("w:sz").append_attribute("w:val") = std::to_string(std::lround(it->fontSize * 2)).c_str();
        pugi::xml_node t = r.append_child("w:t");
        // Without this, Word drops blanks at the ends of the text.
        t.append_attribute("xml:space") = "preserve";
        t.text().set(it->text.c_str());
      }
    }
    add("w:p");  // a table cannot end the body
  }
  const std::string temp = TempBeside(file);
  doc->Save(temp);
  MoveIntoPlace(temp, file);
}

// Keeps the page sizes in millimetres and each item's box and text; fonts, alignment, frames and
// pictures are not written.
void ExportPages(const PreparedReport& report, const std::string& file) {
  pugi::xml_document doc;
  pugi::xml_node pages = doc.append_child("pages");
  for (const PreparedPage& p : report.pages) {
    pugi::xml_node page = pages.append_child("page");
    page.append_attribute("width") = p.widthMm;
    page.append_attribute("height") = p.heightMm;
    for (const PreparedItem& it : p.items) {
      pugi::xml_node i = page.append_child("item");
      i.append_attribute("left") = it.left;
      i.append_attribute("top") = it.top;
      i.append_attribute("width") = it.width;
      i.append_attribute("height") = it.height;
      i.append_attribute("text") = it.text.c_str();
    }
  }
  if (!doc.save_file(file.c_str())) throw QvException("The prepared pages cannot be saved as " + file);
}

}  // namespace qv::reporttemplate
