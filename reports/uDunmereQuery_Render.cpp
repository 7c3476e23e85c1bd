// The render hooks of the output families and the steps of the later engine
// topics (pivot, row registration, the database-side XML path). Each body
// is empty until its writer lands as a unit of its own; the row loop and
// the totals call them at their fixed points already.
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

// The XML result document writer fills these.
void TDunmereQuery::CopyNewValuesToXML() {}
void TDunmereQuery::DisplayHeaderXML(int totcnt) {}
void TDunmereQuery::PrintFirstHeadingXML() {}
void TDunmereQuery::DisplayGrandTotalXML() {}
void TDunmereQuery::AddColXML() {}
void TDunmereQuery::CreateColumnsXML() {}
void TDunmereQuery::DisplayFooterXML(int totcnt) {}
void TDunmereQuery::DispAdvLineXML(pugi::xml_node n) {}
void TDunmereQuery::FinishHeadRowXML() {}
void TDunmereQuery::FinishHeadRowSmartXML() {}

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

// The JSON output writer fills these.
void TDunmereQuery::CopyNewValuesToJSON() {}
void TDunmereQuery::DisplayGrandTotalJSON() {}
void TDunmereQuery::AddColJSON() {}
void TDunmereQuery::CreateColumnsJSON() {}
void TDunmereQuery::FinishHeadRowJSON() {}

// The web JSON output writer fills these.
void TDunmereQuery::CopyNewValuesToWebJSON() {}
void TDunmereQuery::DisplayHeaderWebJSON(int totcnt) {}
void TDunmereQuery::PrintFirstHeadingWebJSON() {}
void TDunmereQuery::DisplayGrandTotalWebJSON() {}
void TDunmereQuery::AddColWebJSON() {}
void TDunmereQuery::CreateColumnsWebJSON() {}
void TDunmereQuery::DisplayFooterWebJSON(int totcnt) {}
void TDunmereQuery::DispAdvLineWebJSON(pugi::xml_node n) {}
void TDunmereQuery::DisplayTotalsWebJSON(int Level) {}
void TDunmereQuery::CreateGroupHeadingWebJSON() {}

// The pivot fills these.
void TDunmereQuery::SetUpPivot() {}
void TDunmereQuery::PivotRowValues() {}

// Row registration and record copies fill this.
void TDunmereQuery::CopyRecordId(const std::string& Tables) {}

// The database-side XML path fills these.
void TDunmereQuery::ChangeSqlForXML(TXDS& Query) {}
void TDunmereQuery::PopulateXMLData() {}

}  // namespace qv
