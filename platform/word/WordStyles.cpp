/*
 * Resolves formatting by collecting property nodes from strongest to weakest and taking, for each
 * value, the first node that sets it. The constructor indexes the styles by id and notes the
 * default paragraph style and the two theme faces. LookOf and SpacingOf walk the list that Chain
 * builds, while FrameOf builds a shorter one from the table's own properties and its style; both
 * lists follow based-on links through AddStyle. The collected nodes point into styles_, the
 * document or its tables, so they are valid only while those trees live.
 */
#include "platform/word/WordStyles.h"

#include <string_view>

#include "platform/word/WordDocument.h"

namespace qv::word {

namespace {

constexpr char kThemeType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";

// Twentieths of a point to points: 240 gives 12. A missing attribute reads as 0.
double Twips(pugi::xml_attribute a) { return a.as_double() / 20.0; }

// A flag element without a value means on, so <w:b/> is bold; an explicit 0, false or off lets a
// stronger level cancel a weaker one.
bool On(pugi::xml_node flag) {
  const std::string v = flag.attribute("w:val").value();
  return v.empty() || (v != "0" && v != "false" && v != "off");
}

// The width in points of a border (eighths of a point); 0 for none.
double BorderWidth(pugi::xml_node border) {
  const std::string kind = border.attribute("w:val").value();
  if (!border || kind == "nil" || kind == "none") return 0;
  return border.attribute("w:sz").as_double() / 8.0;
}

// The theme part the document's relationships name, else the usual one.
std::string ThemePart(const Package& package) {
  if (package.Has("word/_rels/document.xml.rels")) {
    const std::string& text = package.Part("word/_rels/document.xml.rels");
    pugi::xml_document rels;
    if (rels.load_buffer(text.data(), text.size()))
      for (pugi::xml_node r : rels.document_element().children("Relationship"))
        if (std::string_view(r.attribute("Type").value()) == kThemeType) {
          // A target with a leading slash counts from the package root, others from word/:
          // /word/theme/theme2.xml loses its slash, and theme/theme1.xml becomes
          // word/theme/theme1.xml.
          std::string target = r.attribute("Target").value();
          return target.rfind('/', 0) == 0 ? target.substr(1) : "word/" + target;
        }
  }
  return "word/theme/theme1.xml";
}

}  // namespace

Styles::Styles(const Document& doc) {
  const Package& package = doc.Parts();
  if (package.Has("word/styles.xml")) {
    const std::string& text = package.Part("word/styles.xml");
    if (styles_.load_buffer(text.data(), text.size())) {
      for (pugi::xml_node s : styles_.document_element().children("w:style")) {
        // The stored nodes are handles into styles_, which is why that tree is a member while the
        // theme's tree below can be local: from it only strings are copied. If an id occurs twice,
        // the later style wins.
        byId_[s.attribute("w:styleId").value()] = s;
        if (std::string_view(s.attribute("w:type").value()) == "paragraph" &&
            (std::string_view(s.attribute("w:default").value()) == "1" ||
             std::string_view(s.attribute("w:default").value()) == "true"))
          defaultParagraphStyle_ = s.attribute("w:styleId").value();
      }
    }
  }
  const std::string theme = ThemePart(package);
  if (package.Has(theme)) {
    const std::string& text = package.Part(theme);
    pugi::xml_document xml;
    if (xml.load_buffer(text.data(), text.size())) {
      pugi::xml_node fonts = xml.document_element().child("a:themeElements").child("a:fontScheme");
      minorFace_ = fonts.child("a:minorFont").child("a:latin").attribute("typeface").value();
      majorFace_ = fonts.child("a:majorFont").child("a:latin").attribute("typeface").value();
    }
  }
}

void Styles::AddStyle(const std::string& id, const char* props, std::vector<pugi::xml_node>& chain) const {
  // A style's own values before those of the styles it is based on; a loop
  // of based-on styles ends.
  std::string at = id;
  // An empty id adds nothing, so callers may pass a missing style attribute straight in. In a
  // loop, styles are added again until the limit of 20, which changes no result because the first
  // value found wins.
  for (int depth = 0; depth < 20 && !at.empty(); ++depth) {
    auto it = byId_.find(at);
    if (it == byId_.end()) return;
    if (pugi::xml_node p = it->second.child(props)) chain.push_back(p);
    at = it->second.child("w:basedOn").attribute("w:val").value();
  }
}

std::vector<pugi::xml_node> Styles::Chain(pugi::xml_node paragraph, const char* props) const {
  std::vector<pugi::xml_node> chain;
  pugi::xml_node pPr = paragraph.child("w:pPr");
  const bool run = std::string_view(props) == "w:rPr";
  if (run) {
    pugi::xml_node own = FirstRunProperties(paragraph);
    // Without run properties to go by, the paragraph's own w:rPr stands in.
    if (!own) own = pPr.child("w:rPr");
    if (own) {
      chain.push_back(own);
      // The character style goes in before the paragraph style, so its values win over that one.
      AddStyle(own.child("w:rStyle").attribute("w:val").value(), props, chain);
    }
  } else if (pPr) {
    chain.push_back(pPr);
  }
  const std::string style = pPr.child("w:pStyle").attribute("w:val").value();
  AddStyle(style.empty() ? defaultParagraphStyle_ : style, props, chain);
  if (pugi::xml_node table = Document::TableOf(paragraph))
    AddStyle(table.child("w:tblPr").child("w:tblStyle").attribute("w:val").value(), props, chain);
  pugi::xml_node defaults = styles_.document_element().child("w:docDefaults");
  if (pugi::xml_node d = run ? defaults.child("w:rPrDefault").child("w:rPr") : defaults.child("w:pPrDefault").child("w:pPr"))
    chain.push_back(d);
  return chain;
}

// A theme reference beginning with "major" picks the major face and any other the minor one. If
// that face is empty, the plain w:ascii name is used, which may be empty too.
std::string Styles::Face(pugi::xml_node fonts) const {
  const std::string theme = fonts.attribute("w:asciiTheme").value();
  if (!theme.empty()) {
    const std::string& face = theme.rfind("major", 0) == 0 ? majorFace_ : minorFace_;
    if (!face.empty()) return face;
  }
  return fonts.attribute("w:ascii").value();
}

// Each property has its own flag, so the size may come from the run and the face from a style. An
// empty face or a size of 0 or less does not set its flag, and the search goes on to weaker
// levels. Sizes are in half points: 22 gives 11.
TextLook Styles::LookOf(pugi::xml_node paragraph) const {
  TextLook look;
  bool face = false, size = false, bold = false, italic = false;
  for (pugi::xml_node p : Chain(paragraph, "w:rPr")) {
    if (!face)
      if (pugi::xml_node f = p.child("w:rFonts"); f && !(look.face = Face(f)).empty()) face = true;
    if (!size)
      if (pugi::xml_node sz = p.child("w:sz"); sz && sz.attribute("w:val").as_double() > 0) {
        look.size = sz.attribute("w:val").as_double() / 2.0;
        size = true;
      }
    if (!bold)
      if (pugi::xml_node b = p.child("w:b")) {
        look.bold = On(b);
        bold = true;
      }
    if (!italic)
      if (pugi::xml_node i = p.child("w:i")) {
        look.italic = On(i);
        italic = true;
      }
  }
  return look;
}

Spacing Styles::SpacingOf(pugi::xml_node paragraph) const {
  Spacing spacing;
  pugi::xml_attribute before, after, line, rule;
  for (pugi::xml_node p : Chain(paragraph, "w:pPr")) {
    pugi::xml_node s = p.child("w:spacing");
    if (!before) before = s.attribute("w:before");
    if (!after) after = s.attribute("w:after");
    if (!line) {
      line = s.attribute("w:line");
      // The rule is taken from the same node as the line value, even when absent there, since it
      // decides the unit of that value; a rule from another level could misread it.
      rule = s.attribute("w:lineRule");
    }
  }
  spacing.before = Twips(before);
  spacing.after = Twips(after);
  if (line && line.as_double() > 0) {
    const std::string kind = rule.value();
    if (kind == "exact") spacing.rule = Spacing::Rule::Exact;
    else if (kind == "atLeast") spacing.rule = Spacing::Rule::AtLeast;
    // Auto counts in 240ths of a line, the other rules in twips: 360 gives 1.5 lines under Auto
    // but 18 points under Exact.
    spacing.line = spacing.rule == Spacing::Rule::Auto ? line.as_double() / 240.0 : Twips(line);
  }
  return spacing;
}

// A flag is set by the presence of an element, not by its width, so a "nil" top border on the
// table gives 0 and still hides the style's border. Border widths are in eighths of a point and
// margins in twips: a size of 4 gives 0.5 points, a margin of 100 gives 5.
TableFrame Styles::FrameOf(pugi::xml_node table) const {
  std::vector<pugi::xml_node> chain;
  if (pugi::xml_node own = table.child("w:tblPr")) chain.push_back(own);
  std::string style = table.child("w:tblPr").child("w:tblStyle").attribute("w:val").value();
  AddStyle(style, "w:tblPr", chain);
  TableFrame frame;
  bool top = false, inside = false, bottom = false, cellTop = false, cellBottom = false;
  for (pugi::xml_node p : chain) {
    pugi::xml_node borders = p.child("w:tblBorders");
    if (!top && borders.child("w:top")) frame.top = BorderWidth(borders.child("w:top")), top = true;
    if (!inside && borders.child("w:insideH")) frame.insideH = BorderWidth(borders.child("w:insideH")), inside = true;
    if (!bottom && borders.child("w:bottom")) frame.bottom = BorderWidth(borders.child("w:bottom")), bottom = true;
    pugi::xml_node margins = p.child("w:tblCellMar");
    if (!cellTop && margins.child("w:top")) frame.cellTop = Twips(margins.child("w:top").attribute("w:w")), cellTop = true;
    if (!cellBottom && margins.child("w:bottom"))
      frame.cellBottom = Twips(margins.child("w:bottom").attribute("w:w")), cellBottom = true;
  }
  return frame;
}

}  // namespace qv::word
