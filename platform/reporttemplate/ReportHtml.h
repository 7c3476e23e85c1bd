// The HTML that report templates' HTML views (TfrxHtmlView) print: a small
// subset read into blocks. Paragraphs (p, div, center), headings (h1 to h6)
// and line breaks (br) start blocks; b/strong, i/em and u style the block
// they cover whole; "text-align: center" (or center) and "font-size: <n>px"
// in a style attribute apply to their element; img with a data: URI is a
// picture block. Other tags are dropped and their text kept; the common
// entities are decoded. Free functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::reporttemplate {

struct HtmlBlock {
  std::string text;  // UTF-8, without tags
  bool bold = false, italic = false, underline = false, center = false;
  double fontSize = 0;      // points; 0 for the view's own size
  std::string picture;      // the decoded bytes of an img's data: URI ("" for text)
  double pictureWidth = 0;  // pixels the img asks for (0: its own size)
  double pictureHeight = 0;
};

std::vector<HtmlBlock> ReadHtml(std::string_view html);

}  // namespace qv::reporttemplate
