#include "platform/web/WebRequest.h"

#include <algorithm>

namespace qv::web {

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

const std::string& WebRequest::Header(std::string_view name) const {
  static const std::string kNone;
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return value;
  }
  return kNone;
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
  SetCustomHeader("Location", url);
  content.clear();
}

}  // namespace qv::web
