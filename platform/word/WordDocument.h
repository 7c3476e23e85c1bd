// qv::word::Document: the body of a Word document (word/document.xml of a
// .docx package) as the print forms change it: a search for markers (a "~"
// and the rest of its word, also across runs), writing a value over a
// marker in its run's formatting, tables by number with their rows and
// cells, row insert and delete, height rules, page breaks, a copy of the
// body that can be appended after the body again, and a save that leaves the
// complete file or none. Text a value wrote is never searched for markers
// again. Not safe for concurrent use: one call owns a document.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "platform/word/WordPackage.h"

namespace qv::word {

// A place in the document: a paragraph and a character offset in its text.
struct Position {
  pugi::xml_node paragraph;
  size_t offset = 0;
};

// A found marker: its paragraph, the offsets of its text and the text
// itself ("~" included).
struct Marker {
  pugi::xml_node paragraph;
  size_t start = 0;
  size_t end = 0;
  std::string text;
  // The field it names: the text after the "~", trimmed and lower-cased.
  std::string Name() const;
};

// A copy of a body's content (everything but the section properties): the
// job's own clipboard.
struct BodyCopy {
  pugi::xml_document nodes;
};

class Document {
 public:
  // Opens the .docx file `file`; `shownName` is the name messages show.
  // Raises QvException naming it for a missing file, a Word 97-2003 binary
  // document and a file that is no Word package.
  static std::unique_ptr<Document> Open(const std::string& file, const std::string& shownName);
  // A new document of one empty paragraph.
  static std::unique_ptr<Document> Blank();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  pugi::xml_node Body() const { return body_; }
  // The first paragraph of the body (in document order, also in tables).
  Position Start() const;

  // The next marker at or after `from`, in document order (a paragraph's
  // text boxes after its own text); none at the end, or, with `within`,
  // past the last paragraph inside it.
  std::optional<Marker> FindMarker(Position from, pugi::xml_node within = {}) const;
  // The markers of the paragraphs inside `within` (a cell, a row), in
  // document order.
  std::vector<Marker> MarkersIn(pugi::xml_node within) const;
  // The text of the first paragraph inside `within` that holds a "~" which
  // begins no marker; "" when every "~" there begins one.
  std::string StrayTilde(pugi::xml_node within) const;
  // Writes over each marker inside `within` the value `valueOf` gives for
  // its name; a marker it gives none for stays.
  void WriteMarkers(pugi::xml_node within,
                    const std::function<std::optional<std::string>(const std::string& name)>& valueOf);
  // Writes `value` over the marker in the formatting of the run the marker
  // begins in; answers the place right after the value. Line ends in the
  // value become line breaks.
  Position Write(const Marker& marker, const std::string& value);
  // Removes the text from the first "~footer" at or after `from` to the end
  // of the next "~footerend" and every table and paragraph between; false
  // when there is no such block.
  bool RemoveFooterBlock(Position from);

  // Tables of the body, in document order (tables in tables not counted).
  std::vector<pugi::xml_node> Tables() const;
  // The innermost table holding `node`; none outside tables.
  static pugi::xml_node TableOf(pugi::xml_node node);
  // The table of the body (one of Tables()) holding `node`, also from a
  // table inside one of its cells; none outside tables.
  pugi::xml_node BodyTableOf(pugi::xml_node node) const;
  // Number of a table in Tables() from 1; 0 when it is none of them.
  int TableNumber(pugi::xml_node table) const;

  // Rows and cells, numbered from 1; null nodes when beyond the table.
  static int RowCount(pugi::xml_node table);
  static int ColumnCount(pugi::xml_node table);
  static pugi::xml_node Row(pugi::xml_node table, int row);
  static pugi::xml_node Cell(pugi::xml_node table, int row, int column);
  // The texts of a cell's paragraphs joined by CR; of a row's cells joined
  // by TAB.
  static std::string CellText(pugi::xml_node cell);
  static std::string RowText(pugi::xml_node row);
  // 2 for an exact row height, 1 for an at-least height, 0 for auto.
  static int HeightRule(pugi::xml_node row);
  // Gives the row a height of at least `points` (in whole twips, rounded
  // down), in place of the height it had.
  static void SetRowHeight(pugi::xml_node row, double points);
  // Replaces the cell's content by `text` in the formatting of its first run
  // (written text, not searched again).
  void SetCellText(pugi::xml_node cell, const std::string& text);
  // Replaces the content of `cell` by a copy of the content of `from` (a
  // cell, of this document or not); the cell keeps its own properties.
  static void CopyCellContent(pugi::xml_node from, pugi::xml_node cell);
  // True when no paragraph inside the cell holds text, a picture or an object.
  static bool IsCellEmpty(pugi::xml_node cell);
  // Inserts before row `before` a copy of it with every cell emptied;
  // answers the new row.
  pugi::xml_node InsertRowBefore(pugi::xml_node table, int before);
  // Inserts before row `before` (RowCount + 1: after the last row) a copy
  // of row `source`, its cells emptied when `emptied`; answers the new row.
  pugi::xml_node InsertRowCopy(pugi::xml_node table, int before, int source, bool emptied);
  // Cell `column` (from 1) of a row; null beyond it.
  static pugi::xml_node CellOfRow(pugi::xml_node row, int column);
  // Number of a row in its table, from 1.
  static int RowNumber(pugi::xml_node row);
  static void DeleteRow(pugi::xml_node table, int row);
  static void DeleteTable(pugi::xml_node table);
  // Moves rows `row` (from 2) to the last of `table` into a new table right
  // after it, with the table's properties and grid; answers the new table.
  // Two tables need a paragraph between them to stay two. Raises for the
  // first row or a row the table does not have.
  static pugi::xml_node SplitTable(pugi::xml_node table, int row);
  // Inserts a copy of `table` before `element` (a paragraph or table of the
  // body); the copy's values stay written. Answers the copy.
  pugi::xml_node InsertTableCopy(pugi::xml_node table, pugi::xml_node element);
  // Inserts before `element` an empty paragraph a point high (see
  // MakeThinParagraph); answers it.
  pugi::xml_node InsertThinParagraph(pugi::xml_node element, bool newPage);
  // Makes the empty paragraph `p` a point high, without spacing; with
  // `newPage` it begins a new page (a page break before it).
  static void MakeThinParagraph(pugi::xml_node p, bool newPage);

  // A page break at the end of the body.
  void AppendPageBreak();
  // The body's content as a copy.
  void CopyBody(BodyCopy& copy) const;
  // Appends a copy of `copy` at the end of the body.
  void AppendBody(const BodyCopy& copy);

  // Page size and margins of a section, in points; the distances of its
  // page header from the page's top and of its page footer from the page's
  // bottom; whether its first page and the document's even pages show
  // headers and footers of their own.
  struct PageSetup {
    double width = 595.3, height = 841.9;
    double top = 72, bottom = 72, left = 72, right = 72;
    double header = 36, footer = 36;
    bool titlePage = false, evenPages = false;
  };
  // A section of the body: its page setup, how it begins ("nextPage",
  // "continuous", "evenPage", "oddPage" or "nextColumn"), the relationship
  // ids of its page headers and footers (default, first, even; those it
  // does not name are the section's before it) and the paragraph that ends
  // it (null for the last, which the body's own properties end).
  struct Section {
    PageSetup page;
    std::string start;
    std::array<std::string, 3> headers, footers;
    pugi::xml_node end;
  };
  // The sections in document order; always one at least.
  std::vector<Section> Sections() const;
  // The last section's page setup.
  PageSetup Page() const;
  // The page header (or, with `footer`, the page footer) that page `page`
  // of the document, page `pageOfSection` (from 1) of `section`, shows,
  // parsed: the section's "first" one on its title page, its "even" one on
  // even pages when the document asks for them, else its "default" one.
  // Null when that page shows none or its part cannot be read.
  std::unique_ptr<pugi::xml_document> PagePart(const Section& section, bool footer, int pageOfSection, int page) const;
  // The document's default run font (styles.xml): face and size in points;
  // "" and 0 when the package gives none.
  std::string DefaultFontFace() const;
  double DefaultFontSize() const;
  // The package the document came from (its other parts: styles, theme).
  const Package& Parts() const { return package_; }

  // Protects the document so that only its form fields may be changed, as
  // Word's protect(2) does without a password: the enforced protection of
  // its settings part (made when the package has none).
  void ProtectForForms();

  // The whole document.xml as text.
  std::string Xml() const;
  // Saves the document (the package it came from, with this body) as a
  // .docx file: complete or not at all; raises QvException on failure.
  void Save(const std::string& file) const;

 private:
  Document() = default;
  void Load(const std::string& xml, const std::string& shownName);
  bool IsWritten(pugi::xml_node text) const;
  // A paragraph's text as the marker search reads it: written text as
  // '\x01', which no marker takes.
  std::string SearchText(pugi::xml_node paragraph) const;
  // True when the text of `node` (a paragraph's own, not its text boxes')
  // holds a "~" that no value wrote.
  bool HoldsTilde(pugi::xml_node node) const;
  pugi::xml_node NewRun(pugi::xml_node after, pugi::xml_node runProps, const std::string& value);

  Package package_;
  pugi::xml_document xml_;
  pugi::xml_node body_;
  std::unordered_set<const void*> written_;  // w:t nodes that values wrote
};

// The next paragraph after `p` in document order (also into and out of
// tables, and into the text boxes of `p`); null at the end of `body`.
pugi::xml_node NextParagraph(pugi::xml_node body, pugi::xml_node p);
// The first element named `name` below `node`, in document order; null when
// none.
pugi::xml_node FirstDescendant(pugi::xml_node node, const char* name);
// The formatting of the first run below `node` that has one; null when none.
pugi::xml_node FirstRunProperties(pugi::xml_node node);
// The text of a paragraph as the searches see it (runs' texts, a TAB for a
// tab, LF for a line break).
std::string ParagraphText(pugi::xml_node paragraph);

}  // namespace qv::word
