#include "platform/word/WordLayout.h"

#include <algorithm>
#include <cstring>

#include "platform/pdf/PdfDocument.h"

namespace qv::word {

namespace {

constexpr double kDefaultSize = 11;     // points, for runs that give none
constexpr double kCellMargins = 10.8;   // left and right default cell margins

bool On(pugi::xml_node flag) {
  if (!flag) return false;
  const std::string v = flag.attribute("w:val").value();
  return v.empty() || (v != "0" && v != "false" && v != "off");
}

double Twips(pugi::xml_attribute a) { return a.as_double() / 20.0; }

}  // namespace

struct Metrics::Font {
  pdf::FontStyle style;
  double size = kDefaultSize;
  std::string Key() const {
    return std::to_string(static_cast<int>(style.family)) + (style.bold ? "b" : "") +
           (style.italic ? "i" : "") + std::to_string(size);
  }
};

Metrics::Metrics() : pdf_(std::make_unique<pdf::Document>()) {}
Metrics::~Metrics() = default;

void Metrics::UseDefaults(const Document& doc) {
  defaultFace_ = doc.DefaultFontFace();
  defaultSize_ = doc.DefaultFontSize();
}

Metrics::Font Metrics::FontOf(pugi::xml_node paragraph) const {
  pugi::xml_node props = FirstRunProperties(paragraph);
  if (!props) props = paragraph.child("w:pPr").child("w:rPr");
  Font font;
  std::string face = props.child("w:rFonts").attribute("w:ascii").value();
  if (face.empty()) face = defaultFace_;
  auto has = [&](const char* part) { return face.find(part) != std::string::npos; };
  if (has("Times") || has("Serif") || has("Georgia") || has("Cambria") || has("Garamond"))
    font.style.family = pdf::FontFamily::Serif;
  else if (has("Courier") || has("Mono") || has("Consolas") || has("Lucida Console"))
    font.style.family = pdf::FontFamily::Mono;
  font.style.bold = On(props.child("w:b"));
  font.style.italic = On(props.child("w:i"));
  font.size = defaultSize_ > 0 ? defaultSize_ : kDefaultSize;
  if (pugi::xml_node sz = props.child("w:sz")) font.size = sz.attribute("w:val").as_double() / 2.0;
  if (font.size <= 0) font.size = kDefaultSize;
  return font;
}

double Metrics::CharWidth(const Font& font, std::string_view ch) {
  std::string key = font.Key();
  key += '\0';
  key.append(ch);
  auto it = widths_.find(key);
  if (it != widths_.end()) return it->second;
  const double w = pdf_->TextWidth(font.style, font.size, ch);
  widths_.emplace(std::move(key), w);
  return w;
}

double Metrics::LineHeight(const Font& font) {
  const std::string key = font.Key();
  auto it = lineHeights_.find(key);
  if (it != lineHeights_.end()) return it->second;
  const double h = pdf_->LineHeight(font.style, font.size);
  lineHeights_.emplace(key, h);
  return h;
}

int Metrics::LinesOf(pugi::xml_node paragraph, double width) {
  const std::string text = ParagraphText(paragraph);
  if (text.empty()) return 1;
  const Font font = FontOf(paragraph);
  std::string key = font.Key() + "/" + std::to_string(static_cast<int>(width)) + "/" + text;
  auto it = lines_.find(key);
  if (it != lines_.end()) return it->second;
  const auto wrapped = pdf::Document::WrapText(text, std::max(width, 1.0),
                                               [&](std::string_view ch) { return CharWidth(font, ch); });
  const int lines = std::max<int>(1, static_cast<int>(wrapped.size()));
  lines_.emplace(std::move(key), lines);
  return lines;
}

double Metrics::HeightOf(pugi::xml_node paragraph, double width) {
  pugi::xml_node spacing = paragraph.child("w:pPr").child("w:spacing");
  return LinesOf(paragraph, width) * LineHeight(FontOf(paragraph)) + Twips(spacing.attribute("w:before")) +
         Twips(spacing.attribute("w:after"));
}

double Metrics::CellWidth(pugi::xml_node table, pugi::xml_node cell, int column) const {
  pugi::xml_node w = cell.child("w:tcPr").child("w:tcW");
  const std::string type = w.attribute("w:type").value();
  double width = 0;
  if (w && (type.empty() || type == "dxa")) width = Twips(w.attribute("w:w"));
  if (width <= 0) {
    pugi::xml_node g = table.child("w:tblGrid").child("w:gridCol");
    for (int i = 1; g && i < column; ++i) g = g.next_sibling("w:gridCol");
    if (g) width = Twips(g.attribute("w:w"));
  }
  if (width <= 0) width = 100;
  return std::max(1.0, width - kCellMargins);
}

int Metrics::LinesOfRow(pugi::xml_node table, pugi::xml_node row) {
  int most = 1, column = 1;
  for (pugi::xml_node c = row.child("w:tc"); c; c = c.next_sibling("w:tc"), ++column) {
    const double width = CellWidth(table, c, column);
    int lines = 0;
    for (pugi::xml_node p = c.child("w:p"); p; p = p.next_sibling("w:p")) lines += LinesOf(p, width);
    most = std::max(most, lines);
  }
  return most;
}

double Metrics::HeightOfRow(pugi::xml_node table, pugi::xml_node row) {
  double most = 0;
  int column = 1;
  for (pugi::xml_node c = row.child("w:tc"); c; c = c.next_sibling("w:tc"), ++column) {
    const double width = CellWidth(table, c, column);
    double h = 0;
    for (pugi::xml_node p = c.child("w:p"); p; p = p.next_sibling("w:p")) h += HeightOf(p, width);
    most = std::max(most, h);
  }
  if (pugi::xml_node rule = row.child("w:trPr").child("w:trHeight")) {
    const double h = Twips(rule.attribute("w:val"));
    const std::string kind = rule.attribute("w:hRule").value();
    if (kind == "exact") return h;
    if (kind != "auto") most = std::max(most, h);
  }
  return most;
}

Layout::Layout(const Document& doc, Metrics& metrics) {
  const Document::PageSetup page = doc.Page();
  const double avail = std::max(1.0, page.height - page.top - page.bottom);
  body_ = avail;
  const double width = std::max(1.0, page.width - page.left - page.right);
  int at = 1;
  double y = 0;
  auto place = [&](pugi::xml_node node, double h) {
    if (y > 0 && y + h > avail) {
      ++at;
      y = 0;
    }
    if (starts_.size() < static_cast<size_t>(at)) starts_.resize(static_cast<size_t>(at));
    if (!starts_[static_cast<size_t>(at - 1)]) starts_[static_cast<size_t>(at - 1)] = node;
    first_.emplace(node.internal_object(), at);
    tops_.emplace(node.internal_object(), y);
    y += h;
  };
  for (pugi::xml_node c : doc.Body().children()) {
    const std::string_view name = c.name();
    if (name == "w:p") {
      if (On(c.child("w:pPr").child("w:pageBreakBefore")) && y > 0) {
        ++at;
        y = 0;
      }
      place(c, metrics.HeightOf(c, width));
      pugi::xml_node br = FirstDescendant(c, "w:br");
      if (br && std::string_view(br.attribute("w:type").value()) == "page") {
        ++at;
        y = 0;
      }
    } else if (name == "w:tbl") {
      int firstPage = 0;
      for (pugi::xml_node r = c.child("w:tr"); r; r = r.next_sibling("w:tr")) {
        place(r, metrics.HeightOfRow(c, r));
        if (!firstPage) firstPage = at;
      }
      first_[c.internal_object()] = firstPage ? firstPage : at;
      last_[c.internal_object()] = at;
    }
  }
  pages_ = at;
}

pugi::xml_node Layout::StartOf(int page) const {
  return page >= 1 && static_cast<size_t>(page) <= starts_.size() ? starts_[static_cast<size_t>(page - 1)]
                                                                   : pugi::xml_node();
}

int Layout::PageOf(pugi::xml_node node) const {
  for (pugi::xml_node n = node; n; n = n.parent()) {
    auto it = first_.find(n.internal_object());
    if (it != first_.end()) return it->second;
  }
  return 0;
}

double Layout::TopOf(pugi::xml_node node) const {
  for (pugi::xml_node n = node; n; n = n.parent()) {
    auto it = tops_.find(n.internal_object());
    if (it != tops_.end()) return it->second;
  }
  return 0;
}

int Layout::PagesOf(pugi::xml_node table) const {
  auto f = first_.find(table.internal_object());
  auto l = last_.find(table.internal_object());
  if (f == first_.end() || l == last_.end()) return 0;
  return l->second - f->second + 1;
}

}  // namespace qv::word
