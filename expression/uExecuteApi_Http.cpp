// SendHttp: one exchange over POCO's HTTP client with TLS, redirects followed.
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <memory>
#include <mutex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uHttpSend.h"

namespace qv {

namespace {

std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri,
                                                          const THttpCallSettings& settings) {
  const std::string scheme = LowerCase(uri.getScheme());
  if (scheme == "http")
    return std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
  if (scheme != "https") throw QvException("Unsupported URL scheme: " + uri.getScheme());
  static std::once_flag initialised;
  std::call_once(initialised, [] { Poco::Net::initializeSSL(); });
  using Poco::Net::Context;
  Context::Ptr context = new Context(
      Context::TLS_CLIENT_USE, "", "", "",
      settings.AllowSelfSigned ? Context::VERIFY_NONE : Context::VERIFY_RELAXED, 9,
      !settings.AllowSelfSigned, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
  context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
  return std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(), context);
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void RemoveHeader(THttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return SameText(h.first, name); });
}

// A header that tells another host nothing of the caller's: the rest of a
// call's headers may carry its credentials under any name.
bool PlainHeader(std::string_view name) {
  for (std::string_view plain : {"Cache-Control", "Accept", "User-Agent", "Content-Type"})
    if (SameText(name, plain)) return true;
  return false;
}

}  // namespace

THttpResponse SendHttp(const THttpRequest& request, const THttpCallSettings& settings,
                       const std::function<void(const THttpRequest&)>& onSend) {
  THttpRequest current = request;
  try {
    for (int hop = 0;; ++hop) {
      const Poco::URI uri(current.url);
      auto session = OpenSession(uri, settings);
      const Poco::Timespan connect(static_cast<Poco::Timespan::TimeDiff>(settings.ConnectTimeoutMs) * 1000);
      const Poco::Timespan read(static_cast<Poco::Timespan::TimeDiff>(settings.ReadTimeoutMs) * 1000);
      session->setTimeout(connect, read, read);
      std::string path = uri.getPathAndQuery();
      if (path.empty()) path = "/";
      Poco::Net::HTTPRequest req(current.method, path, Poco::Net::HTTPMessage::HTTP_1_1);
      for (const auto& [name, value] : current.headers) req.set(name, value);
      if (!current.body.empty() || current.method != "GET")
        req.setContentLength(static_cast<std::streamsize>(current.body.size()));
      if (onSend) onSend(current);
      session->sendRequest(req) << current.body;
      Poco::Net::HTTPResponse resp;
      std::istream& in = session->receiveResponse(resp);
      THttpResponse answer;
      Poco::StreamCopier::copyToString(in, answer.body);
      answer.status = static_cast<int>(resp.getStatus());
      answer.reason = resp.getReason();
      answer.contentType = resp.getContentType();
      for (const auto& [name, value] : resp) answer.headers.emplace_back(name, value);
      answer.finalUrl = current.url;
      if (!IsRedirect(answer.status) || !resp.has("Location")) return answer;
      if (hop >= settings.MaxRedirects)
        throw QvException("Too many redirects (more than " + std::to_string(settings.MaxRedirects) + ")");
      Poco::URI next(uri);
      next.resolve(resp.get("Location"));
      // Credentials stay with the origin they were given for: another one
      // gets none of the headers the call set.
      if (next.getHost() != uri.getHost() || next.getPort() != uri.getPort() ||
          next.getScheme() != uri.getScheme())
        std::erase_if(current.headers, [](const auto& h) { return !PlainHeader(h.first); });
      if (answer.status == 303 || ((answer.status == 301 || answer.status == 302) && current.method == "POST")) {
        current.method = "GET";
        current.body.clear();
        RemoveHeader(current.headers, "Content-Type");
      }
      current.url = next.toString();
    }
  } catch (const Poco::Exception& e) {
    throw QvException(e.displayText());
  }
}

}  // namespace qv
