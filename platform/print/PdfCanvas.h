// qv::print::PdfCanvas: a canvas that draws each page into a PDF document
// through the PDF layer (Liberation faces, UTF-8 text): texts on their brush
// when it is not white, underline and strike-out as lines, lines and
// rectangles in the pen's width. Pages are of one size in device units. Not
// safe for concurrent use.
#pragma once

#include <memory>
#include <string>

#include "platform/print/Canvas.h"

namespace qv::pdf {
class Document;
}

namespace qv::print {

class PdfCanvas : public Canvas {
 public:
  // A canvas of pages `width` × `height` device units at `dpi`; it draws
  // nothing until a document is started.
  PdfCanvas(int width, int height, int dpi);
  ~PdfCanvas() override;

  // Starts a new document with its first page; a document not saved is dropped.
  void StartDocument();
  bool HasDocument() const { return doc_ != nullptr; }
  // Adds the next page (StartDocument first).
  void NewPage();
  size_t PageCount() const;
  // Writes the document to `file` (complete or not at all) and drops it.
  // Raises QvException when it cannot be written.
  void SaveDocument(const std::string& file);
  // Drops the document without writing it.
  void DropDocument();

 protected:
  void DrawText(int x, int y, std::string_view text) override;
  void DrawLine(int x1, int y1, int x2, int y2) override;
  void DrawRectangle(int x1, int y1, int x2, int y2) override;
  void DrawPicture(int x, int y, int w, int h, const std::string& picture) override;

 private:
  double Pt(int units) const { return units * PointsPerUnit(); }
  int width_, height_;
  std::unique_ptr<qv::pdf::Document> doc_;
  size_t page_ = 0;
};

}  // namespace qv::print
