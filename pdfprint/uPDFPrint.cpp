// TPDFPrint: the object, the page size and band geometry of the layout, the
// copies of the body pages for further records, the removal of the report
// bands where they do not print, and the writing of the file.
#include "pdfprint/uPDFPrint.h"

#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uNumberText.h"
#include "pdfprint/uPDFPrintText.h"

namespace qv {

namespace {

struct PaperSize {
  double width, height;
};

// The page size of `ptype` and `porient` (any case); A4 for anything else.
PaperSize PageSizeOf(const std::string& ptype, const std::string& porient, int customWidth,
                     int customHeight) {
  const std::string type = LowerCase(ptype);
  PaperSize size{596, 842};
  if (type == "a3") size = {842, 1191};
  else if (type == "letter") size = {593, 699};  // the size stored layouts were designed on
  else if (type == "legal") size = {612, 1008};
  else if (type == "custom") return {static_cast<double>(customWidth), static_cast<double>(customHeight)};
  // Custom sizes have already returned, so landscape turns only the named ones: A4 becomes 842 x
  // 596.
  if (SameText(porient, "landscape")) std::swap(size.width, size.height);
  return size;
}

// The first child element named `name`; raises when there is none.
pugi::xml_node Band(pugi::xml_node parent, const char* name, const char* path) {
  pugi::xml_node band = parent ? parent.child(name) : pugi::xml_node();
  if (!band) throw QvException(std::string("The PDF layout has no ") + path + " element");
  return band;
}

}  // namespace

// Panels are addressed by index from here on: 0 report header, 1 page header, 2 body, 3 and 4 the
// two footers. Their tops, heights and widths are set in CreatePDF.
TPDFPrint::TPDFPrint(TDBManager* pdbm) : PReport1(std::make_unique<qv::pdf::Document>()), dbm(pdbm) {
  for (int i = 0; i < 5; ++i) {
    PRPage1.Panels[i] = std::make_unique<TPdfPanel>();
    PRPage1.Panels[i]->Name = "PRLayoutPanel" + std::to_string(i + 1);
  }
  PRPage1.Name = "PRPage1";
}

TPDFPrint::~TPDFPrint() {
  if (!pictureFolder_.empty()) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(pictureFolder_, ec);
  }
}

void TPDFPrint::Trace(const std::string& line) const {
  if (dbm && dbm->gf.DoDebug.Active()) dbm->gf.DoDebug.Msg(line);
}

// Unlike Trace, this does not depend on debugging being active; without a database manager both do
// nothing.
void TPDFPrint::LogError(const std::string& step, const std::string& message) const {
  if (dbm) dbm->gf.DoDebug.Log(dbm->gf.Qvp_logstr + "\\uPDFPrint\\" + step + " - " + message);
}

// An empty `recordId` needs at least one entry in pglist; LoadRecordOf checks that before it
// calls.
double TPDFPrint::RecordOf(const std::string& recordId) const {
  return TextToFloat(recordId.empty() ? pglist[0] : recordId);
}

void TPDFPrint::LoadRecord(double id) {
  if (!SetStoreData)
    throw QvException("A PDF document of several records needs its record loader (SetStoreData)");
  SetStoreData(id);
}

void TPDFPrint::LoadRecordOf(const std::string& recordId, double& lastRecord) {
  if (pglist.Count() == 0) return;
  const double r = RecordOf(recordId);
  if (r == lastRecord) return;
  LoadRecord(r);
  // Set only after the load succeeded, so a load that raises is not taken for the current record.
  lastRecord = r;
}

void TPDFPrint::CreatePDF() {
  Trace(">>Creating PDF Document ");
  if (!PDFXML || !PDFXML->document_element()) throw QvException("No PDF layout to render");
  if (PDFFileName.empty()) throw QvException("No file name for the PDF document");
  enode = PDFXML->document_element();
  // Works through enode, so it follows the assignment above, and it comes before the data sources
  // run so that the copied sources are already in the layout.
  if (pglist.Count() > 0) CopyPagesForRecords();

  // The template page's height does not size the document's pages; it must
  // still be an integer.
  if (!PdfAttr(enode, "height").empty()) (void)PdfAttrInt(enode, "height");
  std::string ptype = PdfAttr(enode, "ptype"), porient = PdfAttr(enode, "porient");
  ShowRFFirst = enode.attribute("pshowrffirst") ? PdfTextToBool(PdfAttr(enode, "pshowrffirst")) : false;
  // Both custom sides are read before the page size is chosen; a missing attribute keeps the
  // field's default.
  if (enode.attribute("customheight")) CustomPageHeight = PdfAttrInt(enode, "customheight");
  if (enode.attribute("customwidth")) CustomPageWidth = PdfAttrInt(enode, "customwidth");
  if (ptype.empty()) ptype = "A4";
  if (porient.empty()) porient = "portrait";
  const PaperSize size = PageSizeOf(ptype, porient, CustomPageWidth, CustomPageHeight);
  // Named sizes pass this check; it is custom sizes that can fall outside the range.
  for (const double side : {size.width, size.height})
    if (side < kPdfMinPageSide || side > kPdfMaxPageSide)
      throw QvException("The PDF layout's page of " + std::to_string(static_cast<long long>(size.width)) + " x " +
                        std::to_string(static_cast<long long>(size.height)) + " points is outside what a PDF page can be (" +
                        std::to_string(kPdfMinPageSide) + " to " + std::to_string(kPdfMaxPageSide) + ")");
  pageWidth_ = size.width;
  pageHeight_ = size.height;
  CheckLayoutSizes();

  const int reportHeader = PdfAttrInt(Band(enode, "reportheader", "reportheader"), "height");
  const int reportFooter = PdfAttrInt(Band(enode, "reportfooter", "reportfooter"), "height");
  pugi::xml_node page = Band(enode, "page", "page");
  const int body = PdfAttrInt(Band(page, "controls", "page/controls"), "height");
  const int pageHeader = PdfAttrInt(Band(page, "pageheader", "page/pageheader"), "height");
  const int pageFooter = PdfAttrInt(Band(page, "pagefooter", "page/pagefooter"), "height");
  // The order matches the panel indexes. ShowRFFirst puts the report footer above the page footer,
  // in slot 3 instead of 4, and RemoveReportBands picks its slot by the same flag.
  const int heights[5] = {reportHeader, pageHeader, body, ShowRFFirst ? reportFooter : pageFooter,
                          ShowRFFirst ? pageFooter : reportFooter};
  int top = 0;
  for (int i = 0; i < 5; ++i) {
    PRPage1.Panels[i]->Top = top;
    PRPage1.Panels[i]->Height = heights[i];
    PRPage1.Panels[i]->Width = static_cast<int>(pageWidth_) - 2 * kPdfPageMargin;
    // One point separates the bands: heights 50 and 30 put the first three tops at 0, 51 and 82.
    top += heights[i] + 1;
  }

  // The order matters: bands are removed by the final page count, and writing prints that count
  // into the texts, so both wait until the layout is done.
  ExecuteDataSource();
  LayoutPages();
  RemoveReportBands();
  WriteDocument();
  Trace(">>PDF Created Successfully");
}

void TPDFPrint::CopyPagesForRecords() {
  PDFPageXML = std::make_unique<pugi::xml_document>();
  // Copies are taken from this snapshot because the live layout grows in the loops below; reading
  // from it would copy the copies again.
  PDFPageXML->reset(*PDFXML);
  pugi::xml_node snapRoot = PDFPageXML->document_element();
  pugi::xml_node controls = enode.child("page").child("controls");
  pugi::xml_node snapControls = snapRoot.child("page").child("controls");
  // Counts the body pages already there so that new element names continue the numbering: after
  // two pages the first copy is "p3".
  int n = 0;
  for (pugi::xml_node p = controls.first_child(); p; p = p.next_sibling())
    if (p.type() == pugi::node_element) ++n;
  pugi::xml_node sources = enode.child("datasource");
  pugi::xml_node snapSources = snapRoot.child("datasource");
  // Starts at 1 because the original pages and sources serve entry 0.
  for (size_t i = 1; i < pglist.Count(); ++i) {
    const std::string r = pglist[i];
    // Keeps names apart between records: for entry 1, "total" becomes "p_1total".
    const std::string prefix = "p_" + std::to_string(i);
    for (const char* kind : {"sqls", "namevalue"}) {
      pugi::xml_node target = sources.child(kind);
      if (!target) continue;
      for (pugi::xml_node s = snapSources.child(kind).first_child(); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element) continue;
        pugi::xml_node copy = target.append_copy(s);
        SetPdfAttr(copy, "name", prefix + PdfAttr(copy, "name"));
        // Ties the copied source to its record; the original sources get no such attribute here.
        SetPdfAttr(copy, "recid", r);
      }
    }
    if (!controls) continue;
    for (pugi::xml_node p = snapControls.first_child(); p; p = p.next_sibling()) {
      if (p.type() != pugi::node_element) continue;
      ++n;
      pugi::xml_node page = controls.append_child(("p" + std::to_string(n)).c_str());
      SetPdfAttr(page, "recordid", r);
      for (pugi::xml_node k = p.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element) continue;
        pugi::xml_node copy = page.append_copy(k);
        SetPdfAttr(copy, "name", prefix + PdfAttr(copy, "name"));
        // References get the same prefix as the copied sources, so a copied control reads its own
        // record's source and not that of entry 0. A control without a reference stays without
        // one.
        for (const char* ref : {"datasource", "sourcesql"}) {
          if (PdfAttr(copy, ref).empty()) continue;
          SetPdfAttr(copy, ref, prefix + PdfAttr(copy, ref));
          SetPdfAttr(copy, "recid", r);
        }
      }
    }
  }
}

void TPDFPrint::RemoveReportBands() {
  // A single page is both first and last, so it keeps header and footer.
  if (pgcount == 1) return;
  const int footer = ShowRFFirst ? 3 : 4;
  // The header stays on the first page only and the report footer on the last only. Of three
  // pages, page 1 loses the footer, page 2 both and page 3 the header. Only the page's panel is
  // freed; the template page keeps its own.
  for (int i = 1; i <= pgcount && i <= static_cast<int>(AOwner.Pages.size()); ++i) {
    TPdfPage& page = *AOwner.Pages[i - 1];
    if (i < pgcount) page.Panels[footer].reset();
    if (i > 1) page.Panels[0].reset();
  }
}

void TPDFPrint::WriteDocument() {
  if (AOwner.Pages.empty()) throw QvException("The PDF layout has no page to print");
  const std::string pages = std::to_string(pgcount);
  for (const auto& page : AOwner.Pages) {
    // Each model page gets a new document page of the same size, and the canvas carries its index
    // to the drawing calls.
    TPdfCanvas canvas{*PReport1, PReport1->AddPage(pageWidth_, pageHeight_),
                      [&](const std::string& text) {
                        // Texts hold a mark in place of the page total, which was not known while
                        // they were laid out. It is replaced before the text is measured, so
                        // alignment fits the real number.
                        return text.find(kPdfPagesMark) == std::string::npos
                                   ? text
                                   : TGeneralFunctions::FindAndReplace(text, kPdfPagesMark, pages);
                      }};
    page->Print(canvas);
  }
  // Saved once, after all pages have printed, so an exception while printing comes before the file
  // is written.
  PReport1->Save(PDFFileName);
}

}  // namespace qv
