// The render hooks of the output families and the steps of the later engine
// topics (pivot, row registration, the database-side XML path). Each body
// is empty until its writer lands as a unit of its own; the row loop and
// the totals call them at their fixed points already.
#include "reports/uDunmereQuery.h"

namespace qv {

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
