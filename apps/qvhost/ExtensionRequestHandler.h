// The HTTP side of qvhost: hands each request to the library mounted at its
// first path segment, through the extension control block, within the body
// size limit, and logs it. Shared by the server's connection threads.
#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "apps/qvhost/AccessLog.h"
#include "apps/qvhost/ExtensionLibrary.h"

namespace qv::host {

class ExtensionRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  // Borrows the libraries and the log, which outlive the server; after an
  // answer of at least trimAfterBytes (0: never) freed memory goes back.
  ExtensionRequestHandlerFactory(const std::vector<std::unique_ptr<ExtensionLibrary>>& libraries,
                                 size_t maxBodyBytes, AccessLog& log, size_t trimAfterBytes = 0);
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

 private:
  const std::vector<std::unique_ptr<ExtensionLibrary>>& libraries_;
  std::vector<std::string> names_;
  size_t maxBodyBytes_;
  AccessLog& log_;
  size_t trimAfterBytes_;
};

// True when `text` may go into a response header: it holds no CR or LF.
bool IsSafeHeaderText(const char* text);

// The mount among `names` that the request target (path and query as sent)
// lands on, its path decoded; nothing when none does or the path cannot be
// decoded (served as not found).
std::optional<Mount> MountOfTarget(std::string_view target, const std::vector<std::string>& names);

}  // namespace qv::host
