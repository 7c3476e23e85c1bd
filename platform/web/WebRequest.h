// The request a web module serves and the answer it builds: plain records that
// the application fills from the host's control block and sends back through
// it. One request and one response belong to one call; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uStrUtils.h"

namespace qv::web {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
  std::string method{};      // "GET", "POST", ...
  std::string url{};         // the request target as sent
  std::string scriptName{};  // the mount, e.g. "/NexoTStruct.dll"
  std::string pathInfo{};    // decoded remainder after the mount, "" or starting with "/"
  std::string query{};       // after '?', undecoded
  HeaderList headers{};      // in arrival order
  std::string remoteAddr{};
  std::string serverName{};  // local address
  int serverPort = 0;
  std::string content{};     // the body, as received
  // What a layer read of the content (the REST layer's document), kept so
  // that the hooks and the dispatcher of one request read the body once.
  std::shared_ptr<const void> readContent{};

  // The first header named `name` (case-insensitive), or "" when absent.
  const std::string& Header(std::string_view name) const;
  // The Host header.
  const std::string& Host() const { return Header("Host"); }
  const std::string& ContentType() const { return Header("Content-Type"); }
};

struct WebResponse {
  static constexpr const char* kDefaultType = "text/html; charset=utf-8";

  int statusCode = 200;
  std::string reasonString{};  // "" for the status's standard text
  std::string contentType = kDefaultType;
  std::string content{};
  HeaderList customHeaders{};  // sent besides Content-Type

  // As a new response for another call, keeping the texts' room.
  void Clear();

  // Sets header `name` (replacing an earlier one of that name, case-insensitive).
  void SetCustomHeader(const std::string& name, const std::string& value);
  // Answers 302 with a Location of `url`.
  void SendRedirect(const std::string& url);
  // Marks the answer as complete: the module's after-dispatch hook does not
  // run for it (a file answer, say, that the hook must not rewrite).
  void SendResponse() { sent_ = true; }
  bool Sent() const { return sent_; }

 private:
  bool sent_ = false;
};

// Header and path names compare with the system's one case-insensitive
// comparison; the web layer's callers may still name it web::SameText.
using qv::SameText;

}  // namespace qv::web
