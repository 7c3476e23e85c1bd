// The operations whose work comes with later parts of the form service
// (dependents, saving, deleting, fill grids, choices, grid rows, attachments,
// the extensions' search, history, workflow, import and export): until then
// each answers its error form, JSON or XML as the operation will, without
// opening the project, so that nothing is read, changed or reported done.
// And the fast twins, which differ from their plain operation only in the
// fast-data flag.
#include "services/form/uNexoTStructObj.h"

namespace qv {

std::string TNexoTStructObj::ImportData(const std::string& /*S*/) {
  return NotAvailable("ImportData", true);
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
