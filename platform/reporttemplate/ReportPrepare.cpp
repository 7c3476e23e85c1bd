/*
 * Lays out report pages as lists of items placed in pixels. Prepare hands each report page to one
 * Preparer, which sends the page's bands through Band in print order. For a band, Items builds the
 * contents relative to the band's own top, Band then decides whether a new page is due, and Put
 * shifts the items to y_ and moves y_ down. Data stores the row being printed in current_, from
 * which ExpandReferences fills texts while Items runs, so a row has to be stored before its band
 * is built.
 */
#include "platform/reporttemplate/ReportPrepare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/uBase64.h"
#include "base/uQvException.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/barcode/BarCode.h"
#include "platform/pdf/PdfPicture.h"
#include "platform/reporttemplate/ReportHtml.h"

namespace qv::reporttemplate {

namespace {

using Current = CurrentRows;

// The cast matters because tolower is undefined for negative values, which the bytes of UTF-8 text
// are where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The fallback stands for a missing attribute and for one that does not start with a number. Text
// after the number is ignored, so "12px" reads as 12.
double Number(pugi::xml_node n, const char* attr, double fallback) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return fallback;
  char* end = nullptr;
  const double v = std::strtod(a.value(), &end);
  return end && end != a.value() ? v : fallback;
}

}  // namespace

// Scans bracket pairs from left to right. For [Rows."Text"] the inner text has 11 characters and
// dot is 4, so the dataset is "rows" and the column is the 4 characters from 6 on, "text". Both
// are looked up lower-cased, so the keys of `current` must be lower-case. An inserted value is not
// scanned again, as the search goes on after the bracket.
std::string ExpandReferences(const std::string& text, const Current& current) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('[', at);
    if (open == std::string::npos) break;
    const size_t close = text.find(']', open);
    if (close == std::string::npos) break;
    out.append(text, at, open - at);
    const std::string inner = text.substr(open + 1, close - open - 1);
    const size_t dot = inner.find(".\"");
    bool done = false;
    // The size test keeps one quote from serving as both the opening and the closing one, as in
    // [a."], and so keeps the length computed below from wrapping under zero.
    if (dot != std::string::npos && inner.size() > dot + 2 && inner.back() == '"') {
      const auto q = current.find(Lower(inner.substr(0, dot)));
      if (q != current.end()) {
        const auto v = q->second.find(Lower(inner.substr(dot + 2, inner.size() - dot - 3)));
        out += v == q->second.end() ? "" : v->second;
        done = true;
      }
    }
    if (!done) out.append(text, open, close - open + 1);
    at = close + 1;
  }
  // Copies what follows the last complete pair, including an opening bracket that has no closing
  // one.
  out.append(text, at, std::string::npos);
  return out;
}

namespace {

// Keeps references to the callbacks and the report, so these must outlive it. One object serves
// all pages of a template, and Page sets the measures anew for each.
class Preparer {
 public:
  Preparer(const OpenDataSet& open, const BeforePrint& before, PreparedReport& out)
      : open_(open), before_(before), out_(out) {}

  // The margins and footer_ must be set before NewPage, which already prints the page header
  // through Band and its fit test.
  void Page(pugi::xml_node page) {
    page_ = page;
    widthMm_ = Number(page, "PaperWidth", 210);
    heightMm_ = Number(page, "PaperHeight", 297);
    const double mmToPx = 96.0 / 25.4;
    // Measured from the paper's top edge: 297 mm less a margin of 10 mm gives 1122.5 - 37.8 =
    // 1084.7 pixels.
    bottom_ = heightMm_ * mmToPx - Number(page, "BottomMargin", 10) * mmToPx;
    top_ = Number(page, "TopMargin", 10) * mmToPx;
    left_ = Number(page, "LeftMargin", 10) * mmToPx;
    footer_ = Find("TfrxPageFooter");
    NewPage(true);
    if (pugi::xml_node t = Find("TfrxReportTitle")) Band(t);
    if (pugi::xml_node h = Find("TfrxColumnHeader")) Band(h);
    for (pugi::xml_node b : page.children("TfrxMasterData")) Data(b, true);
    if (pugi::xml_node s = Find("TfrxReportSummary")) Band(s);
    EndPage();
  }

 private:
  pugi::xml_node Find(const char* kind) const { return page_.child(kind); }

  double FooterHeight() const { return footer_ ? Number(footer_, "Height", 0) : 0; }

  // The footer of the old page has to be placed before the new page is added, because Put writes
  // to the last page in the list.
  void NewPage(bool first) {
    if (!first) EndPage();
    out_.pages.push_back({widthMm_, heightMm_, {}});
    y_ = top_;
    if (pugi::xml_node h = Find("TfrxPageHeader")) Band(h);
  }

  void EndPage() {
    if (!footer_ || out_.pages.empty()) return;
    const double save = y_;
    y_ = bottom_ - FooterHeight();
    Place(footer_);
    y_ = save;
  }

  // A band at the current position, on a new page when it does not fit (as
  // stretched by its memos).
  void Band(pugi::xml_node band) {
    double h = 0;
    // The items come first because the fit test needs the stretched height. Their tops are still
    // relative to the band, so they suit either page.
    std::vector<PreparedItem> items = Items(band, h);
    // A band that already stands at the top margin stays there however tall it is, as a new page
    // would give it no more room. A page header does not break, since NewPage itself prints it.
    if (y_ + h > bottom_ - FooterHeight() && y_ > top_ && std::string_view(band.name()) != "TfrxPageHeader")
      NewPage(false);
    Put(std::move(items), h);
  }

  // Places without Band's fit test. The footer lies below the room left for bands, so Band would
  // start a page for it, whose end prints the footer again.
  void Place(pugi::xml_node band) {
    double h = 0;
    Put(Items(band, h), h);
  }

  void Put(std::vector<PreparedItem> items, double h) {
    for (PreparedItem& it : items) {
      it.top += y_;
      out_.pages.back().items.push_back(std::move(it));
    }
    y_ += h;
  }

  // The height in pixels that `it`'s text takes, wrapped to its width.
  double TextHeight(const PreparedItem& it) {
    // The text gets the box's width less 2 points, but at least 1 point to wrap in. The result
    // goes back to pixels: two lines of 12 points would take (24 + 2) / 0.75 = 34.7 pixels.
    const pdf::FontStyle font{pdf::FontFamily::Sans, it.bold, it.italic};
    const double w = std::max(PixelsToPoints(it.width) - 2, 1.0);
    const auto lines = pdf::Document::WrapText(it.text, w, [&](std::string_view c) {
      return measure_.TextWidth(font, it.fontSize, c);
    });
    return (static_cast<double>(lines.size()) * measure_.LineHeight(font, it.fontSize) + 2) / 0.75;
  }

  // The printed items of a band, their tops from the band's top, and in `h`
  // the band's height: its own, or what its stretched memos need.
  std::vector<PreparedItem> Items(pugi::xml_node band, double& h) {
    h = Number(band, "Height", 0);
    std::vector<PreparedItem> items;
    std::vector<size_t> tallest;  // memos that stretch to the band's tallest
    double maxBottom = 0;
    for (pugi::xml_node m : band.children()) {
      const std::string_view kind = m.name();
      const bool barCode = kind == "TfrxBarCodeView" || kind == "TfrxBarcode2DView";
      if (kind != "TfrxMemoView" && kind != "TfrxRichView" && kind != "TfrxPictureView" && kind != "TfrxHtmlView" &&
          !barCode)
        continue;
      // Runs before any other attribute is read, so that what the callback changes counts for this
      // very print. The change is made in the template's own node and is still there when the band
      // prints its next row.
      if (before_) before_(m, current_);
      if (Lower(m.attribute("Visible").value()) == "false") continue;
      if (kind == "TfrxHtmlView") {
        Html(m, items);
        continue;
      }
      PreparedItem it;
      it.left = left_ + Number(m, "Left", 0);
      it.top = Number(m, "Top", 0);
      it.width = Number(m, "Width", 100);
      it.height = Number(m, "Height", 18);
      if (kind == "TfrxPictureView") {
        it.picture = FromBase64Text(m.attribute("Picture").value());
        if (!it.picture.empty()) items.push_back(std::move(it));
        continue;
      }
      if (barCode) {
        if (BarCode(m, it)) items.push_back(std::move(it));
        continue;
      }
      it.text = ExpandReferences(m.attribute("Text").value(), current_);
      // Formats after the references are filled. FormatNumber wants the whole text to be a number,
      // so "Total 12.5" stays as it is.
      if (Lower(m.attribute("DisplayFormat.Kind").value()) == "fknumeric")
        it.text = FormatNumber(m.attribute("DisplayFormat.FormatStr").value(), it.text);
      it.fontSize = Number(m, "Font.Size", 10);
      const std::string style = Lower(m.attribute("Font.Style").value());
      it.bold = style.find("bold") != std::string::npos;
      it.italic = style.find("italic") != std::string::npos;
      it.underline = style.find("underline") != std::string::npos;
      it.align = Lower(m.attribute("HAlign").value());
      const std::string frame = Lower(m.attribute("Frame.Typ").value());
      if (frame.find("all") != std::string::npos || frame == "15") {
        it.frame = "LRTB";
      } else {
        for (char c : std::string("lrtb"))
          if (frame.find(c) != std::string::npos || frame.find(std::string("ft") + c) != std::string::npos)
            it.frame += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      const std::string stretch = Lower(m.attribute("StretchMode").value());
      if (stretch == "smactualheight" || stretch == "smmaxheight") {
        it.height = std::max(it.height, TextHeight(it));
        // Remembers the index this memo gets from the push_back below. A pointer would not survive
        // the vector's growth.
        if (stretch == "smmaxheight") tallest.push_back(items.size());
      }
      maxBottom = std::max(maxBottom, it.top + it.height);
      items.push_back(std::move(it));
    }
    // Needs a second pass, because the tallest memo may come after the one that follows it. With a
    // lowest edge of 48, a memo at top 8 grows to 40. Only memos and rich texts set that edge,
    // while the band's height on the next line counts every item.
    for (size_t i : tallest) items[i].height = std::max(items[i].height, maxBottom - items[i].top);
    for (const PreparedItem& it : items) h = std::max(h, it.top + it.height);
    return items;
  }

  // A bar code's picture, its text's references filled; sized as designed,
  // or as drawn where the template gives no size. An empty text prints
  // nothing; a text its bar type cannot encode refuses the print, naming the
  // bar code and its text, so that no other code and no gap stands for it.
  bool BarCode(pugi::xml_node m, PreparedItem& it) {
    barcode::BarCodeOptions o;
    o.symbology = barcode::SymbologyOf(m.attribute("BarType").value());
    o.digitLengths = barcode::DigitLengthsOf(m.attribute("BarType").value());
    o.showText = Lower(m.attribute("ShowText").value()) != "false";
    const std::string text = ExpandReferences(m.attribute("Text").value(), current_);
    if (text.empty()) return false;
    try {
      it.picture = barcode::BarCodePng(text, o);
    } catch (const std::exception& e) {
      // The design's text is named beside the one it gave only where they differ.
      const std::string design = m.attribute("Text").value();
      throw QvException("The bar code " + std::string(m.attribute("Name").value()) +
                        (design == text ? std::string() : " (" + design + ")") + " cannot print '" + text +
                        "': " + e.what());
    }
    const pdf::DecodedPicture d = pdf::DecodePicture(it.picture);
    // A pugixml attribute is empty() when it is absent. The test has to look there, as the item's
    // width and height already hold the defaults Items gave them.
    if (m.attribute("Width").empty()) it.width = d.width;
    if (m.attribute("Height").empty()) it.height = d.height;
    return true;
  }

  // The blocks of an HTML view, one under the other from the view's top.
  void Html(pugi::xml_node v, std::vector<PreparedItem>& items) {
    const double left = left_ + Number(v, "Left", 0), width = Number(v, "Width", 100);
    const double size = Number(v, "Font.Size", 10);
    double top = Number(v, "Top", 0);
    // References are filled before the text is split into blocks, so tags inside a value are read
    // as HTML too.
    for (HtmlBlock& b : ReadHtml(ExpandReferences(v.attribute("HTML").value(), current_))) {
      PreparedItem it;
      it.left = left;
      it.top = top;
      it.width = width;
      if (!b.picture.empty()) {
        double w = b.pictureWidth, ht = b.pictureHeight;
        try {
          const pdf::DecodedPicture d = pdf::DecodePicture(b.picture);
          // With only one side given, the other keeps the picture's proportions: a height of 10
          // for a picture of 40 by 20 gives a width of 10 * 40 / 20 = 20. The lower bound of 1
          // avoids a division by zero.
          if (w <= 0 && ht <= 0) w = d.width, ht = d.height;
          else if (w <= 0) w = ht * d.width / std::max(1u, d.height);
          else if (ht <= 0) ht = w * d.height / std::max(1u, d.width);
        } catch (const std::exception&) {
          continue;  // a picture that does not decode prints nothing
        }
        it.width = std::min(w, width);
        it.height = ht;
        // Uses the width already limited to the view's, so the offset is not negative: 50 pixels
        // in a view of 200 start 75 in.
        if (b.center) it.left = left + (width - it.width) / 2;
        it.picture = std::move(b.picture);
      } else {
        it.fontSize = b.fontSize > 0 ? b.fontSize : size;
        it.text = std::move(b.text);
        it.bold = b.bold;
        it.italic = b.italic;
        it.underline = b.underline;
        it.align = b.center ? "center" : "left";
        it.height = TextHeight(it);
      }
      top += it.height;
      items.push_back(std::move(it));
    }
  }

  // A data band once per row of its dataset (RowCount times without one);
  // under a master band the detail bands up to the next master band, each
  // after its header band, once per master row.
  void Data(pugi::xml_node band, bool master) {
    // Lower-cased because the name becomes the key in current_ that ExpandReferences looks up.
    const std::string name = Lower(band.attribute("DataSet").value());
    if (name.empty()) {
      const int count = master ? static_cast<int>(Number(band, "RowCount", 1)) : 1;
      for (int i = 0; i < count; ++i) Band(band);
      return;
    }
    // Passes the rows printed around this band, so a detail dataset can depend on its master's
    // current row.
    const DataRows rows = open_(name, current_);
    pugi::xml_node header;
    if (!master)
      for (pugi::xml_node h = band.previous_sibling(); h && std::string_view(h.name()) == "TfrxHeader";
           h = h.previous_sibling())
        header = h;
    if (header && !rows.rows.empty()) Band(header);
    for (const auto& row : rows.rows) {
      // Cleared for each row, so that a row with fewer cells than columns does not show values of
      // the row before.
      auto& values = current_[name];
      values.clear();
      for (size_t c = 0; c < rows.columns.size() && c < row.size(); ++c) values[rows.columns[c]] = row[c];
      Band(band);
      if (master) {
        for (pugi::xml_node d = band.next_sibling(); d && std::string_view(d.name()) != "TfrxMasterData";
             d = d.next_sibling())
          if (std::string_view(d.name()) == "TfrxDetailData") Data(d, false);
      }
    }
    // Once the band is done its dataset has no current row, so a later band such as the summary
    // prints a reference to it unreplaced.
    current_.erase(name);
  }

  const OpenDataSet& open_;
  const BeforePrint& before_;
  pdf::Document measure_;  // measures texts in the faces the PDF export draws
  PreparedReport& out_;
  pugi::xml_node page_, footer_;
  Current current_;
  // y_ is where the next band goes, counted from the paper's top; bands have the room from top_ to
  // bottom_ less the footer's height.
  double widthMm_ = 210, heightMm_ = 297, top_ = 0, left_ = 0, bottom_ = 0, y_ = 0;
};

}  // namespace

std::string FormatNumber(const std::string& format, const std::string& value) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // The number must fill the whole value: "12 kg" comes back unchanged.
  if (value.empty() || end == value.c_str() || *end) return value;
  int decimals = 2;
  bool thousands = false;
  std::string f = Lower(format);
  if (!f.empty() && f[0] == '%') {
    const char kind = f.back();
    const size_t dot = f.find('.');
    // Only the digits after the dot count: "%2.2n" gives 2 decimals and ignores the width before
    // it. The template's format is not itself passed to snprintf.
    decimals = dot == std::string::npos ? (kind == 'd' ? 0 : 2) : std::atoi(f.c_str() + dot + 1);
    if (kind == 'd') decimals = 0;
    if (kind == 'g') {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", v);
      return buf;
    }
    thousands = kind == 'n' || kind == 'm';
  } else if (!f.empty()) {
    const size_t dot = f.find('.');
    decimals = 0;
    if (dot != std::string::npos)
      for (size_t i = dot + 1; i < f.size() && (f[i] == '0' || f[i] == '#'); ++i) ++decimals;
    thousands = f.find(',') != std::string::npos && (dot == std::string::npos || f.find(',') < dot);
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 15), v);
  std::string out = buf;
  if (!thousands) return out;
  const size_t start = out[0] == '-' ? 1 : 0;
  size_t point = out.find('.');
  if (point == std::string::npos) point = out.size();
  // Goes from right to left, so an insertion does not move the places still to come. For
  // "-1234567.89" start is 1 and point is 8: commas go in at 5 and at 2, giving "-1,234,567.89".
  for (size_t at = point; at > start + 3;) {
    at -= 3;
    out.insert(at, ",");
  }
  return out;
}

// Pages are added as they are made, so when a callback or a bar code throws, those made before
// stay in `out`.
void Prepare(const Template& tpl, const OpenDataSet& open, PreparedReport& out, const BeforePrint& before) {
  Preparer p(open, before, out);
  for (pugi::xml_node page : tpl.Root().children("TfrxReportPage")) p.Page(page);
}

}  // namespace qv::reporttemplate
