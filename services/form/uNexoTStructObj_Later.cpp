// The operations whose work comes with later parts of the form service
// (dependents, saving, deleting, fill grids, choices, grid rows, attachments,
// the extensions' search, history, workflow, import and export): until then
// each answers its error form, JSON or XML as the operation will, without
// opening the project, so that nothing is read, changed or reported done.
// And the fast twins, which differ from their plain operation only in the
// fast-data flag.
#include "services/form/uNexoTStructObj.h"

namespace qv {

std::string TNexoTStructObj::GetHistoryData(const std::string& /*S*/, const std::string& /*sxml*/) {
  return NotAvailable("GetHistoryData", true);
}
std::string TNexoTStructObj::WorkFlowAction(const std::string& /*xml*/) {
  return NotAvailable("WorkFlowAction", true);
}
std::string TNexoTStructObj::GetSearchVal(const std::string& /*s*/, const std::string& /*sxml*/) {
  return NotAvailable("GetSearchVal", true);
}
std::string TNexoTStructObj::GetRecordId(const std::string& /*xml*/) {
  return NotAvailable("GetRecordId", true);
}
std::string TNexoTStructObj::DeleteRows(const std::string& /*S*/) {
  return NotAvailable("DeleteRows", false);
}
std::string TNexoTStructObj::ExportData(const std::string& /*S*/) {
  return NotAvailable("ExportData", true);
}
std::string TNexoTStructObj::ImportData(const std::string& /*S*/) {
  return NotAvailable("ImportData", true);
}
std::string TNexoTStructObj::GetWFButtons(const std::string& /*xml*/) {
  return NotAvailable("GetWFButtons", false);
}
std::string TNexoTStructObj::StartWFAction(const std::string& /*xml*/) {
  return NotAvailable("StartWFAction", false);
}
std::string TNexoTStructObj::UnlockTstructsRecord(const std::string& /*xml*/) {
  return NotAvailable("UnlockTstructsRecord", false);
}

std::string TNexoTStructObj::FastDoFormLoad(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return DoFormLoad(xml, sxml);
}
std::string TNexoTStructObj::FastLoadData(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return LoadData(xml, sxml);
}
std::string TNexoTStructObj::FastGetDepentendFieldValues(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return GetDepentendFieldValues(xml, sxml);
}
std::string TNexoTStructObj::FastLoadDCCombos(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return LoadDCCombos(xml, sxml);
}
std::string TNexoTStructObj::FastDoFillGridValues(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return DoFillGridValues(xml, sxml);
}
std::string TNexoTStructObj::FastGetSearchResult(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return GetSearchResult(xml, sxml);
}
std::string TNexoTStructObj::FastFieldChoices(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return GetFieldChoices(xml, sxml);
}

}  // namespace qv
