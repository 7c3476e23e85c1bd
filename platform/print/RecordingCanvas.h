// qv::print::RecordingCanvas: a canvas that keeps what is drawn on it, page
// by page: the texts with their positions, fonts and brush, the lines with
// their pen width, the rectangles and the pictures. Tests read it, and so does the preview,
// whose page image it is. Not safe for concurrent use.
#pragma once

#include <string>
#include <vector>

#include "platform/print/Canvas.h"

namespace qv::print {

struct PlacedText {
  int x = 0, y = 0;  // top left of the text's line
  std::string text;  // UTF-8
  Font font;
  Colour brush = kWhite;
};

struct PlacedLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 1;
};

struct PlacedBox {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 1;
};

struct PlacedPicture {
  int x = 0, y = 0, w = 0, h = 0;
  std::string bytes;  // the picture file's
};

struct RecordedPage {
  std::vector<PlacedText> texts;
  std::vector<PlacedLine> lines;
  std::vector<PlacedBox> boxes;
  std::vector<PlacedPicture> pictures;
  // The texts in drawing order joined by "|" (what tests compare).
  std::string Texts() const;
};

class RecordingCanvas : public Canvas {
 public:
  // A canvas of `dpi` units per inch holding one empty page.
  explicit RecordingCanvas(int dpi) : Canvas(dpi), pages_(1) {}

  const std::vector<RecordedPage>& Pages() const { return pages_; }
  RecordedPage& CurrentPage() { return pages_.back(); }
  // Starts the next page.
  void NewPage() { pages_.emplace_back(); }
  // Empties the current page (the preview clears its image to white).
  void ClearPage() { pages_.back() = RecordedPage(); }
  // Forgets every page and starts one empty page.
  void Reset() { pages_.assign(1, RecordedPage()); }

 protected:
  void DrawText(int x, int y, std::string_view text) override;
  void DrawLine(int x1, int y1, int x2, int y2) override;
  void DrawRectangle(int x1, int y1, int x2, int y2) override;
  void DrawPicture(int x, int y, int w, int h, const std::string& picture) override;

 private:
  std::vector<RecordedPage> pages_;
};

}  // namespace qv::print
