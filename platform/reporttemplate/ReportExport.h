// Exports of prepared report pages: PDF, HTML, XLSX, DOCX, fixed-pitch text
// and our own page XML. The files are written whole or not at all; failures
// raise QvException.
#pragma once

#include <string>
#include <vector>

#include "platform/reporttemplate/ReportPrepare.h"

namespace qv::reporttemplate {

// The items of a page in reading order: lines of items sharing their top
// (within a few pixels), each line from left to right.
struct Line {
  double top = 0;
  std::vector<const PreparedItem*> items;
};
std::vector<Line> LinesOf(const PreparedPage& page);

struct PdfOptions {
  std::string userPassword;  // "" for an unprotected file
};
// Writes the pages as a PDF file.
void ExportPdf(const PreparedReport& report, const std::string& file, const PdfOptions& options = {});
// The pages as one HTML document, each page a block of its paper size with
// its texts at their places.
std::string ExportHtml(const PreparedReport& report);
// The pages as fixed-pitch text (10 characters an inch, 6 lines an inch),
// lines ending CR LF; with pageBreaks a form feed ends each page.
std::string ExportText(const PreparedReport& report, bool pageBreaks);
// Writes the pages as a workbook: a row a line, a column per distinct left
// edge; all pages on one sheet (page breaks between them) or one sheet a page.
void ExportXlsx(const PreparedReport& report, const std::string& file, bool singleSheet);
// Writes the pages as a Word document: a table a page, a row a line, a page
// break between pages.
void ExportDocx(const PreparedReport& report, const std::string& file);
// Writes the pages as XML (<pages><page><item .../></page></pages>), the
// saved form of a prepared report.
void ExportPages(const PreparedReport& report, const std::string& file);

}  // namespace qv::reporttemplate
