// The SOAP dispatcher and invoker of a web module: answers "soap*" by reading
// the envelope, creating a new instance of the interface's class, calling the
// operation and writing the answer envelope, or a SOAP fault. Holds only a
// borrowed read-only registry; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/soap/InvokeRegistry.h"
#include "platform/web/WebModule.h"

namespace qv::soap {

class SoapDispatcher : public web::WebDispatcher {
 public:
  explicit SoapDispatcher(const InvokeRegistry& registry = InvokeRegistry::Instance());

  // Always handles the request: 200 with the answer, or 500 with a fault.
  bool DispatchRequest(web::WebRequest& request, web::WebResponse& response) override;

  // One call: `envelope` in, the answer or fault envelope into `answer`.
  // `pathInfo` ("/soap/<Interface>") picks the interface when the operation's
  // namespace does not. A SOAPAction other than empty must be the
  // operation's. Answers the HTTP status (200, or 500 for a fault).
  int Invoke(std::string_view envelope, std::string_view pathInfo, std::string& answer,
             std::string_view soapAction = {}) const;

 private:
  const InvokeRegistry& registry_;
};

}  // namespace qv::soap
