#include "output/uRtfWriter.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"

namespace qv {

namespace {

const char* AlignWord(TRtfWriter::Align a) {
  switch (a) {
    case TRtfWriter::Align::Left: return "\\ql";
    case TRtfWriter::Align::Right: return "\\qr";
    case TRtfWriter::Align::Centre: break;
  }
  return "\\qc";
}

}  // namespace

std::string RtfText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\line ";
    } else if (c == '\n') {
      out += "\\line ";
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // One UTF-8 sequence as its code point (a broken one as "?").
      unsigned cp = 0;
      size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
      bool ok = extra > 0 && i + extra < text.size() + 0;
      for (size_t k = 1; ok && k <= extra; ++k) {
        const unsigned char n = static_cast<unsigned char>(text[i + k]);
        if ((n & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (n & 0x3F);
      }
      if (!ok) {
        out += '?';
        continue;
      }
      i += extra;
      auto unit = [&out](unsigned u) { out += "\\u" + std::to_string(static_cast<int>(static_cast<int16_t>(u))) + "?"; };
      if (cp >= 0x10000) {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      } else {
        unit(cp);
      }
    }
  }
  return out;
}

int TRtfWriter::ColourIndex(unsigned rgb) {
  auto it = std::find(colours_.begin(), colours_.end(), rgb);
  if (it == colours_.end()) {
    colours_.push_back(rgb);
    return static_cast<int>(colours_.size());
  }
  return static_cast<int>(it - colours_.begin()) + 1;
}

void TRtfWriter::Paragraph(const std::string& text, bool bold, Align align) {
  body_ += std::string("\\pard\\plain") + AlignWord(align) + (bold ? "\\b " : " ") + RtfText(text) +
           (bold ? "\\b0" : "") + "\\par\n";
}

void TRtfWriter::SectionBreak() { body_ += "\\sect\\sbknone\n"; }

void TRtfWriter::PageBreak() { body_ += "\\pard\\plain\\page\n"; }

void TRtfWriter::TableRow(const std::vector<Cell>& cells) {
  body_ += "\\trowd\\trgaph108";
  int right = 0;
  for (const Cell& c : cells) {
    right += std::max(c.width, 1) * 20;
    body_ += "\\cellx" + std::to_string(right);
  }
  body_ += "\n";
  for (const Cell& c : cells) {
    body_ += std::string("\\pard\\plain\\intbl") + AlignWord(c.align);
    if (c.bold) body_ += "\\b";
    if (c.colour) body_ += "\\cf" + std::to_string(ColourIndex(*c.colour));
    body_ += " " + RtfText(c.text) + "\\cell\n";
  }
  body_ += "\\row\n";
}

void TRtfWriter::PageFooter(const std::string& text) { footer_ = text; }

std::string TRtfWriter::Text() const {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n{\\colortbl;";
  for (unsigned rgb : colours_)
    out += "\\red" + std::to_string((rgb >> 16) & 0xFF) + "\\green" + std::to_string((rgb >> 8) & 0xFF) + "\\blue" +
           std::to_string(rgb & 0xFF) + ";";
  out += "}\n\\fs20\n";
  if (!footer_.empty()) out += "{\\footer\\pard\\plain\\qc " + RtfText(footer_) + "\\par}\n";
  out += body_;
  out += "}";
  return out;
}

void TRtfWriter::Save(const std::string& file) const {
  if (!WriteFileAtomically(file, Text()))
    throw QvException("Cannot write the document " + std::filesystem::path(file).filename().string());
}

}  // namespace qv
