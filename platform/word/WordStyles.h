// qv::word::Styles: how a paragraph of a document looks by the document's own
// formatting, as a word processor resolves it for layout: its font (face,
// size, bold, italic), its spacing (before, after, line) and the borders and
// cell margins of its table. A value comes from the paragraph's own run or
// paragraph properties, else its character style, its paragraph style (the
// default paragraph style when it names none; each with the styles it is
// based on), its table's style, and the document defaults, in that order; a
// face given by the theme (w:asciiTheme="minorHAnsi" and the like) is the
// theme's minor or major Latin face. Read once from the styles and theme
// parts; safe to read across threads once made.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv::word {

class Document;

struct TextLook {
  std::string face;  // "" when nothing names one
  double size = 11;  // points
  bool bold = false;
  bool italic = false;
};

struct Spacing {
  double before = 0, after = 0;  // points
  enum class Rule { Auto, Exact, AtLeast } rule = Rule::Auto;
  double line = 1;  // Auto: times the font's line height; else points
};

// The horizontal borders and the top and bottom cell margins of a table, in
// points.
struct TableFrame {
  double top = 0, insideH = 0, bottom = 0;
  double cellTop = 0, cellBottom = 0;
};

class Styles {
 public:
  // The styles of `doc` (none when it has no styles part).
  explicit Styles(const Document& doc);
  Styles() = default;

  // The look of the text of `paragraph` (its first run's), and its spacing.
  TextLook LookOf(pugi::xml_node paragraph) const;
  Spacing SpacingOf(pugi::xml_node paragraph) const;
  TableFrame FrameOf(pugi::xml_node table) const;

 private:
  // The property sets that count for a paragraph, first the strongest:
  // run or paragraph ones (`child` of each w:rPr / w:pPr), from the
  // paragraph itself up to the document defaults.
  std::vector<pugi::xml_node> Chain(pugi::xml_node paragraph, const char* props) const;
  void AddStyle(const std::string& id, const char* props, std::vector<pugi::xml_node>& chain) const;
  std::string Face(pugi::xml_node fonts) const;

  pugi::xml_document styles_;
  std::map<std::string, pugi::xml_node> byId_;
  std::string defaultParagraphStyle_;
  std::string minorFace_, majorFace_;
};

}  // namespace qv::word
