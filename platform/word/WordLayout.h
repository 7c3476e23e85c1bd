// qv::word::Layout: our estimate of what a word processor would measure on a
// document: the lines of a table row, the page of a paragraph, row or table,
// the pages a table spans and the page count. Texts are measured in the
// runs' fonts (the Liberation faces standing in for the common office fonts,
// sans unless a run names a serif or monospaced face) against the cell and
// text widths; a line is as high as its font's line height; the page body is
// the last section's page size less its margins; rows are not split across
// pages, and a row taller than a page stays on the page it begins. Word's own
// measure may differ by a line here and there: the estimate is ours.
// Not safe for concurrent use: one call owns a layout and its metrics.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/word/WordDocument.h"

namespace qv::pdf {
class Document;
}

namespace qv::word {

// Font measures, kept between layouts of one job.
class Metrics {
 public:
  Metrics();
  ~Metrics();
  // Takes the document's default run font for runs that name none.
  void UseDefaults(const Document& doc);
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // Lines of a paragraph at `width` points (at least one).
  int LinesOf(pugi::xml_node paragraph, double width);
  // Height in points of a paragraph at `width` points.
  double HeightOf(pugi::xml_node paragraph, double width);
  // Lines of the row's tallest cell.
  int LinesOfRow(pugi::xml_node table, pugi::xml_node row);
  // Height in points of a row, its height rule applied.
  double HeightOfRow(pugi::xml_node table, pugi::xml_node row);

 private:
  struct Font;
  Font FontOf(pugi::xml_node paragraph) const;
  double CharWidth(const Font& font, std::string_view ch);
  double LineHeight(const Font& font);
  double CellWidth(pugi::xml_node table, pugi::xml_node cell, int column) const;

  std::unique_ptr<pdf::Document> pdf_;
  std::string defaultFace_;
  double defaultSize_ = 0;
  std::map<std::string, double> widths_;      // font key + character
  std::map<std::string, double> lineHeights_;  // font key
  std::unordered_map<std::string, int> lines_;  // font key + width + text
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
  // Height in points of the page body.
  double BodyHeight() const { return body_; }

 private:
  std::unordered_map<const void*, int> first_, last_;
  std::unordered_map<const void*, double> tops_;
  std::vector<pugi::xml_node> starts_;  // by page, from page 1
  double body_ = 0;
  int pages_ = 1;
};

}  // namespace qv::word
