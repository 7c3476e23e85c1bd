/*
 * Describes the form service to the SOAP registry, so that a request naming an operation can reach
 * a C++ method. Each entry ties a wire name and its ordered parameter names to a member of
 * NexoTStruct, and the last step names TNexoTStruct as the class that carries the calls out. The
 * member pointers refer to virtual methods, so a call through them lands in the TNexoTStruct
 * override. No request is handled here, and the registry passed in is the only thing changed.
 */
#include "services/form/uNexoTStruct.h"

#include "services/form/uNexoT.h"

namespace qv {

// The strings are the contract with clients, and the compiler does not check them against the
// methods. Renaming a C++ method leaves the wire unchanged, but altering a string, even its
// spelling or case, changes what clients must send: "s" and "S" are different XML names. Names
// follow the method's parameter order, and as both parameters are strings, a swapped pair would
// still compile. The interface and unit names count too, since DoFormLoad's action is
// "urn:uNexoTStruct-NexoTStruct#DoFormLoad".
void RegisterNexoTStruct(soap::InvokeRegistry& registry) {
  // No namespace, encoding or external name of its own: the defaults apply.
  registry.RegisterInterface(soap::InterfaceDefinition<NexoTStruct>("NexoTStruct", "uNexoTStruct")
      .Operation("DoFormLoad", {"xml", "sxml"}, &NexoTStruct::DoFormLoad)
      .Operation("GetDepentendFieldValues", {"xml", "sxml"}, &NexoTStruct::GetDepentendFieldValues)
      .Operation("LoadData", {"s", "sxml"}, &NexoTStruct::LoadData)
      .Operation("LoadDataFromHTML", {"s", "sxml"}, &NexoTStruct::LoadDataFromHTML)
      .Operation("SaveData", {"xml", "sxml"}, &NexoTStruct::SaveData)
      .Operation("DeleteData", {"S"}, &NexoTStruct::DeleteData)
      .Operation("GetFillGridValues", {"xml", "sxml"}, &NexoTStruct::GetFillGridValues)
      .Operation("DoFillGridValues", {"xml", "sxml"}, &NexoTStruct::DoFillGridValues)
      .Operation("GetFieldChoices", {"s", "sxml"}, &NexoTStruct::GetFieldChoices)
      .Operation("AddGridRowValues", {"xml", "sxml"}, &NexoTStruct::AddGridRowValues)
      .Operation("DeleteGridRowValues", {"xml", "sxml"}, &NexoTStruct::DeleteGridRowValues)
      .Operation("LoadDCCombos", {"xml", "sxml"}, &NexoTStruct::LoadDCCombos)
      .Operation("SetAtachments", {"S", "sxml"}, &NexoTStruct::SetAtachments)
      .Operation("ViewAtachments", {"S", "sxml"}, &NexoTStruct::ViewAtachments)
      .Operation("RemoveAtachments", {"S", "sxml"}, &NexoTStruct::RemoveAtachments)
      .Operation("GetHistoryData", {"S", "sxml"}, &NexoTStruct::GetHistoryData)
      .Operation("GetSearchResult", {"s", "sxml"}, &NexoTStruct::GetSearchResult)
      .Operation("AutoGetSearchResult", {"s", "sxml"}, &NexoTStruct::AutoGetSearchResult)
      .Operation("AutoGetSearchResultNew", {"s", "sxml"}, &NexoTStruct::AutoGetSearchResultNew)
      .Operation("WorkFlowAction", {"xml"}, &NexoTStruct::WorkFlowAction)
      .Operation("ViewComments", {"xml"}, &NexoTStruct::ViewComments)
      .Operation("GetSearchVal", {"s", "sxml"}, &NexoTStruct::GetSearchVal)
      .Operation("GetRecordId", {"xml"}, &NexoTStruct::GetRecordId)
      .Operation("DeleteRows", {"S"}, &NexoTStruct::DeleteRows)
      .Operation("RefreshGridDependents", {"xml", "sxml"}, &NexoTStruct::RefreshGridDependents)
      .Operation("GetSubGridDropDown", {"xml", "sxml"}, &NexoTStruct::GetSubGridDropDown)
      .Operation("RefreshDC", {"xml", "sxml"}, &NexoTStruct::RefreshDC)
      .Operation("ExportData", {"S"}, &NexoTStruct::ExportData)
      .Operation("ImportData", {"S"}, &NexoTStruct::ImportData)
      .Operation("GetWFButtons", {"xml"}, &NexoTStruct::GetWFButtons)
      .Operation("StartWFAction", {"xml"}, &NexoTStruct::StartWFAction)
      .Operation("UnlockTstructsRecord", {"xml"}, &NexoTStruct::UnlockTstructsRecord)
      .Operation("GetMultiSelectValues", {"s", "sxml"}, &NexoTStruct::GetMultiSelectValues)
      .Operation("GetQvMemLoadVars", {"xml"}, &NexoTStruct::GetQvMemLoadVars)
      .Operation("DoExcelImportValues", {"xml", "sxml"}, &NexoTStruct::DoExcelImportValues)
      .Operation("FastDoFormLoad", {"xml", "sxml"}, &NexoTStruct::FastDoFormLoad)
      .Operation("FastLoadData", {"xml", "sxml"}, &NexoTStruct::FastLoadData)
      .Operation("FastGetDepentendFieldValues", {"xml", "sxml"}, &NexoTStruct::FastGetDepentendFieldValues)
      .Operation("FastLoadDCCombos", {"xml", "sxml"}, &NexoTStruct::FastLoadDCCombos)
      .Operation("FastDoFillGridValues", {"xml", "sxml"}, &NexoTStruct::FastDoFillGridValues)
      .Operation("FastGetSearchResult", {"xml", "sxml"}, &NexoTStruct::FastGetSearchResult)
      .Operation("FastFieldChoices", {"xml", "sxml"}, &NexoTStruct::FastFieldChoices));
  // The interface entry alone gives the registry nothing to create, so this line supplies the
  // concrete class. It needs the full definition of TNexoTStruct, which is why uNexoT.h is
  // included above, and a class that can be built without arguments.
  registry.RegisterInvokableClass<NexoTStruct, TNexoTStruct>();
}

}  // namespace qv
