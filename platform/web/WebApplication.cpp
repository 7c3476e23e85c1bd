/*
 * Connects a service library's entry points to its web modules. StartExtension runs the start-up
 * block once, which sets the module factory and calls Run to create the module pool and the
 * request places. HandleRequest then waits for a place and calls Serve, which leases a module,
 * fills its request from the control block, dispatches it and sends the response back. Terminate
 * closes the places and runs the library's clean-up. Start-up, serving and termination each run
 * under the library's service scope.
 */
#include "platform/web/WebApplication.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/uQvException.h"
#include "platform/web/RequestPlaces.h"

namespace qv::web {

namespace {

const char* OrEmpty(const char* text) { return text ? text : ""; }

// The scope of the loaded library that holds `code`: its file, and its name
// from the file's (lib<Name>.so).
TServiceScope ScopeOfLibraryHolding(void* code) {
  TServiceScope scope;
  Dl_info info{};
  if (!dladdr(code, &info) || !info.dli_fname) return scope;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  scope.moduleFile = ec ? std::string(info.dli_fname) : file.string();
  std::string name = std::filesystem::path(scope.moduleFile).stem().string();
  // "/srv/libNexoAction.so" has the stem "libNexoAction" and so gives the name "NexoAction"; a
  // file without the prefix keeps its whole stem.
  if (name.starts_with("lib")) name.erase(0, 3);
  scope.name = name;
  return scope;
}

// A failure's text as a client may see it: names under the services' folder
// relative to it, so that no answer tells where the server keeps its files.
std::string WithoutServicesFolder(std::string text, std::string folder) {
  if (folder.empty()) return text;
  if (!folder.ends_with('/')) folder += '/';
  // The form with the slash goes first: with the folder "/srv/app", "/srv/app/a.xml" becomes
  // "a.xml", and only a mention of the folder itself is left for the second loop, which turns it
  // into ".".
  for (size_t at; (at = text.find(folder)) != std::string::npos;) text.erase(at, folder.size());
  folder.pop_back();
  for (size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), ".");
  return text;
}

WebResponse PlainAnswer(int status, std::string text) {
  WebResponse response;
  response.statusCode = status;
  response.contentType = "text/plain; charset=utf-8";
  response.content = std::move(text);
  return response;
}

int Answer(QvExtensionControlBlock* ecb, const WebResponse& response) {
  return SendResponse(ecb, response) ? QV_EXT_STATUS_SUCCESS : QV_EXT_STATUS_ERROR;
}

}  // namespace

void FillRequest(WebRequest& request, const QvExtensionControlBlock& ecb) {
  // Every field is set, each text over the room the last call left.
  request.method = OrEmpty(ecb.method);
  request.url = OrEmpty(ecb.url);
  request.scriptName = OrEmpty(ecb.script_name);
  request.pathInfo = OrEmpty(ecb.path_info);
  request.query = OrEmpty(ecb.query);
  request.headers.resize(ecb.header_count);
  for (size_t i = 0; i < ecb.header_count; ++i) {
    request.headers[i].first = OrEmpty(ecb.headers[i].name);
    request.headers[i].second = OrEmpty(ecb.headers[i].value);
  }
  request.remoteAddr = OrEmpty(ecb.remote_address);
  request.serverName = OrEmpty(ecb.server_name);
  request.serverPort = ecb.server_port;
  if (ecb.body) {
    // Taken by length, since a body may hold NUL bytes.
    request.content.assign(ecb.body, ecb.body_length);
  } else {
    request.content.clear();
  }
  // Drops what the previous call on this module attached to its request.
  request.readContent.reset();
}

bool SendResponse(QvExtensionControlBlock* ecb, const WebResponse& response) {
  // On the stack for the few headers of most answers.
  std::array<QvHttpHeader, 8> few;
  // Content-Type takes one entry, so up to seven custom headers fit the array; with eight, 9 > 8
  // and the vector is used instead. It stays empty otherwise, which is how the next line tells the
  // two apart.
  std::vector<QvHttpHeader> many(response.customHeaders.size() + 1 > few.size() ? response.customHeaders.size() + 1 : 0);
  QvHttpHeader* headers = many.empty() ? few.data() : many.data();
  size_t count = 0;
  headers[count++] = {"Content-Type", response.contentType.c_str()};
  for (const auto& [name, value] : response.customHeaders) headers[count++] = {name.c_str(), value.c_str()};
  // The answer only points into `response` and the header array, so both must live until
  // send_response returns.
  QvResponse answer{response.statusCode, response.reasonString.c_str(), headers, count, response.content.data(),
                    response.content.size()};
  return ecb->send_response && ecb->send_response(ecb->host_context, &answer) == 1;
}

std::string ServicesPath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::string& base = Application().ServicesDir();
  // With the base "/srv/app", "www\a.html" becomes "/srv/app/www/a.html". Without a base the name
  // is only given forward slashes.
  if (path.starts_with('/') || base.empty()) return path;
  return base.ends_with('/') ? base + path : base + "/" + path;
}

WebApplication::WebApplication(WebApplicationSettings settings) : settings_(settings) {}

WebApplication::~WebApplication() {
  // After Terminate this returns at once, as the places remember that they were stopped.
  if (places_) places_->Stop(settings_.terminateWait);
}

WebApplication& WebApplication::Instance() {
  static WebApplication application;
  return application;
}

void WebApplication::Initialize() {
  factory_ = nullptr;
  terminateProc_ = nullptr;
}

void WebApplication::SetWebModuleFactory(WebModuleFactory factory) { factory_ = std::move(factory); }

void WebApplication::SetTerminateProc(std::function<void()> proc) { terminateProc_ = std::move(proc); }

void WebApplication::Run() {
  if (!factory_) throw QvException("No web module class is set");
  std::lock_guard lock(runMutex_);
  if (places_) return;
  // Made before the places, because HandleRequest looks only at places_ and Serve then uses
  // modules_ unchecked.
  modules_ = std::make_unique<WebModulePool>(factory_, settings_.maxActiveModules);
  places_ = std::make_unique<RequestPlaces>(settings_.requestThreads);
}

int WebApplication::Serve(QvExtensionControlBlock* ecb) {
  const TServiceScopeGuard scoped(&scope_);
  // Declared outside the try block so that the lease lasts until the return: the request and
  // response used below belong to the module.
  std::optional<WebModulePool::Lease> module;
  try {
    module.emplace(modules_->Acquire());
  } catch (const std::exception& e) {
    return Answer(ecb, PlainAnswer(500, WithoutServicesFolder(e.what(), ServicesDir())));
  } catch (...) {
    return Answer(ecb, PlainAnswer(500, "Internal Server Error"));
  }
  // The module's own request and response, emptied for this call and
  // filled from the control block alone.
  WebRequest& request = (*module)->ServedRequest();
  WebResponse& response = (*module)->ServedResponse();
  response.Clear();
  try {
    FillRequest(request, *ecb);
    (*module)->Dispatch(request, response);
  } catch (const std::exception& e) {
    // Replaces the whole response, so nothing the module wrote before it threw is sent.
    response = PlainAnswer(500, WithoutServicesFolder(e.what(), ServicesDir()));
  } catch (...) {
    response = PlainAnswer(500, "Internal Server Error");
  }
  // Must come before EndServedCall, as the answer still points into the module's response.
  const int status = Answer(ecb, response);
  (*module)->EndServedCall();
  return status;
}

int WebApplication::HandleRequest(QvExtensionControlBlock* ecb) {
  RequestPlaces* places;
  {
    // Held only to read the pointer. Places::Run blocks for the whole request, and holding the
    // lock over it would let requests through one by one.
    std::lock_guard lock(runMutex_);
    places = places_.get();
  }
  int status = QV_EXT_STATUS_ERROR;
  // Capturing by reference works because Run returns only after one of the two has run, even when
  // the cancel runs on the stopping thread.
  const bool taken = places && places->Run(RequestPlaces::Job{
      [&] { status = Serve(ecb); },
      [&] { status = Answer(ecb, PlainAnswer(503, "Service Unavailable")); }});
  // Neither job function ran here, so this is the request's only answer.
  if (!taken) return Answer(ecb, PlainAnswer(503, "Service Unavailable"));
  return status;
}

bool WebApplication::Terminate() {
  const TServiceScopeGuard scoped(&scope_);
  bool allEnded = true;
  if (places_) allEnded = places_->Stop(settings_.terminateWait);
  if (terminateProc_) terminateProc_();
  return allEnded;
}

int StartExtension(QvExtensionVersion* version, void (*startup)()) {
  static std::once_flag once;
  static std::string failure;  // empty when the start-up block succeeded
  if (!version) return 0;
  // The block catches every exception, so call_once counts a failed start-up as done: later calls
  // report the same failure and do not try again.
  std::call_once(once, [&] {
    try {
      // The folder and scope are set first so that the start-up block can already use ServicesPath
      // and its own scope.
      Application().SetServicesDir(OrEmpty(version->services_dir));
      Application().SetScope(ScopeOfLibraryHolding(reinterpret_cast<void*>(startup)));
      const TServiceScopeGuard scoped(&Application().Scope());
      startup();
    } catch (const std::exception& e) {
      failure = std::string("Start-up failed: ") + e.what();
    } catch (...) {
      failure = "Start-up failed";
    }
  });
  version->extension_version = QV_EXTENSION_INTERFACE_VERSION;
  // A host of the first version has no room for it.
  if (version->interface_version >= 2) version->request_places = static_cast<uint32_t>(Application().PlaceCount());
  const std::string& description = failure.empty() ? std::string("Quvex service") : failure;
  std::strncpy(version->description, description.c_str(), sizeof version->description - 1);
  // strncpy writes no terminator when the text fills the room, so a description is cut to 255
  // characters and ended here.
  version->description[sizeof version->description - 1] = '\0';
  return failure.empty() ? 1 : 0;
}

}  // namespace qv::web
