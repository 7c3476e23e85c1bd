// The HTTP side of qvhost: hands each request to the library mounted at its
// first path segment, through the extension control block, within the body
// size limit, and logs it; a request the host has read whole comes without
// the web library's request and response objects. Shared by the server's
// connection threads.
#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "apps/qvhost/AccessLog.h"
#include "apps/qvhost/ExtensionCall.h"
#include "apps/qvhost/ExtensionLibrary.h"

namespace qv::host {

class ExtensionRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  // Borrows the libraries and the log, which outlive the server; after an
  // answer of at least trimAfterBytes (0: never) freed memory goes back.
  ExtensionRequestHandlerFactory(const std::vector<std::unique_ptr<ExtensionLibrary>>& libraries,
                                 size_t maxBodyBytes, AccessLog& log, size_t trimAfterBytes = 0);
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
  // Serves a request read whole (its body within the limit), answering
  // through `answer`, as a handler of createRequestHandler serves it.
  void ServeWhole(const ExtensionRequest& request, AnswerWriter& answer) const;

 private:
  // Where a request target (as sent) goes; both ways of serving route here.
  ExtensionRoute Route(std::string_view target) const;

  const std::vector<std::unique_ptr<ExtensionLibrary>>& libraries_;
  std::vector<std::string> names_;
  ExtensionCallSettings settings_;
};

// The mount among `names` that the request target (path and query as sent)
// lands on, its path decoded; nothing when none does or the path cannot be
// decoded (served as not found).
std::optional<Mount> MountOfTarget(std::string_view target, const std::vector<std::string>& names);
// Which of `names` MountOfTarget lands on, without the mount's texts (a
// request's service, asked before it is served).
std::optional<size_t> MountIndexOfTarget(std::string_view target, const std::vector<std::string>& names);

}  // namespace qv::host
