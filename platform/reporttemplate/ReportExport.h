// Exports of prepared report pages.
#pragma once

#include <string>

#include "platform/reporttemplate/ReportPrepare.h"

namespace qv::reporttemplate {

// Writes the pages as a PDF file (the file whole, or none on failure).
void ExportPdf(const PreparedReport& report, const std::string& file);
// Writes the pages as XML (<pages><page><item .../></page></pages>), the
// saved form of a prepared report.
void ExportPages(const PreparedReport& report, const std::string& file);

}  // namespace qv::reporttemplate
