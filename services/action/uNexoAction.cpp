#include "services/action/uNexoAction.h"

#include "services/action/uNexoA.h"

namespace qv {

void RegisterNexoAction(soap::InvokeRegistry& registry) {
  // No namespace, encoding or external name of its own: the defaults apply.
  registry.RegisterInterface(soap::InterfaceDefinition<NexoAction>("NexoAction", "uNexoAction")
      .Operation("RemoteDoAction", {"S", "sxml"}, &NexoAction::RemoteDoAction)
      .Operation("CreatePDF", {"xml"}, &NexoAction::CreatePDF)
      .Operation("CreatePrintForm", {"xml"}, &NexoAction::CreatePrintForm)
      .Operation("GetDocList", {"S"}, &NexoAction::GetDocList)
      .Operation("QvpSendMail", {"S"}, &NexoAction::QvpSendMail)
      .Operation("GetPrintDocList", {"S"}, &NexoAction::GetPrintDocList)
      .Operation("CreateFastreport", {"S", "sxml"}, &NexoAction::CreateFastreport)
      .Operation("WriteDefinition", {"S", "sxml"}, &NexoAction::WriteDefinition)
      .Operation("DeleteDefinition", {"S"}, &NexoAction::DeleteDefinition)
      .Operation("GetMETAdata", {"S"}, &NexoAction::GetMETAdata)
      .Operation("UpdateMETAdata", {"S", "sXML"}, &NexoAction::UpdateMETAdata)
      .Operation("ValidateMailSettings", {"S"}, &NexoAction::ValidateMailSettings)
      .Operation("UpdateStructTables", {"S"}, &NexoAction::UpdateStructTables)
      .Operation("CopyTableDataToAppDB", {"S"}, &NexoAction::CopyTableDataToAppDB));
  registry.RegisterInvokableClass<NexoAction, TNexoAction>();
}

}  // namespace qv
