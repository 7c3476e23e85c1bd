// qv::pdf::Document: one PDF document being drawn, over libharu. Pages of any
// size, UTF-8 text in the three Liberation faces (sans, mono, serif; regular,
// bold, italic), embedded and subset, text widths and word wrap in those
// faces; text that needs shaping (right-to-left and joining scripts, Indic
// conjuncts, marks) or letters those faces lack is shaped and drawn with a
// Noto face that has them (see TextShaper.h, GlyphFonts.h); lines and rectangles with width, dash and colour, pictures (see
// PdfPicture.h), and a save that leaves either the complete file or none.
// Coordinates are points from the top-left corner of a page, y downwards.
// Not safe for concurrent use: one call owns a document; documents of
// different calls share only the font faces, which never change once loaded.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace qv::pdf {

class GlyphFonts;
struct ShapedLine;

enum class FontFamily { Sans, Mono, Serif };

struct FontStyle {
  FontFamily family = FontFamily::Sans;
  bool bold = false;
  bool italic = false;
  bool operator<(const FontStyle& o) const {
    return std::tie(family, bold, italic) < std::tie(o.family, o.bold, o.italic);
  }
};

// A colour as 0xRRGGBB.
using Rgb = unsigned;

// Pen styles: solid, dashed, dotted, dash-dot, dash-dot-dot, and no line.
enum class LineDash { Solid, Dash, Dot, DashDot, DashDotDot, None };

// A picture loaded into one document; valid while that document lives.
struct Picture {
  void* handle = nullptr;
  unsigned width = 0;   // pixels
  unsigned height = 0;  // pixels
};

class Document {
 public:
  // An empty, compressed document. Raises QvException when libharu cannot
  // start.
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Adds a page of width × height points; answers its index (from 0).
  size_t AddPage(double width, double height);
  size_t PageCount() const { return pages_.size(); }

  // The advance width in points of `text` (UTF-8) in `font` at `size`
  // points. Raises QvException when the font file cannot be read.
  double TextWidth(const FontStyle& font, double size, std::string_view text);
  // The font's ascent above the baseline, and the distance from one line's
  // baseline to the next, in points at `size`.
  double Ascent(const FontStyle& font, double size);
  double LineHeight(const FontStyle& font, double size);
  // `text` broken into lines no wider than `width` (measured by `measure`):
  // breaks at blanks (the blank is dropped), a word wider than a line is
  // broken between characters; every line holds at least one character, so
  // the wrap always ends. CR LF, LF and CR end a line. An empty text gives
  // no line.
  // `measure` answers the width of one character (a UTF-8 sequence).
  static std::vector<std::string> WrapText(std::string_view text, double width,
                                           const std::function<double(std::string_view)>& measure);

  // Draws `text` with the top of its line at `top`.
  void DrawText(size_t page, double x, double top, std::string_view text, const FontStyle& font,
                double size, Rgb colour);
  // A straight line and a rectangle's outline; width 0 is the thinnest line
  // the device draws; LineDash::None draws nothing.
  void StrokeLine(size_t page, double x1, double y1, double x2, double y2, double width,
                  Rgb colour, LineDash dash);
  void StrokeRect(size_t page, double x, double y, double w, double h, double width, Rgb colour,
                  LineDash dash);
  // A rectangle filled with `colour` (no outline).
  void FillRect(size_t page, double x, double y, double w, double h, Rgb colour);
  // Loads the picture file (JPEG, PNG, BMP, GIF or ICO, told by its content).
  // Raises QvException for a file that cannot be read or decoded and for
  // metafiles (EMF, WMF), which are drawn to a bitmap of their size.
  Picture LoadPicture(const std::string& file);
  // The same for a picture's bytes; `shownName` names it in messages.
  Picture LoadPictureBytes(std::string bytes, const std::string& shownName);
  // Draws the picture stretched into the rectangle.
  void DrawPicture(size_t page, const Picture& picture, double x, double y, double w, double h);

  // Protects the document with `user` as its user password (128-bit
  // encryption); the owner password is drawn at random, so no one holds
  // more rights than a reader. Raises QvException for an empty password.
  void SetUserPassword(const std::string& user);

  // Writes the document to a temporary file beside `file` and moves it into
  // place: afterwards `file` is the complete document, or (on failure, which
  // raises QvException) untouched and no temporary file is left.
  void Save(const std::string& file);

  // The first failure libharu reported and no caller has seen yet.
  struct ErrorState;

 private:
  void* Font(const FontStyle& style);
  const ShapedLine& Shaped(const FontStyle& style, std::string_view text);
  void* Page(size_t index) const;
  void Check(const char* what);
  // Strokes the path that `path` lays on the page (given with its height).
  void Stroke(size_t page, double width, Rgb colour, LineDash dash,
              const std::function<void(void*, double)>& path);

  std::unique_ptr<ErrorState> error_;
  void* doc_ = nullptr;
  std::unique_ptr<GlyphFonts> glyphFonts_;  // the fonts of shaped lines
  // Texts shaped so far, by face and text: layouts measure the same letters
  // and cells over and over.
  std::unordered_map<std::string, std::unique_ptr<ShapedLine>> shaped_;
  std::vector<void*> pages_;
  std::map<FontStyle, void*> fonts_;
  // The pen each page's content stream has set last, so that runs of lines
  // of one pen set it once.
  struct Pen {
    double width = -1;
    Rgb colour = 0;
    LineDash dash = LineDash::Solid;
  };
  std::vector<Pen> pens_;
};

// The folder of the Liberation fonts (package fonts-liberation2).
std::string FontFolder();

}  // namespace qv::pdf
