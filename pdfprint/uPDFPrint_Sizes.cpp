// TPDFPrint: the sizes a layout names, bounded by what a page and a document
// can hold, so that no layout makes work or memory its prints do not have.
#include <vector>

#include "base/uQvException.h"
#include "foundation/uNumberText.h"
#include "pdfprint/uPDFPrint.h"
#include "pdfprint/uPDFPrintText.h"

namespace qv {

namespace {

// A size outside [low, high]: refused naming the control and the attribute.
void Refuse(pugi::xml_node n, const char* attr, long long value, long long low, long long high) {
  const std::string name = PdfAttr(n, "name");
  throw QvException("The PDF layout's " + std::string(attr) + " " + std::to_string(value) + " of " +
                    (name.empty() ? std::string(n.name()) : name) + " is outside what a page can hold (" +
                    std::to_string(low) + " to " + std::to_string(high) + ")");
}

void CheckWithin(pugi::xml_node n, const char* attr, long long low, long long high) {
  if (!n.attribute(attr)) return;
  int value = 0;
  // Text that is no integer is refused where it is read, as before.
  if (!TryTextToInt(PdfAttr(n, attr), value)) return;
  if (value < low || value > high) Refuse(n, attr, value, low, high);
}

}  // namespace

void TPDFPrint::CheckLayoutSizes() const {
  const long long side = kPdfMaxPageSide;
  // Columns take a point of the page's width at least.
  const long long columns = static_cast<long long>(pageWidth_);
  std::vector<pugi::xml_node> pending{enode};
  while (!pending.empty()) {
    pugi::xml_node n = pending.back();
    pending.pop_back();
    for (const char* attr : {"top", "left", "width", "height", "thick"}) CheckWithin(n, attr, -side, side);
    // A row of no height at least: rows of negative height would never fill a page.
    CheckWithin(n, "rowheight", 0, side);
    CheckWithin(n, "fontsize", -kPdfMaxFontSize, kPdfMaxFontSize);
    CheckWithin(n, "cols", -columns, columns);
    CheckWithin(n, "fixedrows", -side, side);
    for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling())
      if (k.type() == pugi::node_element) pending.push_back(k);
  }
}

void TPDFPrint::CountPage() {
  if (++tot_page > kPdfMaxPages) RefusePages();
}

void TPDFPrint::RefusePages() const {
  throw QvException("The PDF document would have more than " + std::to_string(kPdfMaxPages) +
                    " pages, more than one document can hold");
}

}  // namespace qv
