// The fast twins of the form service's operations: each differs from its
// plain operation only in the fast-data flag.
#include "services/form/uNexoTStructObj.h"

namespace qv {

// Passes the flag to the plain operation through the object's own state, not as an argument, so
// each method must set it before forwarding both strings unchanged and returning the answer as it
// comes.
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
  // Set without saving the earlier value, and not put back here after the call returns.
  FastDataFlag = true;
  return DoFillGridValues(xml, sxml);
}
std::string TNexoTStructObj::FastGetSearchResult(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  return GetSearchResult(xml, sxml);
}
std::string TNexoTStructObj::FastFieldChoices(const std::string& xml, const std::string& sxml) {
  FastDataFlag = true;
  // The plain twin here is GetFieldChoices, so prefixing its name with Fast does not give this
  // method's name, unlike the other pairs.
  return GetFieldChoices(xml, sxml);
}

}  // namespace qv
