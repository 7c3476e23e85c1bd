/*
 * Forwards each form service call to a TNexoTStructObj made for that call alone. A method builds
 * the temporary, hands its one or two strings on by reference and returns the string it gets, so
 * requests and replies pass through here unparsed and unaltered. The temporary lives until the end
 * of the return statement, when the result already exists; no member of it carries over to the
 * next call, and this layer sets no order among the calls. Nothing is caught here, so an exception
 * the worker lets out reaches the caller as it is.
 */
#include "services/form/uNexoT.h"

#include "services/form/uNexoTStructObj.h"

namespace qv {

// Both parameters have the same type, so the compiler accepts them swapped: the order xml, then
// sxml, has to be kept by hand here and in the other methods that take two strings.
std::string TNexoTStruct::DoFormLoad(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().DoFormLoad(xml, sxml);
}
// The name is spelled the same way in TNexoTStructObj; a rename on one side alone no longer
// builds.
std::string TNexoTStruct::GetDepentendFieldValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().GetDepentendFieldValues(xml, sxml);
}
std::string TNexoTStruct::LoadData(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().LoadData(s, sxml);
}
std::string TNexoTStruct::LoadDataFromHTML(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().LoadDataFromHTML(s, sxml);
}
// The worker is called once and a failure is not tried again at this level. A repeat here would
// start a second, complete save on a new object that knows nothing of the first attempt.
std::string TNexoTStruct::SaveData(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().SaveData(xml, sxml);
}
std::string TNexoTStruct::DeleteData(const std::string& S) {
  return TNexoTStructObj().DeleteData(S);
}
std::string TNexoTStruct::GetFillGridValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().GetFillGridValues(xml, sxml);
}
std::string TNexoTStruct::DoFillGridValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().DoFillGridValues(xml, sxml);
}
std::string TNexoTStruct::GetFieldChoices(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().GetFieldChoices(s, sxml);
}
std::string TNexoTStruct::AddGridRowValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().AddGridRowValues(xml, sxml);
}
std::string TNexoTStruct::DeleteGridRowValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().DeleteGridRowValues(xml, sxml);
}
std::string TNexoTStruct::LoadDCCombos(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().LoadDCCombos(xml, sxml);
}
std::string TNexoTStruct::SetAtachments(const std::string& S, const std::string& sxml) {
  return TNexoTStructObj().SetAtachments(S, sxml);
}
std::string TNexoTStruct::ViewAtachments(const std::string& S, const std::string& sxml) {
  return TNexoTStructObj().ViewAtachments(S, sxml);
}
std::string TNexoTStruct::RemoveAtachments(const std::string& S, const std::string& sxml) {
  return TNexoTStructObj().RemoveAtachments(S, sxml);
}
std::string TNexoTStruct::GetHistoryData(const std::string& S, const std::string& sxml) {
  return TNexoTStructObj().GetHistoryData(S, sxml);
}
std::string TNexoTStruct::GetSearchResult(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().GetSearchResult(s, sxml);
}
std::string TNexoTStruct::AutoGetSearchResult(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().AutoGetSearchResult(s, sxml);
}
// Reaches a worker method of its own, not AutoGetSearchResult, so a change to one entry point here
// leaves the other as it was.
std::string TNexoTStruct::AutoGetSearchResultNew(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().AutoGetSearchResultNew(s, sxml);
}
std::string TNexoTStruct::WorkFlowAction(const std::string& xml) {
  return TNexoTStructObj().WorkFlowAction(xml);
}
std::string TNexoTStruct::ViewComments(const std::string& xml) {
  return TNexoTStructObj().ViewComments(xml);
}
std::string TNexoTStruct::GetSearchVal(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().GetSearchVal(s, sxml);
}
std::string TNexoTStruct::GetRecordId(const std::string& xml) {
  return TNexoTStructObj().GetRecordId(xml);
}
std::string TNexoTStruct::DeleteRows(const std::string& S) {
  return TNexoTStructObj().DeleteRows(S);
}
std::string TNexoTStruct::RefreshGridDependents(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().RefreshGridDependents(xml, sxml);
}
std::string TNexoTStruct::GetSubGridDropDown(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().GetSubGridDropDown(xml, sxml);
}
std::string TNexoTStruct::RefreshDC(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().RefreshDC(xml, sxml);
}
// The exporter, TExportData, is made and freed within this call, so two exports share neither its
// field list nor its separator.
std::string TNexoTStruct::ExportData(const std::string& S) {
  return TNexoTStructObj().ExportData(S);
}
// The importer, TImportData, also lives only within this call. It raises for a blank file name
// and, with a text file, for a separator such as ";;" (two characters), while an empty separator
// reads as ","; this method turns none of these failures into a reply.
std::string TNexoTStruct::ImportData(const std::string& S) {
  return TNexoTStructObj().ImportData(S);
}
std::string TNexoTStruct::GetWFButtons(const std::string& xml) {
  return TNexoTStructObj().GetWFButtons(xml);
}
std::string TNexoTStruct::StartWFAction(const std::string& xml) {
  return TNexoTStructObj().StartWFAction(xml);
}
std::string TNexoTStruct::UnlockTstructsRecord(const std::string& xml) {
  return TNexoTStructObj().UnlockTstructsRecord(xml);
}
std::string TNexoTStruct::GetMultiSelectValues(const std::string& s, const std::string& sxml) {
  return TNexoTStructObj().GetMultiSelectValues(s, sxml);
}
std::string TNexoTStruct::GetQvMemLoadVars(const std::string& xml) {
  return TNexoTStructObj().GetQvMemLoadVars(xml);
}
std::string TNexoTStruct::DoExcelImportValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().DoExcelImportValues(xml, sxml);
}
// The Fast methods do not pass through their plain namesakes here: each calls the worker's method
// of the same name, so a step added to DoFormLoad above would not run for this call.
std::string TNexoTStruct::FastDoFormLoad(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastDoFormLoad(xml, sxml);
}
std::string TNexoTStruct::FastLoadData(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastLoadData(xml, sxml);
}
std::string TNexoTStruct::FastGetDepentendFieldValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastGetDepentendFieldValues(xml, sxml);
}
std::string TNexoTStruct::FastLoadDCCombos(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastLoadDCCombos(xml, sxml);
}
std::string TNexoTStruct::FastDoFillGridValues(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastDoFillGridValues(xml, sxml);
}
std::string TNexoTStruct::FastGetSearchResult(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastGetSearchResult(xml, sxml);
}
// The counterpart of GetFieldChoices, though without "Get" in its name, so a search for
// FastGetFieldChoices finds nothing here.
std::string TNexoTStruct::FastFieldChoices(const std::string& xml, const std::string& sxml) {
  return TNexoTStructObj().FastFieldChoices(xml, sxml);
}

}  // namespace qv
