// The report comparison and the list-view, print-format and table-data
// imports, until they are built: each fails with "<name> is not available".
#include "base/uQvException.h"
#include "definitions/uImportDiff.h"
#include "structuretools/uViewDef.h"

namespace qv {

namespace {

// Joins the name and the fixed text, so NotAvailable("CompareSQLs") raises "CompareSQLs is not
// available". Being noreturn, it lets the members below that return a bool or a string end without
// a return statement.
[[noreturn]] void NotAvailable(const char* name) { throw QvException(std::string(name) + " is not available"); }

}  // namespace

void TImportDiff::ReadIViewHeader(pugi::xml_document&) { NotAvailable("ReadIViewHeader"); }
// The caller gets an exception and never a bool, so this must not be read as "the views are equal"
// or "the views differ".
bool TImportDiff::CompareIView(pugi::xml_document&) { NotAvailable("CompareIView"); }
void TImportDiff::CompareColumns(TViewDef&, TViewDef&) { NotAvailable("CompareColumns"); }
void TImportDiff::CompareSQLs(TViewDef&, TViewDef&) { NotAvailable("CompareSQLs"); }
void TImportDiff::CompareParams(TViewDef&, TViewDef&) { NotAvailable("CompareParams"); }
void TImportDiff::CompareSubTotals(TViewDef&, TViewDef&) { NotAvailable("CompareSubTotals"); }
void TImportDiff::CompareButtons(TViewDef&, TViewDef&) { NotAvailable("CompareButtons"); }
// Raises like the comparisons do, so a destructor must not call it: an exception leaving a
// destructor ends the program by default.
void TImportDiff::FreeIViewModels() { NotAvailable("FreeIViewModels"); }
// Raises for every input; no empty string comes back to signal "no transid".
std::string TImportDiff::ExtractFormatTransid(const std::string&) const { NotAvailable("ExtractFormatTransid"); }
void TImportDiff::ImportPrintFormat(const std::string&, const std::string&) { NotAvailable("ImportPrintFormat"); }
void TImportDiff::ImportPDFFormat(const std::string&, const std::string&) { NotAvailable("ImportPDFFormat"); }
void TImportDiff::ImportFastReport(const std::string&, const std::string&) { NotAvailable("ImportFastReport"); }
void TImportDiff::ImportListView(const std::string&) { NotAvailable("ImportListView"); }
void TImportDiff::ImportTableData(const std::string&, const std::string&) { NotAvailable("ImportTableData"); }

}  // namespace qv
