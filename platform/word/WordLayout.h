// qv::word::Layout: our estimate of what the office converter lays out when
// it prints a document: the lines of a table row, the page of a paragraph,
// row or table, the pages a table spans and the page count. Texts are
// measured in the fonts the document's formatting gives them (its runs, its
// styles, its defaults and its theme; see WordStyles.h), each face found as
// the office finds it (fontconfig's match: Carlito for Calibri, Caladea for
// Cambria, Liberation for Arial, Times New Roman and Courier New; Calibri
// where nothing names a face), against the cell and text widths; a line is
// as high as its face's line height (ascent, descent and line gap, each in
// whole twips) by its paragraph's line spacing, with the paragraph's spacing
// before and after; a table row adds its cell margins and the border above
// it, within the height the row is given where it has one. The page body is
// the last section's page size less its margins, or less its page header and
// footer where those, measured as the body is, stand taller than the margins
// leave room for; a paragraph's spacing before counts at the top of the
// first page and after a page break, not where the flow begins a page; a
// row that does not fit splits between its lines where it may, rows marked
// as heading rows repeat at the top of every page their table goes on to,
// and a row taller than a page stays on the page it begins. The office's own measure may still differ here and
// there (kerning, hyphenation): the estimate is ours.
// Not safe for concurrent use: one call owns a layout and its metrics.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/word/WordDocument.h"

namespace qv::pdf {
struct FontFace;
}

namespace qv::word {

class Styles;
struct TableFrame;

// Font measures, kept between layouts of one job.
class Metrics {
 public:
  Metrics();
  ~Metrics();
  // Takes the document's styles, defaults and theme fonts for what its
  // paragraphs do not say themselves (without them: Calibri, 11 points, no
  // spacing).
  void UseStyles(const Document& doc);
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // Lines of a paragraph at `width` points (at least one).
  int LinesOf(pugi::xml_node paragraph, double width);
  // Height in points of a paragraph at `width` points, its spacing before
  // and after included; the spacing before alone.
  double HeightOf(pugi::xml_node paragraph, double width);
  double SpaceBefore(pugi::xml_node paragraph) const;
  // What of a paragraph's height may run past the foot of a page: its
  // spacing after, and the room proportional line spacing leaves below its
  // last line.
  double Tail(pugi::xml_node paragraph);
  // Lines and height in points of the paragraphs and tables of a container
  // (a cell, a page header or footer, a content control's content) laid
  // out `width` points wide.
  int LinesIn(pugi::xml_node container, double width);
  double HeightIn(pugi::xml_node container, double width);
  // How far below a paragraph's top the pictures anchored to it that text
  // flows beside reach, in points; 0 when it has none.
  double BesideHeight(pugi::xml_node paragraph);
  // True when a picture anchored to a paragraph of the body pushes its text
  // below itself (text goes above and below it).
  bool PushesText(pugi::xml_node paragraph);
  // Lines of the row's tallest cell.
  int LinesOfRow(pugi::xml_node table, pugi::xml_node row);
  // Height in points of a row with its cell margins and the border above it
  // (the table's top border for its first row); an exact height is the
  // row's whole height, an at-least height its least.
  double HeightOfRow(pugi::xml_node table, pugi::xml_node row);
  // A row that does not fit in the `room` points left at the foot of a page
  // but that the office splits there (its cells' lines flowing on, where
  // the row may split and has no exact height, and every cell's first line
  // fits): the height of what of it goes on at the top of the next page.
  // 0 when it goes there whole.
  double SplitRest(pugi::xml_node table, pugi::xml_node row, double room);
  // The height of the table's bottom border, below its last row.
  double BottomBorder(pugi::xml_node table);
  // Height of the rows at the top of `table` marked to repeat on every page
  // it goes on to; 0 when none is.
  double RepeatedHeight(pugi::xml_node table);
  // True for a row marked to repeat at the top of the pages.
  static bool IsHeadingRow(pugi::xml_node row);

 private:
  // The pictures of a paragraph's own runs: the tallest inline one with its
  // distances above and below; the height of the anchored ones that text
  // goes above and below, and how far the lowest reaches below the
  // paragraph's top; all in points.
  struct Pictures {
    double inlineHeight = 0, pushed = 0, anchoredBottom = 0, besideBottom = 0;
  };
  static Pictures PicturesOf(pugi::xml_node paragraph);
  struct Font;
  Font FontOf(pugi::xml_node paragraph) const;
  double CharWidth(const Font& font, std::string_view ch);
  static double LineHeight(const Font& font);
  double CellWidth(pugi::xml_node table, pugi::xml_node cell, int column) const;
  const TableFrame& FrameOf(pugi::xml_node table);

  std::unique_ptr<Styles> styles_;
  std::unordered_map<std::string, std::unique_ptr<TableFrame>> frames_;  // by table style
  std::unique_ptr<TableFrame> measuredFrame_;
  std::unordered_map<std::string, double> widths_;  // font key + character
  std::unordered_map<std::string, int> lines_;      // font key + width + text
};

class Layout {
 public:
  // Lays `doc` out as it is now; measure again after a change.
  Layout(const Document& doc, Metrics& metrics);

  // The page (from 1) on which a paragraph, row or table begins; the page of
  // its nearest measured ancestor for anything inside them.
  int PageOf(pugi::xml_node node) const;
  // Pages from the table's first row to its last.
  int PagesOf(pugi::xml_node table) const;
  int PageCount() const { return pages_; }
  // The paragraph or table row of the body that begins page `page` (from
  // 1); null beyond the last page.
  pugi::xml_node StartOf(int page) const;
  // Points from the top of the page body to where a paragraph or row begins.
  double TopOf(pugi::xml_node node) const;
  // Height in points of the body of page `page` (from 1); a page past the
  // last is one more of the last page's section.
  double BodyHeight(int page) const;
  // The same for page `page` as a page of the section that holds `within`
  // (a paragraph or table of the body, or anything inside one), where a
  // table of that section that grows goes on to.
  double BodyHeight(int page, pugi::xml_node within) const;

 private:
  // A section as its pages are laid out.
  struct SectionPages {
    double width = 1;
    std::array<double, 4> bodies{};  // the body of its first page (odd, even), of a later one (odd, even)
    std::string start;
    pugi::xml_node end;  // the paragraph that ends it
    int firstPage = 0;
    size_t style = 0;  // the section whose pages it shows: itself, or the one a continuous one goes on from
  };
  double KindHeight(const SectionPages& s, int page) const;

  std::vector<SectionPages> sections_;
  std::vector<size_t> pageSections_;  // the section whose pages each page is, from page 1
  std::unordered_map<const void*, size_t> sectionOf_;  // of each paragraph and table of the body
  std::unordered_map<const void*, int> first_, last_;
  std::unordered_map<const void*, double> tops_;
  std::vector<pugi::xml_node> starts_;  // by page, from page 1
  int pages_ = 1;
};

}  // namespace qv::word
