// TNexoModule: the web module of the SOAP services. "soap*" goes to the SOAP
// dispatcher (a new instance of the interface's class per call), "wsdl*" to
// the WSDL publisher, and every other path to the default action, which
// answers the service-information page. The module keeps nothing of a call,
// so the web application may reuse it between requests; it serves whatever
// interfaces the library registered, so the action service can use it too.
#pragma once

#include "platform/soap/SoapDispatcher.h"
#include "platform/soap/WsdlPublisher.h"
#include "platform/web/WebModule.h"

namespace qv {

class TNexoModule : public web::WebModule {
 public:
  TNexoModule();

  // The default action: the service-information page.
  void WebModule1DefaultHandlerAction(web::WebRequest& request, web::WebResponse& response, bool& handled);

 private:
  soap::SoapDispatcher HTTPSoapDispatcher1;
  soap::WsdlPublisher WSDLHTMLPublish1;
};

}  // namespace qv
