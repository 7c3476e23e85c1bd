// qv::print::Canvas: the drawing surface of a printer page or of a preview
// image, in device units (dots at the canvas's resolution; y grows
// downwards): a current font, brush and pen, text measured with the metrics
// of the Liberation faces (through the PDF layer), and text, lines and
// rectangles. The implementations record what is drawn (RecordingCanvas.h)
// or draw it into a PDF document (PdfCanvas.h). Not safe for concurrent use:
// one owner per canvas.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qv::pdf {
class Document;
struct FontStyle;
}  // namespace qv::pdf

namespace qv::print {

// A colour as the platform writes it: 0x00BBGGRR.
using Colour = int;
constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;

struct Font {
  std::string name = "Arial";  // faces are chosen by name: mono, serif or sans
  int size = 10;               // points
  Colour colour = kBlack;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool operator==(const Font&) const = default;
};

// The PDF face that stands for a font name: "Courier..." and names holding
// "MONO" or "CONSOLE" the monospaced face, "Times..." and names holding
// "SERIF" (not "SANS SERIF") the serif face, every other name the sans face;
// letter case does not count.
qv::pdf::FontStyle FaceOf(const Font& font);

class Canvas {
 public:
  // A canvas of `dpi` device units per inch.
  explicit Canvas(int dpi);
  virtual ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int Dpi() const { return dpi_; }
  // Changes the resolution (the preview zooms); metrics follow.
  void SetDpi(int dpi) { dpi_ = dpi; }

  Font font;
  Colour brush = kWhite;  // the text background
  int penWidth = 1;       // dots

  // The advance width of `text` (UTF-8) in the current font, in device
  // units, to the nearest unit. Raises QvException when the font file
  // cannot be read.
  int TextWidth(std::string_view text);
  // The height of a line of the current font (ascent plus descent), in
  // device units; the same for every text.
  int TextHeight(std::string_view text);
  // The extra room between lines that the font asks for; 0 for these faces.
  int ExternalLeading() const { return 0; }

  // The pen's position, which a line starts from.
  void MoveTo(int x, int y);
  // A line from the pen's position to (x, y), which becomes the pen's position.
  void LineTo(int x, int y);
  // `text` with the top of its line at y.
  void TextOut(int x, int y, std::string_view text);
  // The outline of the rectangle between two corners.
  void Rectangle(int x1, int y1, int x2, int y2);
  // A picture file's bytes (a kind the PDF layer takes) stretched into the
  // rectangle of width w and height h from (x, y). Raises QvException for
  // bytes that do not decode.
  void StretchDraw(int x, int y, int w, int h, const std::string& picture);
  int PenX() const { return penX_; }
  int PenY() const { return penY_; }

 protected:
  virtual void DrawText(int x, int y, std::string_view text) = 0;
  virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
  virtual void DrawRectangle(int x1, int y1, int x2, int y2) = 0;
  virtual void DrawPicture(int x, int y, int w, int h, const std::string& picture) = 0;
  // Points of one device unit.
  double PointsPerUnit() const { return 72.0 / dpi_; }

 private:
  qv::pdf::Document& Metrics();
  int dpi_;
  int penX_ = 0, penY_ = 0;
  std::unique_ptr<qv::pdf::Document> metrics_;
};

}  // namespace qv::print
