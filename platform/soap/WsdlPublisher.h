// The WSDL publisher of a web module: answers "wsdl*" with the WSDL 1.1 of a
// registered interface ("/wsdl/<Interface>"), or with the service-information
// page ("/wsdl"), which the module's default action can also give. Holds only
// a borrowed read-only registry; safe across threads.
#pragma once

#include <string>

#include "platform/soap/InvokeRegistry.h"
#include "platform/web/WebModule.h"

namespace qv::soap {

// The WSDL 1.1 (rpc/encoded, string parts) of `info`, served at `soapAddress`.
std::string WriteWsdl(const InterfaceInfo& info, const std::string& targetNamespace, const std::string& soapAddress);

// The HTML page listing the registry's interfaces and their operations, with
// links to their WSDL under `scriptName`.
std::string WriteServiceInfoPage(const InvokeRegistry& registry, const std::string& scriptName);

class WsdlPublisher : public web::WebDispatcher {
 public:
  explicit WsdlPublisher(const InvokeRegistry& registry = InvokeRegistry::Instance());

  // The WSDL, the information page, or 404 for an unknown interface.
  bool DispatchRequest(web::WebRequest& request, web::WebResponse& response) override;
  // Answers the service-information page (for a module's default action).
  void ServiceInfo(web::WebRequest& request, web::WebResponse& response, bool& handled) const;

  std::string targetNamespace = "http://tempuri.org/";

 private:
  const InvokeRegistry& registry_;
};

}  // namespace qv::soap
