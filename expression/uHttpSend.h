// One HTTP(S) exchange over POCO's client, following redirects: executeapi's
// and the action engine's service call. Keeps POCO out of the headers that
// others include. SendHttp keeps no state between calls; safe across threads,
// each call on its own request and session.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "expression/uExecuteApi.h"

namespace qv {

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpRequest {
  std::string method;  // upper case
  std::string url;
  THttpHeaders headers;  // Content-Type among them when set
  std::string body;
};

struct THttpResponse {
  int status = 0;
  std::string reason;
  std::string contentType;
  THttpHeaders headers;
  std::string body;
  std::string finalUrl;
};

// The most an answer's body may hold.
inline constexpr size_t kMaxHttpAnswerBytes = size_t{64} * 1024 * 1024;

// Sends `request`, following up to settings.MaxRedirects redirects (303 as a
// GET without body; another origin gets none of the headers the call set
// but Cache-Control, Accept, User-Agent and Content-Type);
// `onSend` sees every request as it goes out. TLS peers are verified against
// the system's authorities unless settings.AllowSelfSigned. The whole call,
// redirects included, ends within settings.ReadTimeoutMs (kept within the
// outside calls' floor and ceiling), and no body may pass
// kMaxHttpAnswerBytes. Raises QvException for network, TLS and time-out
// failures, for too many redirects, for an answer not complete at the
// deadline and for one over the bound (naming it); an error status is an
// answer, not a failure.
THttpResponse SendHttp(const THttpRequest& request, const THttpCallSettings& settings,
                       const std::function<void(const THttpRequest&)>& onSend);

}  // namespace qv
