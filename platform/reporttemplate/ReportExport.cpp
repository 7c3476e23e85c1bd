#include "platform/reporttemplate/ReportExport.h"

#include "base/uQvException.h"
#include "platform/pdf/PdfDocument.h"

namespace qv::reporttemplate {

void ExportPdf(const PreparedReport& report, const std::string& file) {
  pdf::Document doc;
  const double mmToPt = 72.0 / 25.4;
  for (const PreparedPage& p : report.pages) {
    const size_t page = doc.AddPage(p.widthMm * mmToPt, p.heightMm * mmToPt);
    for (const PreparedItem& it : p.items) {
      const pdf::FontStyle font{pdf::FontFamily::Sans, it.bold, it.italic};
      const double x = PixelsToPoints(it.left), y = PixelsToPoints(it.top);
      const double w = PixelsToPoints(it.width), h = PixelsToPoints(it.height);
      if (it.frame) doc.StrokeRect(page, x, y, w, h, 0.5, 0, pdf::LineDash::Solid);
      double top = y + 1;
      const auto lines = pdf::Document::WrapText(it.text, std::max(w - 2, 1.0), [&](std::string_view c) {
        return doc.TextWidth(font, it.fontSize, c);
      });
      for (const std::string& line : lines) {
        const double tw = doc.TextWidth(font, it.fontSize, line);
        double lx = x + 1;
        if (it.align == "hacenter" || it.align == "center") lx = x + (w - tw) / 2;
        if (it.align == "haright" || it.align == "right") lx = x + w - tw - 1;
        doc.DrawText(page, lx, top, line, font, it.fontSize, 0);
        top += doc.LineHeight(font, it.fontSize);
      }
    }
  }
  if (report.pages.empty()) doc.AddPage(595, 842);
  doc.Save(file);
}

void ExportPages(const PreparedReport& report, const std::string& file) {
  pugi::xml_document doc;
  pugi::xml_node pages = doc.append_child("pages");
  for (const PreparedPage& p : report.pages) {
    pugi::xml_node page = pages.append_child("page");
    page.append_attribute("width") = p.widthMm;
    page.append_attribute("height") = p.heightMm;
    for (const PreparedItem& it : p.items) {
      pugi::xml_node i = page.append_child("item");
      i.append_attribute("left") = it.left;
      i.append_attribute("top") = it.top;
      i.append_attribute("width") = it.width;
      i.append_attribute("height") = it.height;
      i.append_attribute("text") = it.text.c_str();
    }
  }
  if (!doc.save_file(file.c_str())) throw QvException("The prepared pages cannot be saved as " + file);
}

}  // namespace qv::reporttemplate
