// TRtfWriter: an RTF document built paragraph by paragraph and row by row:
// bold and aligned paragraphs, continuous section breaks, table rows with
// cell widths, bold, colour and alignment, and a page footer. Word and the
// other word processors open it, also under a ".doc" name. The one RTF
// writer of document output. Not safe for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

class TRtfWriter {
 public:
  enum class Align { Left, Centre, Right };
  struct Cell {
    std::string text;
    int width = 0;  // points
    bool bold = false;
    Align align = Align::Left;
    std::optional<unsigned> colour;  // 0xRRGGBB
  };

  // One paragraph (line ends in the text become line breaks).
  void Paragraph(const std::string& text, bool bold, Align align);
  // A continuous section break.
  void SectionBreak();
  // The next content starts on a new page.
  void PageBreak();
  void TableRow(const std::vector<Cell>& cells);
  // The page footer of the first section.
  void PageFooter(const std::string& text);

  std::string Text() const;
  // Writes the document to `file`: complete or not at all; raises
  // QvException on failure.
  void Save(const std::string& file) const;

 private:
  int ColourIndex(unsigned rgb);
  std::string body_;
  std::string footer_;
  std::vector<unsigned> colours_;
};

// `text` as RTF text: control characters escaped, non-ASCII characters as
// Unicode escapes, line ends as line breaks.
std::string RtfText(const std::string& text);

}  // namespace qv
