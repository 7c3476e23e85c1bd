/*
 * Connects the HTTP server's requests to the mounted libraries. The factory turns a request target
 * into a route, and either a handler or ServeWhole passes the request through ServeCall to
 * CallExtension. A handler reads the body from Poco's stream under the size limit and answers
 * through LibraryAnswer; ServeWhole gets both body and answer writer from its caller. The two ways
 * share the factory's settings, which handlers hold by reference, so the factory must outlive its
 * handlers.
 */
#include "apps/qvhost/ExtensionRequestHandler.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

#include <istream>
#include <string>
#include <vector>

#include "base/uStrUtils.h"

namespace qv::host {

namespace {

using Poco::Net::HTTPResponse;

// An answer written through the web library's response.
class LibraryAnswer : public AnswerWriter {
 public:
  explicit LibraryAnswer(Poco::Net::HTTPServerResponse& response) : response_(response) {}
  void SetStatus(int status, std::string_view reason) override {
    // With no reason given, Poco fills in the standard phrase for the status.
    if (reason.empty()) {
      response_.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status));
    } else {
      response_.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status), std::string(reason));
    }
  }
  // Replaces a field of the same name, where Add keeps it and appends another.
  void Set(std::string_view name, std::string_view value) override {
    response_.set(std::string(name), std::string(value));
  }
  void Add(std::string_view name, std::string_view value) override {
    response_.add(std::string(name), std::string(value));
  }
  void Erase(std::string_view name) override { response_.erase(std::string(name)); }
  void MarkPreset() override {
    // Starts afresh, so the marks are the fields present at the latest call; only names are kept,
    // not values.
    preset_.clear();
    for (const auto& field : response_) preset_.push_back(field.first);
  }
  // Compares without regard to case, as HTTP field names require.
  bool IsPreset(std::string_view name) const override {
    for (const std::string& n : preset_) {
      if (SameText(n, name)) return true;
    }
    return false;
  }
  void CloseAfter() override { response_.setKeepAlive(false); }
  // sendBuffer takes Content-Length from the size it is given, so `body` must be the whole answer.
  void Send(std::string_view body) override { response_.sendBuffer(body.data(), body.size()); }
  // The response sends its last buffered bytes when it goes, after the call.
  void Finish() override {}

 private:
  Poco::Net::HTTPServerResponse& response_;
  std::vector<std::string> preset_;
};

// Reads the body into `body`; answers false when it exceeds `limit`.
bool ReadBody(Poco::Net::HTTPServerRequest& request, size_t limit, std::string& body) {
  std::istream& in = request.stream();
  if (request.hasContentLength()) {
    // The declared length is not checked here: the caller must have compared it with the limit
    // before this allocates that much.
    body.resize(static_cast<size_t>(request.getContentLength64()));
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    // Cuts off the unfilled tail when the stream ends before the declared length.
    body.resize(static_cast<size_t>(in.gcount()));
    return true;
  }
  // A request with neither a length nor chunks has no body: reading on would
  // wait for the client to close the connection.
  if (!request.getChunkedTransferEncoding()) return true;
  char chunk[65536];
  // The last, short piece makes read() fail but still counts: a body of 70000 bytes comes as 65536
  // and then 4464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    body.append(chunk, static_cast<size_t>(in.gcount()));
    // Tested after appending, so the string may pass the limit by up to one piece before reading
    // stops; a body of exactly `limit` bytes is accepted.
    if (body.size() > limit) return false;
  }
  return true;
}

// Serves one request, on a route the factory has already chosen.
class ExtensionRequestHandler : public Poco::Net::HTTPRequestHandler {
 public:
  ExtensionRequestHandler(ExtensionRoute route, const ExtensionCallSettings& settings)
      : route_(std::move(route)), settings_(settings) {}

  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    LibraryAnswer answer(response);
    // The request's own fields, which outlive the call.
    std::vector<QvHttpHeader> headers;
    headers.reserve(request.size());
    for (const auto& [name, value] : request) headers.push_back({name.c_str(), value.c_str()});
    ExtensionRequest call{request.getMethod(), request.getURI(), request.getVersion(), headers.data(), headers.size(),
                          request.clientAddress().host().toString(), request.serverAddress().host().toString(),
                          request.serverAddress().port(), {}};
    // Declared outside the lambda, so that the bytes last until ServeCall returns.
    std::string body;
    ServeCall(settings_, call, answer, [&](CallOutcome& outcome) {
      // The body is read whatever the answer, so that no byte of it is taken
      // for the connection's next request.
      if ((request.hasContentLength() &&
           request.getContentLength64() > static_cast<Poco::Int64>(settings_.maxBodyBytes)) ||
          !ReadBody(request, settings_.maxBodyBytes, body)) {
        answer.CloseAfter();  // the unread body must not be taken for the next request
        AnswerPlain(answer, outcome, 413, "Request body larger than " + std::to_string(settings_.maxBodyBytes) + " bytes");
        return;
      }
      // ServeCall was given `call` with an empty body; it is filled in once the size is known to
      // be within the limit, before the library is called.
      call.body = body;
      CallExtension(route_, answer, outcome);
    });
  }

 private:
  ExtensionRoute route_;
  const ExtensionCallSettings& settings_;
};

}  // namespace

ExtensionRequestHandlerFactory::ExtensionRequestHandlerFactory(
    const std::vector<std::unique_ptr<ExtensionLibrary>>& libraries, size_t maxBodyBytes, AccessLog& log,
    size_t trimAfterBytes)
    : libraries_(libraries), settings_{maxBodyBytes, &log, trimAfterBytes} {
  // Same order as libraries_, since Route uses an index into the names to pick the library. The
  // list of libraries must therefore not change afterwards.
  for (const auto& library : libraries_) names_.push_back(library->Name());
}

std::optional<Mount> MountOfTarget(std::string_view target, const std::vector<std::string>& names) {
  // The query is cut off before decoding, so an escaped "%3F" stays part of the path. Without a
  // "?" the whole target is the path.
  const std::string_view path = target.substr(0, target.find('?'));
  // Only "%" escapes are decoded: a path without one is its own decoding.
  if (path.find('%') == std::string_view::npos) return FindMount(path, names);
  try {
    std::string decoded;
    Poco::URI::decode(std::string(path), decoded);
    // An escaped slash separates segments once decoded: "/NexoAction%2Fsoap" lands on NexoAction
    // with path info "/soap".
    return FindMount(decoded, names);
  } catch (const std::exception&) {
    // A malformed escape such as "%zz" makes decode throw, and counts as no mount.
    return std::nullopt;
  }
}

std::optional<size_t> MountIndexOfTarget(std::string_view target, const std::vector<std::string>& names) {
  const std::string_view path = target.substr(0, target.find('?'));
  // The usual target has no escapes and is matched in place, without building any string; the rest
  // go through MountOfTarget, so both give the same answer.
  if (path.find('%') == std::string_view::npos) return MountIndex(path, names);
  const std::optional<Mount> mount = MountOfTarget(target, names);
  return mount ? std::optional<size_t>(mount->index) : std::nullopt;
}

ExtensionRoute ExtensionRequestHandlerFactory::Route(std::string_view target) const {
  ExtensionRoute route{nullptr, MountOfTarget(target, names_)};
  // Without a mount the library stays null, and CallExtension receives the route like that.
  if (route.mount) route.library = libraries_[route.mount->index].get();
  return route;
}

Poco::Net::HTTPRequestHandler* ExtensionRequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
  // The caller owns the handler and deletes it after the request.
  return new ExtensionRequestHandler(Route(request.getURI()), settings_);
}

void ExtensionRequestHandlerFactory::ServeWhole(const ExtensionRequest& request, AnswerWriter& answer) const {
  // No size check here: the caller has read the body and kept it within the limit.
  ServeCall(settings_, request, answer,
            [&](CallOutcome& outcome) { CallExtension(Route(request.target), answer, outcome); });
}

}  // namespace qv::host
