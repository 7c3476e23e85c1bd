// NexoAction: the action service's SOAP interface, fourteen operations of
// text in and text out, in the order and with the parameter names clients
// rely on (they name the message parts). `S` and `xml` carry the request
// XML, `sxml` the client's copy of a structure XML (may be empty), `sXML` a
// metadata catalogue. Registered with the invoke registry under the default
// namespace "urn:uNexoAction-NexoAction"; each SOAP action is that
// namespace, "#" and the operation's name.
#pragma once

#include <string>

#include "platform/soap/InvokeRegistry.h"

namespace qv {

class NexoAction : public soap::Invokable {
 public:
  virtual std::string RemoteDoAction(const std::string& S, const std::string& sxml) = 0;
  virtual std::string CreatePDF(const std::string& xml) = 0;
  virtual std::string CreatePrintForm(const std::string& xml) = 0;
  virtual std::string GetDocList(const std::string& S) = 0;
  virtual std::string QvpSendMail(const std::string& S) = 0;
  virtual std::string GetPrintDocList(const std::string& S) = 0;
  virtual std::string CreateFastreport(const std::string& S, const std::string& sxml) = 0;
  virtual std::string WriteDefinition(const std::string& S, const std::string& sxml) = 0;
  virtual std::string DeleteDefinition(const std::string& S) = 0;
  virtual std::string GetMETAdata(const std::string& S) = 0;
  virtual std::string UpdateMETAdata(const std::string& S, const std::string& sXML) = 0;
  virtual std::string ValidateMailSettings(const std::string& S) = 0;
  virtual std::string UpdateStructTables(const std::string& S) = 0;
  virtual std::string CopyTableDataToAppDB(const std::string& S) = 0;
};

// Registers NexoAction and its class TNexoAction (a new instance per call)
// with the registry. Start-up only; raises when called twice.
void RegisterNexoAction(soap::InvokeRegistry& registry = soap::InvokeRegistry::Instance());

}  // namespace qv
