// The REST web dispatcher: answers "datasnap*". POST
// /datasnap/rest/<Class>/<Name> calls the class's method "update" + <Name>
// with the body; GET /datasnap/rest/<Class>/<Name>/<value> calls <Name> with
// the value. The answer is {"result":[<value>]} unless the format-result hook
// takes over; failures answer {"error":"<message>"}. Safe across threads
// when its hook is.
#pragma once

#include <functional>

#include "platform/rest/RestServer.h"
#include "platform/web/WebModule.h"

namespace qv::rest {

class RestDispatcher : public web::WebDispatcher {
 public:
  explicit RestDispatcher(const RestServer& server);

  // Sees the result array before it is written; setting `handled` makes the
  // answer `result` as the hook leaves it instead of {"result": result}.
  std::function<void(Json& result, bool& handled)> onFormatResult;

  // Always handles the request.
  bool DispatchRequest(web::WebRequest& request, web::WebResponse& response) override;

 private:
  const RestServer& server_;
};

}  // namespace qv::rest
