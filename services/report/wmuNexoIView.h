// TWebModule1: the report service's web module (one request at a time, from
// the application's pool; its fields belong to the request being served),
// and the hooks' small tests of a request.
#pragma once

#include <optional>
#include <string>

#include "foundation/uAPILogger.h"
#include "platform/rest/JsProxyGenerator.h"
#include "platform/rest/RestDispatcher.h"
#include "platform/web/FileDispatcher.h"
#include "platform/web/PageProducer.h"
#include "platform/web/WebModule.h"

namespace qv {

// The text after the last "/" of path (the whole path without one).
std::string LastPathSegment(const std::string& path);
// True when body is a JSON object whose first member is named exactly
// methodName and holds an object with a member "userauthkey".
bool IsVornRequest(const Json& body, const std::string& methodName);
// True for the IPv4 and IPv6 loopback addresses.
bool IsLocalAddress(const std::string& address);
// The service's web files (wmuNexoIView_Files.cpp): true when the generated
// script `file` is missing, or when both time stamps can be read and the
// deliverable's is later than the script's.
bool ProxyNeedsRegeneration(const std::string& file, const std::string& deliverable);

class TWebModule1 : public web::WebModule {
 public:
  TWebModule1();

  void WebModuleBeforeDispatch(web::WebRequest& request, web::WebResponse& response);
  // For Vorn the result array is replaced by its first element and handled.
  void FormatResult(rest::Json& result, bool& handled);
  void WebModuleDefaultAction(web::WebRequest& request, web::WebResponse& response);
  void ServerFunctionInvokerHTMLTag(const std::string& tag, std::string& replacement) const;

  // The folder of the services' folder the file dispatcher serves, to anyone.
  static constexpr const char* kWebFilesFolder = "web";
  // Files of that folder: css, js, png, html, jpeg and gif outside its
  // templates folder; "js/serverfunctions.js" is generated on demand, under
  // that one name whatever letter case the request gives it.
  void WebFileDispatcher1BeforeDispatch(std::string& fileName, const std::string& pathInfo, bool& handled);

  bool bCallFromVorn = false;
  web::WebActionItem* FServerFunctionInvokerAction = nullptr;

 private:
  // The state of the answer the REST layer wrote for this request, if it did.
  std::optional<TAnswerState> answerState_;
  web::PageProducer reverseStringPage_;
  web::PageProducer invokerPage_;
  rest::RestDispatcher rest_;
  // Files beside the service (wmuNexoIView_Files.cpp).
  void SetUpWebFiles();
  web::FileDispatcher WebFileDispatcher1;
  rest::JsProxyGenerator DSProxyGenerator1;
};

}  // namespace qv
