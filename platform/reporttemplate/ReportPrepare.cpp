#include "platform/reporttemplate/ReportPrepare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/pdf/PdfPicture.h"
#include "platform/reporttemplate/ReportHtml.h"

namespace qv::reporttemplate {

namespace {

using Current = CurrentRows;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

double Number(pugi::xml_node n, const char* attr, double fallback) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return fallback;
  char* end = nullptr;
  const double v = std::strtod(a.value(), &end);
  return end && end != a.value() ? v : fallback;
}

}  // namespace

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
  out.append(text, at, std::string::npos);
  return out;
}

namespace {

class Preparer {
 public:
  Preparer(const OpenDataSet& open, PreparedReport& out) : open_(open), out_(out) {}

  void Page(pugi::xml_node page) {
    page_ = page;
    widthMm_ = Number(page, "PaperWidth", 210);
    heightMm_ = Number(page, "PaperHeight", 297);
    const double mmToPx = 96.0 / 25.4;
    bottom_ = heightMm_ * mmToPx - Number(page, "BottomMargin", 10) * mmToPx;
    top_ = Number(page, "TopMargin", 10) * mmToPx;
    left_ = Number(page, "LeftMargin", 10) * mmToPx;
    footer_ = Find("TfrxPageFooter");
    NewPage(true);
    if (pugi::xml_node t = Find("TfrxReportTitle")) Band(t);
    if (pugi::xml_node h = Find("TfrxColumnHeader")) Band(h);
    for (pugi::xml_node b : page.children("TfrxMasterData")) Data(b, "TfrxDetailData");
    if (pugi::xml_node s = Find("TfrxReportSummary")) Band(s);
    EndPage();
  }

 private:
  pugi::xml_node Find(const char* kind) const { return page_.child(kind); }

  double FooterHeight() const { return footer_ ? Number(footer_, "Height", 0) : 0; }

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

  // A band at the current position, on a new page when it does not fit.
  void Band(pugi::xml_node band) {
    const double h = Number(band, "Height", 0);
    if (y_ + h > bottom_ - FooterHeight() && y_ > top_ && std::string_view(band.name()) != "TfrxPageHeader")
      NewPage(false);
    Place(band);
  }

  void Place(pugi::xml_node band) {
    const double h = Number(band, "Height", 0);
    for (pugi::xml_node m : band.children()) {
      const std::string_view kind = m.name();
      if (kind == "TfrxHtmlView") {
        Html(m);
        continue;
      }
      if (kind != "TfrxMemoView" && kind != "TfrxRichView") continue;
      PreparedItem it;
      it.left = left_ + Number(m, "Left", 0);
      it.top = y_ + Number(m, "Top", 0);
      it.width = Number(m, "Width", 100);
      it.height = Number(m, "Height", 18);
      it.text = ExpandReferences(m.attribute("Text").value(), current_);
      it.fontSize = Number(m, "Font.Size", 10);
      const std::string style = Lower(m.attribute("Font.Style").value());
      it.bold = style.find("bold") != std::string::npos;
      it.italic = style.find("italic") != std::string::npos;
      it.align = Lower(m.attribute("HAlign").value());
      it.frame = Lower(m.attribute("Frame.Typ").value()).find("all") != std::string::npos ||
                 std::string_view(m.attribute("Frame.Typ").value()) == "15";
      out_.pages.back().items.push_back(std::move(it));
    }
    y_ += h;
  }

  // The blocks of an HTML view, one under the other from the view's top.
  void Html(pugi::xml_node v) {
    const double left = left_ + Number(v, "Left", 0), width = Number(v, "Width", 100);
    const double size = Number(v, "Font.Size", 10);
    double top = y_ + Number(v, "Top", 0);
    for (HtmlBlock& b : ReadHtml(ExpandReferences(v.attribute("HTML").value(), current_))) {
      PreparedItem it;
      it.left = left;
      it.top = top;
      it.width = width;
      if (!b.picture.empty()) {
        double w = b.pictureWidth, ht = b.pictureHeight;
        try {
          const pdf::DecodedPicture d = pdf::DecodePicture(b.picture);
          if (w <= 0 && ht <= 0) w = d.width, ht = d.height;
          else if (w <= 0) w = ht * d.width / std::max(1u, d.height);
          else if (ht <= 0) ht = w * d.height / std::max(1u, d.width);
        } catch (const std::exception&) {
          continue;  // a picture that does not decode prints nothing
        }
        it.width = std::min(w, width);
        it.height = ht;
        if (b.center) it.left = left + (width - it.width) / 2;
        it.picture = std::move(b.picture);
      } else {
        it.fontSize = b.fontSize > 0 ? b.fontSize : size;
        // Lines estimated at half an em a character; the exports wrap for real.
        const double perLine = std::max(1.0, width / (it.fontSize / 0.75 * 0.5));
        const double lines = std::ceil(static_cast<double>(b.text.size()) / perLine);
        it.height = lines * it.fontSize * 1.25 / 0.75 + 2;
        it.text = std::move(b.text);
        it.bold = b.bold;
        it.italic = b.italic;
        it.underline = b.underline;
        it.align = b.center ? "center" : "left";
      }
      top += it.height;
      out_.pages.back().items.push_back(std::move(it));
    }
  }

  // A data band once per row of its dataset, the `inner` bands in it per row.
  void Data(pugi::xml_node band, const char* inner) {
    const std::string name = Lower(band.attribute("DataSet").value());
    if (name.empty()) {
      Band(band);
      return;
    }
    const DataRows rows = open_(name, current_);
    for (const auto& row : rows.rows) {
      auto& values = current_[name];
      values.clear();
      for (size_t c = 0; c < rows.columns.size() && c < row.size(); ++c) values[rows.columns[c]] = row[c];
      Band(band);
      if (inner) {
        for (pugi::xml_node d = band.next_sibling(inner); d; d = d.next_sibling(inner)) Data(d, nullptr);
      }
    }
    current_.erase(name);
  }

  const OpenDataSet& open_;
  PreparedReport& out_;
  pugi::xml_node page_, footer_;
  Current current_;
  double widthMm_ = 210, heightMm_ = 297, top_ = 0, left_ = 0, bottom_ = 0, y_ = 0;
};

}  // namespace

void Prepare(const Template& tpl, const OpenDataSet& open, PreparedReport& out) {
  Preparer p(open, out);
  for (pugi::xml_node page : tpl.Root().children("TfrxReportPage")) p.Page(page);
}

}  // namespace qv::reporttemplate
