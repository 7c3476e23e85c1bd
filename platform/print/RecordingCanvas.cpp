/*
 * Files each drawing call under the last page of the list, stamping texts with the current font
 * and brush, and lines and boxes with the pen width; the list always has a last page, since
 * construction and Reset leave one.
 */
#include "platform/print/RecordingCanvas.h"

namespace qv::print {

std::string RecordedPage::Texts() const {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i].text;
  return out;
}

void RecordingCanvas::DrawText(int x, int y, std::string_view text) {
  pages_.back().texts.push_back({x, y, std::string(text), font, brush});
}

void RecordingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
  pages_.back().lines.push_back({x1, y1, x2, y2, penWidth});
}

void RecordingCanvas::DrawRectangle(int x1, int y1, int x2, int y2) {
  pages_.back().boxes.push_back({x1, y1, x2, y2, penWidth});
}

void RecordingCanvas::DrawPicture(int x, int y, int w, int h, const std::string& picture) {
  pages_.back().pictures.push_back({x, y, w, h, picture});
}

}  // namespace qv::print
