/*
 * Header lookup on the request and the resetting, header setting and redirecting of the response,
 * with header names compared without regard to case.
 */
#include "platform/web/WebRequest.h"

namespace qv::web {

const std::string& WebRequest::Header(std::string_view name) const {
  // Static, so the reference returned for an absent header stays valid after the call.
  static const std::string kNone;
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return value;
  }
  return kNone;
}

void WebResponse::Clear() {
  statusCode = 200;
  reasonString.clear();
  contentType = kDefaultType;
  // clear() empties the text but leaves its capacity for the next answer.
  content.clear();
  customHeaders.clear();
  sent_ = false;
}

void WebResponse::SetCustomHeader(const std::string& name, const std::string& value) {
  for (auto& [key, existing] : customHeaders) {
    if (SameText(key, name)) {
      existing = value;
      return;
    }
  }
  customHeaders.emplace_back(name, value);
}

void WebResponse::SendRedirect(const std::string& url) {
  statusCode = 302;
  reasonString.clear();
  // Replaces an earlier Location, so a second redirect wins; other custom headers stay.
  SetCustomHeader("Location", url);
  content.clear();
}

}  // namespace qv::web
