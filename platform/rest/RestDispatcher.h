// The REST web dispatcher: answers "datasnap*". POST
// /datasnap/rest/<Class>/<Name> calls the class's method "update" + <Name>
// with the body; GET /datasnap/rest/<Class>/<Name>/<value> calls <Name> with
// the value. The answer is {"result":[<value>]} unless the format-result hook
// takes over; failures answer {"error":"<message>"}. A JSON-object method
// gets the body read once, within the limits; a body it cannot take is
// answered with status 400 in the method's refusal form. Safe across threads
// when its hook is.
#pragma once

#include <functional>
#include <string>

#include "base/uJson.h"
#include "platform/rest/RestServer.h"
#include "platform/web/WebModule.h"

namespace qv::rest {

// A request body as the REST layer read it.
struct RestBody {
  RestBody() = default;
  RestBody(const RestBody&) = delete;
  RestBody& operator=(const RestBody&) = delete;
  ~RestBody() { ReleaseJson(document); }

  bool read = false;   // a JSON text within the limits
  Json document;       // the body when read
  std::string refusal;  // why a JSON-object method cannot take it; "" when it can
};

class RestDispatcher : public web::WebDispatcher {
 public:
  explicit RestDispatcher(const RestServer& server);

  // The limits within which bodies are read.
  JsonLimits limits;

  // The body of `request`, read on the first call and kept with the request.
  const RestBody& Body(web::WebRequest& request) const;

  // Sees the result array before it is written; setting `handled` makes the
  // answer `result` as the hook leaves it instead of {"result": result}.
  // A written answer is seen as its stand-in's place (a binary value).
  std::function<void(Json& result, bool& handled)> onFormatResult;
  // Sees every answer the dispatcher sends, as the object it writes (a
  // written answer as its stand-in), so that nobody reads the text again.
  std::function<void(const Json& answer)> onAnswer;

  // Always handles the request.
  bool DispatchRequest(web::WebRequest& request, web::WebResponse& response) override;

 private:
  void AnswerError(web::WebResponse& response, int status, const std::string& message) const;

  const RestServer& server_;
};

}  // namespace qv::rest
