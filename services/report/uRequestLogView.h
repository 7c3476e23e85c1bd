// The web request being served as the API logger reads it: its texts and
// headers in place, and the body as the REST layer read it. Lives no longer
// than the request and the body it reads.
#pragma once

#include <string_view>

#include "foundation/uAPILogger.h"
#include "platform/rest/RestDispatcher.h"
#include "platform/web/WebRequest.h"

namespace qv {

class RequestLogView : public IAPIRequest {
 public:
  RequestLogView(const web::WebRequest& r, const rest::RestBody& body) : r_(r), body_(body) {}
  std::string_view Method() const override { return r_.method; }
  std::string_view PathInfo() const override { return r_.pathInfo; }
  std::string_view Query() const override { return r_.query; }
  std::string_view Host() const override { return r_.Host(); }
  std::string_view RemoteAddr() const override { return r_.remoteAddr; }
  std::string_view ContentType() const override { return r_.ContentType(); }
  std::string_view Content() const override { return r_.content; }
  const THeaderList& Headers() const override { return r_.headers; }
  const Json* ParsedContent() const override { return body_.read ? &body_.document : nullptr; }

 protected:
  const web::WebRequest& r_;
  const rest::RestBody& body_;
};

}  // namespace qv
