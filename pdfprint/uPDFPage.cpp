/*
 * Draws the page model onto a qv::pdf::Document. Printing runs from page to panel to control;
 * panels and controls add their own left and top to the corner they receive, so each is placed
 * relative to its parent. The canvas passed down carries the document, the page index and the hook
 * that turns stored text into printed text. A hidden panel or grid returns before its children are
 * reached. Name claims are separate from printing and compare names in lower case.
 */
#include "pdfprint/uPDFPage.h"

#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

namespace {

std::string Taken(const std::string& name) {
  return "A component named " + name + " already exists.";
}

// Any value outside 1 to 5 draws solid.
qv::pdf::LineDash DashOf(int style) {
  switch (style) {
    case 1: return qv::pdf::LineDash::Dash;
    case 2: return qv::pdf::LineDash::Dot;
    case 3: return qv::pdf::LineDash::DashDot;
    case 4: return qv::pdf::LineDash::DashDotDot;
    case 5: return qv::pdf::LineDash::None;
    default: return qv::pdf::LineDash::Solid;
  }
}

}  // namespace

qv::pdf::FontStyle FontStyleOf(const TPdfFontSpec& font) {
  qv::pdf::FontStyle style;
  if (font.Name == "fnFixedWidth") style.family = qv::pdf::FontFamily::Mono;
  else if (font.Name == "fnTimesRoman") style.family = qv::pdf::FontFamily::Serif;
  style.bold = font.Bold;
  style.italic = font.Italic;
  return style;
}

void TPdfText::Print(TPdfCanvas& canvas, double x, double y) {
  if (!Visible) return;
  // The final text is made first because wrapping and alignment below measure it; a longer
  // replacement changes both.
  const std::string text = canvas.FinalText ? canvas.FinalText(Text) : Text;
  if (text.empty()) return;
  const qv::pdf::FontStyle style = FontStyleOf(Font);
  qv::pdf::Document& doc = canvas.Doc;
  const double left = x + Left, top = y + Top;
  // Wrapped text starts at the left edge whatever Alignment says, and Height does not cut it off.
  if (WordWrap) {
    const double lineHeight = doc.LineHeight(style, Font.Size);
    const auto lines = qv::pdf::Document::WrapText(
        text, Width, [&](std::string_view c) { return doc.TextWidth(style, Font.Size, c); });
    for (size_t i = 0; i < lines.size(); ++i)
      doc.DrawText(canvas.Page, left, top + i * lineHeight, lines[i], style, Font.Size, Font.Colour);
    return;
  }
  double at = left;
  // With left 100, Width 80 and a text 50 wide, right gives 130 and centre 115. A text wider than
  // Width starts left of the control.
  if (Alignment != TPdfAlignment::Left) {
    const double w = doc.TextWidth(style, Font.Size, text);
    at = Alignment == TPdfAlignment::Right ? left + Width - w : left + (Width - w) / 2;
  }
  doc.DrawText(canvas.Page, at, top, text, style, Font.Size, Font.Colour);
}

void TPdfRect::Print(TPdfCanvas& canvas, double x, double y) {
  if (!Visible) return;
  const double left = x + Left, top = y + Top;
  const qv::pdf::LineDash dash = DashOf(LineStyle);
  // A rectangle one point wide or high is drawn as a line through its middle.
  if (Width <= 1) {
    canvas.Doc.StrokeLine(canvas.Page, left + Width / 2.0, top, left + Width / 2.0, top + Height, LineWidth,
                          LineColour, dash);
  } else if (Height <= 1) {
    canvas.Doc.StrokeLine(canvas.Page, left, top + Height / 2.0, left + Width, top + Height / 2.0, LineWidth,
                          LineColour, dash);
  } else {
    canvas.Doc.StrokeRect(canvas.Page, left, top, Width, Height, LineWidth, LineColour, dash);
  }
}

void TPdfImage::Print(TPdfCanvas& canvas, double x, double y) {
  if (!Visible || !Loaded) return;
  canvas.Doc.DrawPicture(canvas.Page, Picture, x + Left, y + Top, Width, Height);
}

std::string TPdfGridPanel::Lower(const std::string& s) { return LowerCase(s); }

TPdfControl* TPdfGridPanel::Child(const std::string& name) const {
  auto it = byName_.find(Lower(name));
  return it == byName_.end() ? nullptr : it->second;
}

// Changes the drawing order only; ownership and lookup by name stay as they are. A pointer that is
// not a child is ignored.
void TPdfGridPanel::BringToFront(TPdfControl* child) {
  auto it = std::find(order_.begin(), order_.end(), child);
  if (it == order_.end()) return;
  order_.erase(it);
  order_.push_back(child);
}

void TPdfGridPanel::Print(TPdfCanvas& canvas, double x, double y) {
  if (!Visible) return;
  if (BeforePrint) BeforePrint(*this);
  // Divided as a double so that rows fill the height: 100 over 3 rows starts them at 0, 33.3 and
  // 66.7. With no rows, BeforePrint and AfterPrint still run.
  const double pitch = RowCount > 0 ? static_cast<double>(Height) / RowCount : 0;
  for (int row = 0; row < RowCount; ++row) {
    // The same child objects are drawn for each row, so what this hook sets on them shows in this
    // row and stays until changed.
    if (BeforePrintChild) BeforePrintChild(*this);
    for (TPdfControl* child : order_) child->Print(canvas, x + Left, y + Top + row * pitch);
  }
  if (AfterPrint) AfterPrint(*this);
}

// Add claims before it stores the control, so a clash leaves Controls unchanged.
void TPdfPanel::Claim(const std::string& name) {
  if (name.empty()) return;  // unnamed components never clash
  if (!names_.insert(LowerCase(name)).second) throw QvException(Taken(name));
}

void TPdfPanel::Print(TPdfCanvas& canvas, double pageX, double pageY) const {
  if (!Visible) return;
  for (const auto& control : Controls) control->Print(canvas, pageX + Left, pageY + Top);
}

// A removed panel leaves its space blank, since the others keep their own Top.
void TPdfPage::Print(TPdfCanvas& canvas) const {
  for (const auto& panel : Panels)
    if (panel) panel->Print(canvas, kPdfPageMargin, kPdfPageMargin);
}

void TPdfNames::Claim(const std::string& name) {
  if (name.empty()) return;
  if (!names_.insert(LowerCase(name)).second) throw QvException(Taken(name));
}

}  // namespace qv
