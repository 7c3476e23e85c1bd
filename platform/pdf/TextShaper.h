// Shaping a line of text for the PDF documents: each letter gets a font that
// has it (the face the layout names, else a Noto face of the same weight),
// the line is split into runs of one font, script and direction, put in
// display order by the Unicode bidirectional algorithm, and each run shaped
// with HarfBuzz. Only what a script requires is applied (joining forms,
// conjuncts, marks, required ligatures); optional kerning and ligatures stay
// off, so a text in the layout's face measures the sum of its letters, as the
// layout has always measured it.
// Faces are loaded once per process and never change afterwards; shaping is
// safe across threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/PdfDocument.h"

struct hb_face_t;

namespace qv::pdf {

// One font file, with what a PDF font description needs, in font units.
struct FontFace {
  std::string file;
  std::string postScriptName;
  hb_face_t* face = nullptr;
  unsigned unitsPerEm = 1000;
  int ascender = 0, descender = 0, lineGap = 0, capHeight = 0;
  int bbox[4] = {0, 0, 0, 0};
  double italicAngle = 0;
  // The advance width of glyph `gid`, in font units.
  int Advance(unsigned gid) const;
  // The advance width of the letter `code` in this face, in font units; 0
  // when the face has no glyph for it.
  int AdvanceOfLetter(uint32_t code) const;
  // Letters below kPlainLimit that shaping leaves as they are in any text:
  // the face has a glyph for them that none of its substitutions or
  // positionings (but kerning and optional ligatures) reads or changes.
  static constexpr unsigned kPlainLimit = 0x0590;
  std::vector<bool> alwaysPlain;
  void* font = nullptr;  // the shaping font (hb_font_t)
};

struct ShapedGlyph {
  unsigned gid = 0;
  int advance = 0, xOffset = 0, yOffset = 0;  // font units
  // The bytes of the text this glyph shows (its cluster), from the line's start.
  size_t textStart = 0, textEnd = 0;
  bool clusterStart = true;  // the first glyph drawn for its cluster
};

struct ShapedRun {
  const FontFace* face = nullptr;
  bool rightToLeft = false;
  std::vector<ShapedGlyph> glyphs;  // in display order, left to right
};

struct ShapedLine {
  // True when shaping leaves the text as it is: left to right, every letter
  // in the layout's face as its own glyph at its own advance. Such a line is
  // drawn as text and `runs` stays empty.
  bool plain = true;
  std::vector<ShapedRun> runs;  // display order, left to right
  // The advance of the whole line at size 1 (ems).
  double width = 0;
};

// The file of the layout's face for `style` (the Liberation fonts).
std::string FontFile(const FontStyle& style);

// The face of the font file `file`, loaded once per process and kept;
// nullptr when the file cannot be read as a font.
const FontFace* FaceOfFile(const std::string& file);

// True when every letter of `text` is one shaping leaves as it is in
// `style`'s face (FontFace::alwaysPlain): the text is plain without shaping.
bool PlainAtAGlance(std::string_view text, const FontStyle& style);

// `text` (UTF-8, one line) shaped in `style`. Raises QvException when the
// layout's font file cannot be read.
ShapedLine ShapeLine(std::string_view text, const FontStyle& style);

}  // namespace qv::pdf
