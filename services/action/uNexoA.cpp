#include "services/action/uNexoA.h"

#include "services/action/uNexoActionObj.h"

namespace qv {

std::string TNexoAction::RemoteDoAction(const std::string& S, const std::string& sxml) {
  return TNexoActionObj().RemoteDoAction(S, sxml);
}
std::string TNexoAction::CreatePDF(const std::string& xml) {
  return TNexoActionObj().CreatePDF(xml);
}
std::string TNexoAction::CreatePrintForm(const std::string& xml) {
  return TNexoActionObj().CreatePrintForm(xml);
}
std::string TNexoAction::GetDocList(const std::string& S) {
  return TNexoActionObj().GetDocList(S);
}
std::string TNexoAction::QvpSendMail(const std::string& S) {
  return TNexoActionObj().QvpSendMail(S);
}
std::string TNexoAction::GetPrintDocList(const std::string& S) {
  return TNexoActionObj().GetPrintDocList(S);
}
std::string TNexoAction::CreateFastreport(const std::string& S, const std::string& sxml) {
  return TNexoActionObj().CreateFastreport(S, sxml);
}
std::string TNexoAction::WriteDefinition(const std::string& S, const std::string& sxml) {
  return TNexoActionObj().WriteDefinition(S, sxml);
}
std::string TNexoAction::DeleteDefinition(const std::string& S) {
  return TNexoActionObj().DeleteDefinition(S);
}
std::string TNexoAction::GetMETAdata(const std::string& S) {
  return TNexoActionObj().GetMETAdata(S);
}
std::string TNexoAction::UpdateMETAdata(const std::string& S, const std::string& sXML) {
  return TNexoActionObj().UpdateMETAdata(S, sXML);
}
std::string TNexoAction::ValidateMailSettings(const std::string& S) {
  return TNexoActionObj().ValidateMailSettings(S);
}
std::string TNexoAction::UpdateStructTables(const std::string& S) {
  return TNexoActionObj().UpdateStructTables(S);
}
std::string TNexoAction::CopyTableDataToAppDB(const std::string& S) {
  return TNexoActionObj().CopyTableDataToAppDB(S);
}

}  // namespace qv
