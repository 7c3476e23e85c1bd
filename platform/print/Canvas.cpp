/*
 * Turns the public drawing calls into the virtual Draw calls that a subclass supplies, and
 * measures text for callers. A font name becomes a PDF face, a PDF document made on first use
 * measures in points, and the result is rounded to device units. The pen position is kept here, so
 * successive LineTo calls join up.
 */
#include "platform/print/Canvas.h"

#include <cmath>

#include "platform/pdf/PdfDocument.h"

namespace qv::print {

namespace {

bool Holds(const std::string& upper, const char* part) { return upper.find(part) != std::string::npos; }

}  // namespace

qv::pdf::FontStyle FaceOf(const Font& font) {
  std::string upper;
  for (char c : font.name) upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  qv::pdf::FontStyle style;
  style.bold = font.bold;
  style.italic = font.italic;
  // Mono is tested first, so "DejaVu Sans Mono" does not end up as sans.
  if (upper.rfind("COURIER", 0) == 0 || Holds(upper, "MONO") || Holds(upper, "CONSOLE"))
    style.family = qv::pdf::FontFamily::Mono;
  else if (upper.rfind("TIMES", 0) == 0 || (Holds(upper, "SERIF") && !Holds(upper, "SANS")))
    style.family = qv::pdf::FontFamily::Serif;
  else
    style.family = qv::pdf::FontFamily::Sans;
  return style;
}

Canvas::Canvas(int dpi) : dpi_(dpi > 0 ? dpi : 72) {}

// Defined where Document is a complete type: metrics_ must delete one, and the header only
// declares it.
Canvas::~Canvas() = default;

qv::pdf::Document& Canvas::Metrics() {
  if (!metrics_) metrics_ = std::make_unique<qv::pdf::Document>();
  return *metrics_;
}

int Canvas::TextWidth(std::string_view text) {
  if (text.empty()) return 0;
  const double points = Metrics().TextWidth(FaceOf(font), font.size, text);
  // 72 points at 300 dpi: 72 / 0.24 = 300 units.
  return static_cast<int>(std::lround(points / PointsPerUnit()));
}

int Canvas::TextHeight(std::string_view) {
  const double points = Metrics().LineHeight(FaceOf(font), font.size);
  return static_cast<int>(std::lround(points / PointsPerUnit()));
}

void Canvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void Canvas::LineTo(int x, int y) {
  DrawLine(penX_, penY_, x, y);
  MoveTo(x, y);
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  if (!text.empty()) DrawText(x, y, text);
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) { DrawRectangle(x1, y1, x2, y2); }

void Canvas::StretchDraw(int x, int y, int w, int h, const std::string& picture) { DrawPicture(x, y, w, h, picture); }

}  // namespace qv::print
