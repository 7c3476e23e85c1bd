// TPDFPrint: a new page with its five band panels, and the header and footer
// bands built into it from the record loaded at that time.
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "pdfprint/uPDFPrint.h"
#include "pdfprint/uPDFPrintText.h"

namespace qv {

void TPDFPrint::AddNewPage() {
  // The limit is tested before the count moves, so a refused page changes neither pgcount nor
  // pgtop.
  if (pgcount >= kPdfMaxPages) RefusePages();
  ++pgcount;
  auto page = std::make_unique<TPdfPage>();
  page->Name = "Page_" + std::to_string(pgcount);
  page->Top = pgtop;
  // Pages are stacked downwards with one unit between them, the height being cut to a whole
  // number.
  pgtop += static_cast<int32_t>(pageHeight_) + 1;
  for (int i = 0; i < 5; ++i) {
    const TPdfPanel& model = *PRPage1.Panels[i];
    auto panel = std::make_unique<TPdfPanel>();
    panel->Name = page->Name + "_pnl_" + std::to_string(i);
    AOwner.Names.Claim(panel->Name);
    panel->Left = model.Left;
    panel->Height = model.Height;
    panel->Top = model.Top;
    panel->Width = model.Width;
    page->Panels[i] = std::move(panel);
  }
  AOwner.Pages.push_back(std::move(page));
  // The page is handed to AOwner first, because the band builders reach its panels through
  // active_pnl. Panel 2 gets no controls here, and active_pnl is left on panel 4, so code that
  // fills panel 2 must point active_pnl at it again.
  TPdfPage& made = *AOwner.Pages.back();
  for (int i = 0; i < 5; ++i) {
    active_pnl = made.Panels[i].get();
    if (i == 0) CreateReportHeader();
    else if (i == 1) CreatePageHeader();
    else if (i == 3) ShowRFFirst ? CreateReportFooter() : CreatePageFooter();
    else if (i == 4) ShowRFFirst ? CreatePageFooter() : CreateReportFooter();
  }
}

void TPDFPrint::CreateReportHeader() {
  BuildBand(enode.child("reportheader"), "\\uPDFPrint\\CreateReportHeader - ");
}

void TPDFPrint::CreatePageHeader() {
  Trace("     Creating Page Header for Page " + std::to_string(pgcount));
  pugi::xml_node page = enode.child("page");
  if (page) BuildBand(page.child("pageheader"), "\\uPDFPrint\\CreatePageHeader - ");
}

void TPDFPrint::CreateReportFooter() {
  BuildBand(enode.child("reportfooter"), "\\uPDFPrint\\CreateReportFooter - ");
}

void TPDFPrint::CreatePageFooter() {
  pugi::xml_node page = enode.child("page");
  if (!page || !page.child("pagefooter")) return;
  // BuildBand sorts the same node once more. That changes nothing, as controls with equal tops
  // keep their order.
  node2 = SortControlsByTop(page.child("pagefooter"));
  Trace("     Creating Page Footer for Page " + std::to_string(pgcount));
  BuildBand(node2, "\\uPDFPrint\\CreatePageFooter - ");
}

void TPDFPrint::BuildBand(pugi::xml_node band, const std::string& errorPrefix) {
  if (!band) return;
  // The sort reorders the layout tree itself, not a copy.
  node1 = SortControlsByTop(band);
  for (pugi::xml_node k = node1.first_child(); k; k = k.next_sibling()) {
    if (k.type() != pugi::node_element) continue;
    const std::string type = PdfAttr(k, "type");
    if (type == "grid") continue;  // grids are not drawn in bands
    if (type != "image" && type != "box") {
      // The band's nodes are written to while a page is built, so "cc" keeps the constant as the
      // layout gave it. The first pass saves it and later passes restore it. Without this, a
      // second page would start from the first page's value and replaced placeholders.
      if (k.attribute("cc")) SetPdfAttr(k, "constant", PdfAttr(k, "cc"));
      else SetPdfAttr(k, "cc", PdfAttr(k, "constant"));
      const std::string field = PdfAttr(k, "field");
      if (!field.empty()) {
        std::string value = GetControlValue(field);
        if (PdfAttr(k, "applycomma") == "true") {
          try {
            // When this throws, the assignment does not take place and the value is printed
            // without commas.
            value = dbm->gf.InsertCommas(value);
          } catch (const std::exception& e) {
            dbm->gf.DoDebug.Log(dbm->gf.Qvp_logstr + errorPrefix + e.what());
          }
        }
        // A field without a value leaves the layout's own constant in place as the text to print.
        if (!value.empty()) SetPdfAttr(k, "constant", value);
      }
      std::string constant = PdfAttr(k, "constant");
      // Placeholders are replaced last, so those inside a field's value are handled as well as
      // those in the constant.
      ReplacePlaceholders(constant);
      SetPdfAttr(k, "constant", constant);
    }
    CreateControl(active_pnl, k);
  }
}

}  // namespace qv
