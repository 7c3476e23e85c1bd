// Shaped lines in a libharu document: libharu draws text by its characters
// only, so each face a shaped line uses becomes a font of the document's own
// that places glyphs by their number (a composite font, identity-encoded),
// written into libharu's object tree, so that the document's saving and
// encryption cover it. At the end each font is embedded as the subset of its
// glyphs, with their widths and a map from glyphs to the text they show; each
// drawn line carries its text in reading order, so readers and search find
// the letters in logical order whatever order the glyphs are drawn in.
// Belongs to one Document; not safe for concurrent use.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/pdf/TextShaper.h"

namespace qv::pdf {

class GlyphFonts {
 public:
  explicit GlyphFonts(void* doc) : doc_(doc) {}

  // Draws `line`, shaped from `text`, at `size` points with its left end at
  // `x` and its baseline at `baseline` (the page's coordinates, y upwards).
  void Draw(void* page, const ShapedLine& line, std::string_view text, double x, double baseline, double size,
            Rgb colour);
  // Embeds the glyphs drawn so far; once, before the document is written.
  void Finish();
  // Gives libharu's UTF-8 font `font`, whose codes are the characters
  // themselves, a map from its codes to their letters in place of the one
  // libharu writes there (a map of codes to glyph numbers, which readers
  // cannot read as letters). Raises QvException when it cannot be added.
  void MapCodesToThemselves(void* font);

 private:
  struct Font {
    void* type0 = nullptr;
    void* cid = nullptr;
    void* descriptor = nullptr;
    std::map<unsigned, std::string> glyphs;  // glyph → the text it shows ("" for none)
  };
  Font& FontOf(const FontFace* face);

  void* doc_;
  std::map<const FontFace*, Font> fonts_;
  bool finished_ = false;
};

}  // namespace qv::pdf
