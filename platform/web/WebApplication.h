// The web application of a service library: what its entry points run. The
// library's start-up block (ExtensionStartup) initialises the application,
// gives it the web module class and runs it; the host's requests are then
// served at most 25 at a time, each on the host's thread that brings it (the
// others wait their turn), each taking a module from a pool of at most 32.
// Set-up calls belong to start-up; HandleRequest is safe across threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/uServiceScope.h"
#include "platform/web/QvExtension.h"
#include "platform/web/WebModulePool.h"

namespace qv::web {

class RequestPlaces;

// The start-up block of a service library. Each library defines it; it runs
// once, on the first GetExtensionVersion, after the services' folder is known.
void ExtensionStartup();

struct WebApplicationSettings {
  int requestThreads = 25;  // requests served at a time
  int maxActiveModules = 32;
  std::chrono::milliseconds terminateWait{120000};
};

class WebApplication {
 public:
  explicit WebApplication(WebApplicationSettings settings = {});
  ~WebApplication();
  WebApplication(const WebApplication&) = delete;
  WebApplication& operator=(const WebApplication&) = delete;

  // The application of this library.
  static WebApplication& Instance();

  // Start-up, in this order: Initialize, SetWebModuleClass, optionally
  // SetTerminateProc, Run.
  void Initialize();
  template <class Module>
  void SetWebModuleClass() {
    SetWebModuleFactory([] { return std::make_unique<Module>(); });
  }
  void SetWebModuleFactory(WebModuleFactory factory);
  // Runs at the end of Terminate (the service's own clean-up).
  void SetTerminateProc(std::function<void()> proc);
  // Opens the request places. Throws QvException without a module class.
  void Run();
  // How many requests are served at a time.
  int PlaceCount() const { return settings_.requestThreads < 1 ? 1 : settings_.requestThreads; }

  // The services' folder the host gave (empty until GetExtensionVersion).
  const std::string& ServicesDir() const { return servicesDir_; }
  void SetServicesDir(std::string dir) { servicesDir_ = std::move(dir); }
  // This library's service scope (its name and file), current on the
  // threads while they run its start-up, its requests and its termination.
  const TServiceScope& Scope() const { return scope_; }
  void SetScope(TServiceScope scope) { scope_ = std::move(scope); }

  // Serves one request of the host on the calling thread, once it has its
  // place; the answer goes back through the control block. Answers
  // QV_EXT_STATUS_*: after Terminate (or before Run) the answer is 503.
  int HandleRequest(QvExtensionControlBlock* ecb);
  // Closes the request places, waiting up to the terminate wait for running
  // and waiting requests (those still waiting then are answered 503), then
  // runs the terminate procedure. Answers false when requests were still
  // running at the deadline.
  bool Terminate();

 private:
  int Serve(QvExtensionControlBlock* ecb);

  WebApplicationSettings settings_;
  std::string servicesDir_;
  TServiceScope scope_;
  WebModuleFactory factory_;
  std::function<void()> terminateProc_;
  std::unique_ptr<WebModulePool> modules_;
  std::unique_ptr<RequestPlaces> places_;
  std::mutex runMutex_;  // guards places_ against Run/Terminate racing requests
};

// The application of this library (WebApplication::Instance()).
inline WebApplication& Application() { return WebApplication::Instance(); }

// `name` as a path under the services' folder: "\" reads as "/", and an
// absolute name stays as it is.
std::string ServicesPath(const std::string& name);

// Sends `response` through the control block; answers the host's verdict.
bool SendResponse(QvExtensionControlBlock* ecb, const WebResponse& response);

// Sets every field of `request` from the control block.
void FillRequest(WebRequest& request, const QvExtensionControlBlock& ecb);

// What the library's GetExtensionVersion does: stores the services' folder
// and the library's scope (named after its file, lib<Name>.so, which holds
// `startup`), runs the start-up block once, describes the library. Answers 0 when the
// start-up block threw (its message is then the description).
int StartExtension(QvExtensionVersion* version, void (*startup)());

}  // namespace qv::web
