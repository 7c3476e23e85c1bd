// The render hooks of the grid and HTML output families. Each body is empty
// until its writer lands as a unit of its own; the row loop and the totals
// call them at their fixed points already.
#include "reports/uDunmereQuery.h"

namespace qv {

// The grid output writer fills these (issue of the grid output).
void TDunmereQuery::CreateColumns() {}
void TDunmereQuery::DisplayFooter(int totcnt) {}
void TDunmereQuery::DisplayHeader(int totcnt) {}
void TDunmereQuery::PrintFirstHeading() {}
void TDunmereQuery::CopyNewValuesToGrid() {}
void TDunmereQuery::DisplayGrandTotal() {}
void TDunmereQuery::AddCol() {}
void TDunmereQuery::DispAdvLine(pugi::xml_node n) {}
void TDunmereQuery::ClearStringGrid() {}

// The HTML document writer fills these.
void TDunmereQuery::CopyNewValuesToHtml() {}
void TDunmereQuery::DisplayHeaderHtml(int totcnt) {}
void TDunmereQuery::PrintFirstHeadingHtml() {}
void TDunmereQuery::DisplayGrandTotalHtml() {}
void TDunmereQuery::AddColHtml() {}
void TDunmereQuery::CreateColumnsHtml() {}
void TDunmereQuery::DisplayFooterHtml(int totcnt) {}
void TDunmereQuery::DispAdvLineHtml(pugi::xml_node n) {}
void TDunmereQuery::CloseHtmlDocument() {}
void TDunmereQuery::WriteHtmlGroupHeading() {}
void TDunmereQuery::SaveHtmlCodeInTable() {}

}  // namespace qv
