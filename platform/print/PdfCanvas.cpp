/*
 * Turns drawing calls in device units into drawing on the current page of a PDF document, in
 * points. StartDocument creates the document, NewPage moves page_ on, and SaveDocument or
 * DropDocument ends it. While doc_ is null, drawing calls do nothing.
 */
#include "platform/print/PdfCanvas.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pdf/PdfDocument.h"

namespace qv::print {

namespace {

// Colour holds red in its lowest byte and Rgb in its highest, so the outer bytes change places:
// 0x123456 becomes 0x563412.
qv::pdf::Rgb RgbOf(Colour c) {
  return static_cast<qv::pdf::Rgb>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

}  // namespace

PdfCanvas::PdfCanvas(int width, int height, int dpi) : Canvas(dpi), width_(width), height_(height) {}

PdfCanvas::~PdfCanvas() = default;

void PdfCanvas::StartDocument() {
  doc_ = std::make_unique<qv::pdf::Document>();
  page_ = doc_->AddPage(Pt(width_), Pt(height_));
}

void PdfCanvas::NewPage() {
  if (doc_) page_ = doc_->AddPage(Pt(width_), Pt(height_));
}

size_t PdfCanvas::PageCount() const { return doc_ ? doc_->PageCount() : 0; }

void PdfCanvas::SaveDocument(const std::string& file) {
  if (!doc_) return;
  // The document is moved out first, so the canvas is without one even when Save raises.
  std::unique_ptr<qv::pdf::Document> doc = std::move(doc_);
  doc->Save(file);
}

void PdfCanvas::DropDocument() { doc_.reset(); }

void PdfCanvas::DrawText(int x, int y, std::string_view text) {
  if (!doc_) return;
  const qv::pdf::FontStyle face = FaceOf(font);
  const double w = doc_->TextWidth(face, font.size, text);
  const double h = doc_->LineHeight(face, font.size);
  // The background has to be painted before the text, which it would otherwise cover.
  if ((brush & 0xFFFFFF) != kWhite) doc_->FillRect(page_, Pt(x), Pt(y), w, h, RgbOf(brush));
  doc_->DrawText(page_, Pt(x), Pt(y), text, face, font.size, RgbOf(font.colour));
  const double ascent = doc_->Ascent(face, font.size);
  const double thickness = font.size / 18.0;
  if (font.underline) {
    const double at = Pt(y) + ascent + font.size * 0.1;
    doc_->StrokeLine(page_, Pt(x), at, Pt(x) + w, at, thickness, RgbOf(font.colour), qv::pdf::LineDash::Solid);
  }
  if (font.strikeout) {
    // Measured from the top of the text, so the line crosses the letters above the baseline.
    const double at = Pt(y) + ascent * 0.65;
    doc_->StrokeLine(page_, Pt(x), at, Pt(x) + w, at, thickness, RgbOf(font.colour), qv::pdf::LineDash::Solid);
  }
}

void PdfCanvas::DrawLine(int x1, int y1, int x2, int y2) {
  if (!doc_) return;
  doc_->StrokeLine(page_, Pt(x1), Pt(y1), Pt(x2), Pt(y2), Pt(penWidth), 0, qv::pdf::LineDash::Solid);
}

void PdfCanvas::DrawRectangle(int x1, int y1, int x2, int y2) {
  if (!doc_) return;
  // The corners may come in any order: (500,300) and (50,50) give left 50, top 50, width 450 and
  // height 250.
  const int left = std::min(x1, x2), top = std::min(y1, y2);
  doc_->StrokeRect(page_, Pt(left), Pt(top), Pt(std::abs(x2 - x1)), Pt(std::abs(y2 - y1)), Pt(penWidth), 0,
                   qv::pdf::LineDash::Solid);
}

void PdfCanvas::DrawPicture(int x, int y, int w, int h, const std::string& picture) {
  if (!doc_) return;
  doc_->DrawPicture(page_, doc_->LoadPictureBytes(picture, "a printed picture"), Pt(x), Pt(y), Pt(w), Pt(h));
}

}  // namespace qv::print
