#include "platform/word/WordLayout.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/TextShaper.h"
#include "platform/word/WordStyles.h"

namespace qv::word {

namespace {

constexpr double kCellMargins = 10.8;  // left and right default cell margins
// The face the office gives text that names none (its default for Word documents).
constexpr char kDefaultFace[] = "Calibri";

double Twips(pugi::xml_attribute a) { return a.as_double() / 20.0; }

// Points rounded to whole twips, as the office keeps its measures.
double WholeTwips(double points) { return std::round(points * 20.0) / 20.0; }

bool On(pugi::xml_node flag) {
  if (!flag) return false;
  const std::string v = flag.attribute("w:val").value();
  return v.empty() || (v != "0" && v != "false" && v != "off");
}

// The face the office prints `family` in: fontconfig's match, as the office
// asks it; the Liberation face of the style when fontconfig finds nothing.
const pdf::FontFace* FaceFor(const std::string& family, bool bold, bool italic) {
  static std::mutex mutex;
  static std::unordered_map<std::string, const pdf::FontFace*> found;
  const std::string key = family + (bold ? "/b" : "/") + (italic ? "i" : "");
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = found.find(key); it != found.end()) return it->second;
  std::string file;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  const pdf::FontFace* face = file.empty() ? nullptr : pdf::FaceOfFile(file);
  if (!face) face = pdf::FaceOfFile(pdf::FontFile({pdf::FontFamily::Sans, bold, italic}));
  if (!face) throw QvException("No font is installed to measure the Word document with");
  found.emplace(key, face);
  return face;
}

// The text of a paragraph as the office lays it out: a page break inside a
// table cell is dropped there (the row goes on on its line).
std::string LaidOutText(pugi::xml_node paragraph) {
  bool inCell = false;
  for (pugi::xml_node n = paragraph.parent(); n && !inCell; n = n.parent()) inCell = std::string_view(n.name()) == "w:tc";
  if (!inCell || !paragraph.select_node(".//w:br[@w:type='page']")) return ParagraphText(paragraph);
  pugi::xml_document copy;
  pugi::xml_node p = copy.append_copy(paragraph);
  for (pugi::xpath_node br : p.select_nodes(".//w:br[@w:type='page']")) br.node().parent().remove_child(br.node());
  return ParagraphText(p);
}

}  // namespace

struct Metrics::Font {
  const pdf::FontFace* face = nullptr;
  double size = 11;
  Spacing spacing;
  std::string Key() const { return face->file + "/" + std::to_string(size); }
};

Metrics::Metrics() : styles_(std::make_unique<Styles>()) {}
Metrics::~Metrics() = default;

void Metrics::UseStyles(const Document& doc) {
  styles_ = std::make_unique<Styles>(doc);
  frames_.clear();
  lines_.clear();
}

Metrics::Font Metrics::FontOf(pugi::xml_node paragraph) const {
  const TextLook look = styles_->LookOf(paragraph);
  Font font;
  font.face = FaceFor(look.face.empty() ? kDefaultFace : look.face, look.bold, look.italic);
  font.size = look.size > 0 ? look.size : 11;
  return font;
}

double Metrics::CharWidth(const Font& font, std::string_view ch) {
  std::string key = font.Key();
  key += '\0';
  key.append(ch);
  auto it = widths_.find(key);
  if (it != widths_.end()) return it->second;
  // The letter's code point (UTF-8).
  uint32_t code = static_cast<unsigned char>(ch[0]);
  if (code >= 0xC0 && ch.size() > 1) {
    const int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : 1;
    code &= 0x3F >> more;
    for (int i = 1; i <= more && static_cast<size_t>(i) < ch.size(); ++i)
      code = (code << 6) | (static_cast<unsigned char>(ch[static_cast<size_t>(i)]) & 0x3F);
  }
  int advance = font.face->AdvanceOfLetter(code);
  if (advance <= 0) advance = static_cast<int>(font.face->unitsPerEm / 2);  // a letter the face lacks
  const double w = advance * font.size / font.face->unitsPerEm;
  widths_.emplace(std::move(key), w);
  return w;
}

double Metrics::LineHeight(const Font& font) {
  const double scale = font.size / font.face->unitsPerEm;
  return WholeTwips(font.face->ascender * scale) + WholeTwips(-font.face->descender * scale) +
         WholeTwips(font.face->lineGap * scale);
}

int Metrics::LinesOf(pugi::xml_node paragraph, double width) {
  const std::string text = LaidOutText(paragraph);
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

namespace {

constexpr double kEmuPerPoint = 12700;

double Emu(pugi::xml_attribute a) { return a.as_double() / kEmuPerPoint; }

// A length of a VML style ("72pt", "1in", "2.5cm", "20mm", "96px"), in points.
double StyleLength(const std::string& style, const std::string& property) {
  const size_t at = (";" + style).find(";" + property + ":");
  if (at == std::string::npos) return 0;
  const std::string value = style.substr(at + property.size() + 1, style.find(';', at) - at - property.size() - 1);
  char* end = nullptr;
  const double n = std::strtod(value.c_str(), &end);
  const std::string unit = Trim(end ? std::string(end) : std::string());
  if (unit == "in") return n * 72;
  if (unit == "cm") return n * 72 / 2.54;
  if (unit == "mm") return n * 72 / 25.4;
  if (unit == "px" || unit.empty()) return n * 0.75;
  return n;  // pt
}

bool InPagePart(pugi::xml_node node) {
  pugi::xml_node top = node;
  while (top.parent() && top.parent().type() == pugi::node_element) top = top.parent();
  const std::string_view root = top.name();
  return root == "w:hdr" || root == "w:ftr";
}

// Calls `onPicture` for each picture of a paragraph's own runs (not of its
// text boxes' paragraphs): a drawing's wp:inline or wp:anchor, or a VML
// shape of a w:pict or w:object.
template <class OnPicture>
void EachPicture(pugi::xml_node node, const OnPicture& onPicture) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = c.name();
    if (name == "w:p" || name == "w:tbl" || name == "w:txbxContent") continue;
    if (name == "w:drawing") {
      for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling())
        if (d.type() == pugi::node_element) onPicture(d);
    } else if (name == "w:pict" || name == "w:object") {
      for (pugi::xml_node shape = c.first_child(); shape; shape = shape.next_sibling())
        if (shape.type() == pugi::node_element && shape.attribute("style")) {
          onPicture(shape);
          break;
        }
    } else {
      EachPicture(c, onPicture);
    }
  }
}

}  // namespace

double Metrics::BesideHeight(pugi::xml_node paragraph) { return PicturesOf(paragraph).besideBottom; }

bool Metrics::PushesText(pugi::xml_node paragraph) {
  return !InPagePart(paragraph) && PicturesOf(paragraph).pushed > 0;
}

Metrics::Pictures Metrics::PicturesOf(pugi::xml_node paragraph) {
  Pictures found;
  EachPicture(paragraph, [&](pugi::xml_node picture) {
    const std::string_view name = picture.name();
    if (name == "wp:inline") {
      found.inlineHeight = std::max(found.inlineHeight, Emu(picture.child("wp:extent").attribute("cy")) +
                                                            Emu(picture.attribute("distT")) + Emu(picture.attribute("distB")));
    } else if (name == "wp:anchor") {
      // Text goes above and below a picture that asks for it, beside one it
      // may wrap around, and over or under one it need not wrap.
      const double height = Emu(picture.child("wp:extent").attribute("cy")) + Emu(picture.attribute("distT")) +
                            Emu(picture.attribute("distB"));
      const std::string from = picture.child("wp:positionV").attribute("relativeFrom").value();
      const double offset = picture.child("wp:positionV").child("wp:posOffset").text().as_double() / kEmuPerPoint;
      const double bottom = (from == "paragraph" || from == "line" ? offset : 0) + height;
      if (picture.child("wp:wrapTopAndBottom")) {
        found.pushed += height;
        found.anchoredBottom = std::max(found.anchoredBottom, bottom);
      } else if (picture.child("wp:wrapSquare") || picture.child("wp:wrapTight") || picture.child("wp:wrapThrough")) {
        found.besideBottom = std::max(found.besideBottom, bottom);
      }
    } else {
      // VML: an inline shape, unless it is positioned.
      const std::string style = picture.attribute("style").value();
      if (style.find("position:absolute") != std::string::npos) return;
      found.inlineHeight = std::max(found.inlineHeight, StyleLength(style, "height"));
    }
  });
  return found;
}

double Metrics::HeightOf(pugi::xml_node paragraph, double width) {
  const Spacing spacing = styles_->SpacingOf(paragraph);
  const Font font = FontOf(paragraph);
  const double natural = LineHeight(font);
  double line = natural;
  if (spacing.rule == Spacing::Rule::Auto) line = WholeTwips(natural * spacing.line);
  else if (spacing.rule == Spacing::Rule::Exact) line = spacing.line;
  else line = std::max(natural, spacing.line);
  const int lines = LinesOf(paragraph, width);
  double height = lines * line;
  const Pictures pictures = PicturesOf(paragraph);
  if (pictures.inlineHeight > 0 && spacing.rule != Spacing::Rule::Exact) {
    // An inline picture stands on its line's baseline, below which the
    // line's text keeps its descent: that line is as tall as both.
    const bool text = !LaidOutText(paragraph).empty();
    const double descent = WholeTwips(-font.face->descender * font.size / font.face->unitsPerEm);
    double tall = std::max(natural, pictures.inlineHeight + (text ? descent : 0));
    tall = spacing.rule == Spacing::Rule::Auto ? tall + line - natural : std::max(tall, spacing.line);
    height += std::max(0.0, tall - line);
  }
  // A picture that text goes above and below pushes the paragraphs after
  // its own down; a page header or footer grows to hold it.
  if (pictures.pushed > 0) {
    if (InPagePart(paragraph)) {
      height = std::max(height, pictures.anchoredBottom);
    } else {
      // The office sets the line it pushes below the picture apart by the
      // room proportional spacing adds once more.
      height += pictures.pushed + (spacing.rule == Spacing::Rule::Auto ? std::max(0.0, line - natural) : 0.0);
    }
  }
  return height + spacing.before + spacing.after;
}

double Metrics::CellWidth(pugi::xml_node table, pugi::xml_node cell, int column) const {
  // The table's grid gives the widths the office lays out (a cell's own
  // width where there is no grid), over the grid columns the cell spans.
  int from = 1;
  for (pugi::xml_node c = cell.parent().child("w:tc"); c && c != cell; c = c.next_sibling("w:tc"))
    from += std::max(1, c.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
  const int span = std::max(1, cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
  double width = 0;
  pugi::xml_node g = table.child("w:tblGrid").child("w:gridCol");
  for (int i = 1; g && i < from; ++i) g = g.next_sibling("w:gridCol");
  for (int i = 0; g && i < span; ++i, g = g.next_sibling("w:gridCol")) width += Twips(g.attribute("w:w"));
  if (width <= 0) {
    pugi::xml_node w = cell.child("w:tcPr").child("w:tcW");
    const std::string type = w.attribute("w:type").value();
    if (w && (type.empty() || type == "dxa")) width = Twips(w.attribute("w:w"));
  }
  (void)column;
  if (width <= 0) width = 100;
  return std::max(1.0, width - kCellMargins);
}

double Metrics::SpaceBefore(pugi::xml_node paragraph) const { return styles_->SpacingOf(paragraph).before; }

double Metrics::Tail(pugi::xml_node paragraph) {
  const Spacing spacing = styles_->SpacingOf(paragraph);
  double tail = spacing.after;
  // Proportional spacing puts its extra below each line.
  if (spacing.rule == Spacing::Rule::Auto && spacing.line > 1) {
    const double natural = LineHeight(FontOf(paragraph));
    tail += WholeTwips(natural * spacing.line) - natural;
  }
  return tail;
}

const TableFrame& Metrics::FrameOf(pugi::xml_node table) {
  // Tables of one style without borders or margins of their own share
  // their frame; the others are measured each time.
  pugi::xml_node own = table.child("w:tblPr");
  if (own.child("w:tblBorders") || own.child("w:tblCellMar")) {
    measuredFrame_ = std::make_unique<TableFrame>(styles_->FrameOf(table));
    return *measuredFrame_;
  }
  auto& kept = frames_[own.child("w:tblStyle").attribute("w:val").value()];
  if (!kept) kept = std::make_unique<TableFrame>(styles_->FrameOf(table));
  return *kept;
}

bool Metrics::IsHeadingRow(pugi::xml_node row) { return On(row.child("w:trPr").child("w:tblHeader")); }

namespace {

// The empty paragraph that ends a cell after a table of the cell's own: the
// office shows nothing of it.
bool IsHiddenCellEnd(pugi::xml_node p) {
  if (std::string_view(p.parent().name()) != "w:tc" || p.next_sibling("w:p") || p.next_sibling("w:tbl")) return false;
  pugi::xml_node before = p.previous_sibling();
  while (before && before.type() != pugi::node_element) before = before.previous_sibling();
  return before && std::string_view(before.name()) == "w:tbl" && ParagraphText(p).empty() &&
         !FirstDescendant(p, "w:drawing") && !FirstDescendant(p, "w:pict");
}

// Calls `onParagraph` for each paragraph and `onTable` for each table that
// a container shows, in order, content controls' content included.
template <class OnParagraph, class OnTable>
void EachBlock(pugi::xml_node container, const OnParagraph& onParagraph, const OnTable& onTable) {
  for (pugi::xml_node c : container.children()) {
    const std::string_view name = c.name();
    if (name == "w:p" && !IsHiddenCellEnd(c)) onParagraph(c);
    else if (name == "w:tbl") onTable(c);
    else if (name == "w:sdt") EachBlock(c.child("w:sdtContent"), onParagraph, onTable);
  }
}

}  // namespace

int Metrics::LinesIn(pugi::xml_node container, double width) {
  int lines = 0;
  EachBlock(
      container, [&](pugi::xml_node p) { lines += LinesOf(p, width); },
      [&](pugi::xml_node t) {
        for (pugi::xml_node r = t.child("w:tr"); r; r = r.next_sibling("w:tr")) lines += LinesOfRow(t, r);
      });
  return lines;
}

double Metrics::HeightIn(pugi::xml_node container, double width) {
  double height = 0;
  EachBlock(
      container, [&](pugi::xml_node p) { height += HeightOf(p, width); },
      [&](pugi::xml_node t) {
        for (pugi::xml_node r = t.child("w:tr"); r; r = r.next_sibling("w:tr")) height += HeightOfRow(t, r);
        height += BottomBorder(t);
      });
  return height;
}

int Metrics::LinesOfRow(pugi::xml_node table, pugi::xml_node row) {
  int most = 1, column = 1;
  for (pugi::xml_node c = row.child("w:tc"); c; c = c.next_sibling("w:tc"), ++column)
    most = std::max(most, LinesIn(c, CellWidth(table, c, column)));
  return most;
}

double Metrics::HeightOfRow(pugi::xml_node table, pugi::xml_node row) {
  const TableFrame& frame = FrameOf(table);
  double most = 0;
  int column = 1;
  for (pugi::xml_node c = row.child("w:tc"); c; c = c.next_sibling("w:tc"), ++column) {
    most = std::max(most, frame.cellTop + frame.cellBottom + HeightIn(c, CellWidth(table, c, column)));
  }
  const double border = row.previous_sibling("w:tr") ? frame.insideH : frame.top;
  // A height the row is given holds the border above it; its text, margins
  // and border together only make it taller than an at-least height.
  if (pugi::xml_node rule = row.child("w:trPr").child("w:trHeight")) {
    const double h = Twips(rule.attribute("w:val"));
    const std::string kind = rule.attribute("w:hRule").value();
    if (h > 0 && kind == "exact") return h;
    if (h > 0 && kind != "auto") return std::max(most + border, h);
  }
  return most + border;
}

double Metrics::SplitRest(pugi::xml_node table, pugi::xml_node row, double room) {
  pugi::xml_node props = row.child("w:trPr");
  if (On(props.child("w:cantSplit")) || std::string_view(props.child("w:trHeight").attribute("w:hRule").value()) == "exact")
    return 0;
  const TableFrame& frame = FrameOf(table);
  const double border = row.previous_sibling("w:tr") ? frame.insideH : frame.top;
  // Each cell's lines fill the room in turn; the row begins here only when
  // every cell's first line does.
  double rest = 0;
  int column = 1;
  for (pugi::xml_node c = row.child("w:tc"); c; c = c.next_sibling("w:tc"), ++column) {
    // A cell holding a table of its own is taken as one block: the row goes on whole.
    if (c.child("w:tbl") || c.child("w:sdt")) return 0;
    const double width = CellWidth(table, c, column);
    double used = border + frame.cellTop, left = 0;
    bool first = true, full = false;
    for (pugi::xml_node p = c.child("w:p"); p; p = p.next_sibling("w:p")) {
      const Spacing spacing = styles_->SpacingOf(p);
      const int lines = LinesOf(p, width);
      const double line = (HeightOf(p, width) - spacing.before - spacing.after) / lines;
      if (full) {
        left += HeightOf(p, width);
        continue;
      }
      used += spacing.before;
      int fitted = 0;
      while (fitted < lines && used + line <= room) {
        used += line;
        ++fitted;
      }
      if (first && fitted == 0) return 0;
      first = false;
      if (fitted < lines) {
        full = true;
        left += (lines - fitted) * line + spacing.after;
      } else {
        used += spacing.after;
      }
    }
    if (full) rest = std::max(rest, frame.cellTop + left + frame.cellBottom);
  }
  return rest > 0 ? frame.top + rest : 0;
}

double Metrics::BottomBorder(pugi::xml_node table) { return FrameOf(table).bottom; }

double Metrics::RepeatedHeight(pugi::xml_node table) {
  double height = 0;
  for (pugi::xml_node r = table.child("w:tr"); r && IsHeadingRow(r); r = r.next_sibling("w:tr"))
    height += HeightOfRow(table, r);
  return height;
}

Layout::Layout(const Document& doc, Metrics& metrics) {
  const std::vector<Document::Section> sections = doc.Sections();
  // The body of a page begins below the top margin, or below the page
  // header where that reaches further down (the office pushes the body
  // down for it), and ends above the bottom margin or the page footer
  // likewise; each section has its own geometry, headers and footers, and
  // its pages differ by which of them they show: its first page, even pages
  // and the others.
  sections_.reserve(sections.size());
  for (const Document::Section& section : sections) {
    const Document::PageSetup& page = section.page;
    SectionPages s;
    s.width = std::max(1.0, page.width - page.left - page.right);
    s.end = section.end;
    s.start = section.start;
    for (int kind = 0; kind < 4; ++kind) {
      // Kinds: the section's first page (odd, even), a later one (odd, even).
      const int pageOfSection = kind < 2 ? 1 : 2, pageNo = kind % 2 ? 2 : 3;
      double top = page.top, bottom = page.bottom;
      if (auto header = doc.PagePart(section, false, pageOfSection, pageNo))
        top = std::max(top, page.header + metrics.HeightIn(header->document_element(), s.width));
      if (auto footer = doc.PagePart(section, true, pageOfSection, pageNo))
        bottom = std::max(bottom, page.footer + metrics.HeightIn(footer->document_element(), s.width));
      s.bodies[static_cast<size_t>(kind)] = std::max(1.0, page.height - top - bottom);
    }
    sections_.push_back(std::move(s));
  }
  size_t section = 0;
  // The section whose geometry, headers and footers the pages show: the
  // office goes on with those of the last section that began a page across
  // a continuous one, also on the pages after the one it begins on.
  size_t style = 0;
  sections_[0].firstPage = 1;
  pageSections_ = {0};
  int at = 1;
  double y = 0;
  // The page was begun by the document's start or by a break it asks for,
  // not by the flow of its content.
  bool asked = true;
  bool sectionEnded = false;  // the paragraph that ends the section was laid out
  // Where a picture that text flows beside ends on the page: a table begins below it.
  double beside = 0;
  double previousTail = 0;  // of the paragraph laid out last, 0 after a table
  auto newPage = [&] {
    ++at;
    y = 0;
    beside = 0;
    pageSections_.push_back(style);
  };
  auto avail = [&] { return BodyHeight(at); };
  auto place = [&](pugi::xml_node node, double h, double below = 0, bool here = false) {
    if (!here && y > 0 && y + h + below > avail()) newPage();
    asked = false;
    if (starts_.size() < static_cast<size_t>(at)) starts_.resize(static_cast<size_t>(at));
    if (!starts_[static_cast<size_t>(at - 1)]) starts_[static_cast<size_t>(at - 1)] = node;
    first_.emplace(node.internal_object(), at);
    tops_.emplace(node.internal_object(), y);
    y += h;
  };
  for (pugi::xml_node c : doc.Body().children()) {
    const std::string_view name = c.name();
    if (name != "w:p" && name != "w:tbl") continue;
    // A section that begins on a new page begins one (on an even or odd
    // one: with an empty page between where it must); a continuous one goes
    // on on the page, with the pages of the section before it.
    if (section + 1 < sections_.size() && sectionEnded) {
      ++section;
      sectionEnded = false;
      const std::string& start = sections_[section].start;
      if (start != "continuous") {
        style = section;
        if (y > 0 || !asked) newPage();
        else pageSections_.back() = section;
        if ((start == "evenPage" && at % 2 != 0) || (start == "oddPage" && at % 2 == 0)) newPage();
        asked = true;
      }
      sections_[section].firstPage = at;
      sections_[section].style = style;
    }
    sectionOf_.emplace(c.internal_object(), section);
    const double width = sections_[section].width;
    if (name == "w:p") {
      if (On(c.child("w:pPr").child("w:pageBreakBefore"))) {
        if (y > 0) newPage();
        y = 0;
        asked = true;
      }
      // The office drops a paragraph's spacing before at the top of a page
      // the flow begins, and keeps it on the first page and after a break;
      // its tail may run past the foot of the page.
      double h = metrics.HeightOf(c, width);
      // Below a paragraph of the page, the office puts a paragraph whose
      // picture pushes its text down that paragraph's tail further down.
      if (y > 0 && metrics.PushesText(c)) h += previousTail;
      if (y > 0 && y + h - metrics.Tail(c) > avail()) newPage();
      place(c, y <= 0 && !asked ? h - metrics.SpaceBefore(c) : h, -metrics.Tail(c));
      beside = std::max(beside, tops_[c.internal_object()] + metrics.BesideHeight(c));
      previousTail = metrics.Tail(c);
      pugi::xml_node br = FirstDescendant(c, "w:br");
      if (br && std::string_view(br.attribute("w:type").value()) == "page") {
        newPage();
        asked = true;
      }
      if (c == sections_[section].end) sectionEnded = true;
    } else {
      int firstPage = 0;
      // A table does not flow beside a picture: it begins below it.
      if (beside > y) y = beside;
      const double repeated = metrics.RepeatedHeight(c);
      // A row fits where it fits with the table's bottom border below it:
      // the office closes a table that goes on to the next page with it.
      const double bottom = metrics.BottomBorder(c);
      // What of a split row goes on after its page fills the next pages,
      // below the heading rows each repeats.
      auto goOn = [&](double rest) {
        double left = rest;
        newPage();
        while (repeated + left > avail() && avail() - repeated > 1) {
          left -= avail() - repeated;
          newPage();
        }
        y = repeated + left;
      };
      for (pugi::xml_node r = c.child("w:tr"); r; r = r.next_sibling("w:tr")) {
        const double h = metrics.HeightOfRow(c, r);
        // A row that may split and whose first lines fit begins here and
        // goes on at the top of the next page.
        if (y > 0 && y + h + bottom > avail()) {
          const double rest = metrics.SplitRest(c, r, avail() - y - bottom);
          if (rest > 0) {
            place(r, h, 0, true);
            if (!firstPage) firstPage = at;
            goOn(rest);
            continue;
          }
        }
        const int before = at;
        place(r, h, bottom);
        // The table's heading rows stand above a row that begins a page.
        if (at != before && repeated > 0 && !Metrics::IsHeadingRow(r)) {
          tops_[r.internal_object()] = repeated;
          y = repeated + h;
        }
        if (!firstPage) firstPage = at;
        // A row taller than the page it begins splits there too.
        if (y + bottom > avail()) {
          const double top = tops_[r.internal_object()];
          const double rest = metrics.SplitRest(c, r, avail() - top - bottom);
          if (rest > 0) goOn(rest);
        }
      }
      y += metrics.BottomBorder(c);
      previousTail = 0;
      first_[c.internal_object()] = firstPage ? firstPage : at;
      last_[c.internal_object()] = at;
    }
  }
  pages_ = at;
}

double Layout::KindHeight(const SectionPages& s, int page) const {
  return s.bodies[(page == s.firstPage ? 0 : 2) + (page % 2 == 0 ? 1 : 0)];
}

double Layout::BodyHeight(int page) const {
  // A page past the last laid out is one more of the last page's section.
  const size_t at = page >= 1 && static_cast<size_t>(page) <= pageSections_.size() ? static_cast<size_t>(page - 1)
                                                                                    : pageSections_.size() - 1;
  return KindHeight(sections_[pageSections_[at]], page);
}

double Layout::BodyHeight(int page, pugi::xml_node within) const {
  for (pugi::xml_node n = within; n; n = n.parent()) {
    auto it = sectionOf_.find(n.internal_object());
    if (it == sectionOf_.end()) continue;
    // A page laid out in the section or before it is that page; one that a
    // later section began is one more of this section's.
    const size_t at = static_cast<size_t>(std::max(page, 1) - 1);
    if (at < pageSections_.size() && pageSections_[at] <= it->second) return BodyHeight(page);
    return KindHeight(sections_[sections_[it->second].style], page);
  }
  return BodyHeight(page);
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
