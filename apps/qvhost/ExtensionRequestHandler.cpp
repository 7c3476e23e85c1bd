#include "apps/qvhost/ExtensionRequestHandler.h"

#include "apps/qvhost/HostMemory.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "base/uStrUtils.h"

namespace qv::host {

namespace {

using Poco::Net::HTTPResponse;

// What the library's answer did to the HTTP response.
struct HostCall {
  Poco::Net::HTTPServerResponse& response;
  int status = 0;  // 0 until answered
  size_t bytes = 0;
};

void SendPlain(HostCall& call, int status, const std::string& text) {
  call.response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status));
  call.response.setContentType("text/plain; charset=utf-8");
  call.response.sendBuffer(text.data(), text.size());
  call.status = status;
  call.bytes = text.size();
}

bool IsFramingHeader(const char* name) {
  return SameText(name, "Content-Length") || SameText(name, "Transfer-Encoding") || SameText(name, "Connection");
}

std::vector<std::string> PresetNames(const Poco::Net::HTTPServerResponse& response) {
  std::vector<std::string> names;
  for (const auto& field : response) names.push_back(field.first);
  return names;
}

bool IsIn(const std::vector<std::string>& names, const char* name) {
  for (const std::string& n : names) {
    if (SameText(n, name)) return true;
  }
  return false;
}

// The library's answer, written straight to the client from the library's thread.
int SendResponse(void* context, const QvResponse* answer) {
  auto& call = *static_cast<HostCall*>(context);
  if (call.status != 0 || !answer) return 0;
  try {
    bool valid = answer->status >= 100 && answer->status <= 599 && IsSafeHeaderText(answer->reason ? answer->reason : "");
    for (size_t i = 0; valid && i < answer->header_count; ++i) {
      const QvHttpHeader& header = answer->headers[i];
      valid = header.name && header.value && *header.name && IsSafeHeaderText(header.name) &&
              IsSafeHeaderText(header.value) && !std::strchr(header.name, ':');
    }
    if (!valid) {
      SendPlain(call, 500, "The service gave an invalid answer");
      return 0;
    }
    auto& response = call.response;
    const auto status = static_cast<HTTPResponse::HTTPStatus>(answer->status);
    if (answer->reason && *answer->reason) {
      response.setStatusAndReason(status, answer->reason);
    } else {
      response.setStatusAndReason(status);
    }
    // The server has put its own Date (and Server, when named) on the
    // response: the library's value replaces it instead of adding a second.
    const std::vector<std::string> preset = PresetNames(response);
    for (size_t i = 0; i < answer->header_count; ++i) {
      const QvHttpHeader& header = answer->headers[i];
      if (SameText(header.name, "Content-Type")) {
        response.setContentType(header.value);
      } else if (IsFramingHeader(header.name)) {
        continue;
      } else if (IsIn(preset, header.name)) {
        response.set(header.name, header.value);
      } else {
        response.add(header.name, header.value);
      }
    }
    response.sendBuffer(answer->body, answer->body_length);
    call.status = answer->status;
    call.bytes = answer->body_length;
    return 1;
  } catch (...) {
    call.status = call.status == 0 ? 500 : call.status;  // the client has gone
    return 0;
  }
}

// Reads the body into `body`; answers false when it exceeds `limit`.
bool ReadBody(Poco::Net::HTTPServerRequest& request, size_t limit, std::string& body) {
  std::istream& in = request.stream();
  if (request.hasContentLength()) {
    body.resize(static_cast<size_t>(request.getContentLength64()));
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<size_t>(in.gcount()));
    return true;
  }
  // A request with neither a length nor chunks has no body: reading on would
  // wait for the client to close the connection.
  if (!request.getChunkedTransferEncoding()) return true;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    body.append(chunk, static_cast<size_t>(in.gcount()));
    if (body.size() > limit) return false;
  }
  return true;
}

class ExtensionRequestHandler : public Poco::Net::HTTPRequestHandler {
 public:
  ExtensionRequestHandler(const ExtensionLibrary* library, std::optional<Mount> mount, size_t maxBodyBytes,
                          AccessLog& log, size_t trimAfterBytes)
      : library_(library), mount_(std::move(mount)), maxBodyBytes_(maxBodyBytes), log_(log),
        trimAfterBytes_(trimAfterBytes) {}

  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    const auto started = std::chrono::steady_clock::now();
    HostCall call{response};
    try {
      Serve(request, call);
    } catch (...) {
      if (call.status == 0) SendPlain(call, 500, "Internal Server Error");
    }
    log_.Write({request.clientAddress().host().toString(), request.getMethod(), request.getURI(),
                request.getVersion(), call.status, call.bytes,
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)});
    // What the call allocated for a large answer goes back now, not with the
    // next call that happens to use the same heap.
    TrimAfterAnswer(call.bytes, trimAfterBytes_);
  }

 private:
  void Serve(Poco::Net::HTTPServerRequest& request, HostCall& call) {
    // The body is read whatever the answer, so that no byte of it is taken
    // for the connection's next request.
    if (request.hasContentLength() && request.getContentLength64() > static_cast<Poco::Int64>(maxBodyBytes_)) {
      RefuseTooLarge(call);
      return;
    }
    std::string body;
    if (!ReadBody(request, maxBodyBytes_, body)) {
      RefuseTooLarge(call);
      return;
    }
    if (!library_) {
      SendPlain(call, 404, "Not Found");
      return;
    }
    const std::string& target = request.getURI();
    // A NUL would end the path where the service reads it, which then
    // serves another path than the one sent.
    if (target.find('\0') != std::string::npos || mount_->pathInfo.find('\0') != std::string::npos) {
      SendPlain(call, 400, "The request path holds a NUL character");
      return;
    }
    size_t question = target.find('?');
    const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
    // The request's own fields, which outlive the call.
    std::vector<QvHttpHeader> headers;
    headers.reserve(request.size());
    for (const auto& [name, value] : request) headers.push_back({name.c_str(), value.c_str()});
    const std::string remote = request.clientAddress().host().toString();
    const std::string local = request.serverAddress().host().toString();

    QvExtensionControlBlock ecb{};
    ecb.size = sizeof ecb;
    ecb.method = request.getMethod().c_str();
    ecb.url = target.c_str();
    ecb.script_name = mount_->scriptName.c_str();
    ecb.path_info = mount_->pathInfo.c_str();
    ecb.query = query.c_str();
    ecb.headers = headers.data();
    ecb.header_count = headers.size();
    ecb.remote_address = remote.c_str();
    ecb.server_name = local.c_str();
    ecb.server_port = request.serverAddress().port();
    ecb.body = body.data();
    ecb.body_length = body.size();
    ecb.host_context = &call;
    ecb.send_response = SendResponse;
    library_->Call(&ecb);
    if (call.status == 0) SendPlain(call, 500, "The service gave no answer");
  }

  void RefuseTooLarge(HostCall& call) {
    call.response.setKeepAlive(false);  // the unread body must not be taken for the next request
    SendPlain(call, 413, "Request body larger than " + std::to_string(maxBodyBytes_) + " bytes");
  }

  const ExtensionLibrary* library_;
  std::optional<Mount> mount_;
  size_t maxBodyBytes_;
  AccessLog& log_;
  size_t trimAfterBytes_;
};

}  // namespace

bool IsSafeHeaderText(const char* text) { return std::strpbrk(text, "\r\n") == nullptr; }

ExtensionRequestHandlerFactory::ExtensionRequestHandlerFactory(
    const std::vector<std::unique_ptr<ExtensionLibrary>>& libraries, size_t maxBodyBytes, AccessLog& log,
    size_t trimAfterBytes)
    : libraries_(libraries), maxBodyBytes_(maxBodyBytes), log_(log), trimAfterBytes_(trimAfterBytes) {
  for (const auto& library : libraries_) names_.push_back(library->Name());
}

std::optional<Mount> MountOfTarget(std::string_view target, const std::vector<std::string>& names) {
  try {
    std::string decoded;
    Poco::URI::decode(std::string(target.substr(0, target.find('?'))), decoded);
    return FindMount(decoded, names);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Poco::Net::HTTPRequestHandler* ExtensionRequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
  std::optional<Mount> mount = MountOfTarget(request.getURI(), names_);
  const ExtensionLibrary* library = mount ? libraries_[mount->index].get() : nullptr;
  return new ExtensionRequestHandler(library, std::move(mount), maxBodyBytes_, log_, trimAfterBytes_);
}

}  // namespace qv::host
