// A small service for the end-to-end tests of qvhost: one SOAP interface, one
// REST class, and a web module with hooks that the tests can observe.
#include "base/uJson.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "base/uQvException.h"
#include "platform/rest/RestDispatcher.h"
#include "platform/rest/ServerSingletons.h"
#include "platform/soap/SoapDispatcher.h"
#include "platform/soap/WsdlPublisher.h"
#include "platform/web/WebApplication.h"

namespace {

using qv::rest::Json;

class QvEcho : public qv::soap::Invokable {
 public:
  virtual std::string Echo(const std::string& s) = 0;
  virtual std::string Concat(const std::string& a, const std::string& b) = 0;
  virtual std::string Fail(const std::string& message) = 0;
  virtual std::string Sleep(const std::string& ms) = 0;
  virtual std::string Thread() = 0;
  virtual std::string Environment(const std::string& name) = 0;
  virtual std::string FreedToArena() = 0;
};

class TQvEcho : public QvEcho {
 public:
  std::string Echo(const std::string& s) override { return s; }
  std::string Concat(const std::string& a, const std::string& b) override { return a + "|" + b; }
  std::string Fail(const std::string& message) override { throw qv::QvException(message); }
  std::string Sleep(const std::string& ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(std::stoi(ms), 10000)));
    return "slept " + ms;
  }
  // Which request thread served the call.
  std::string Thread() override { return std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())); }
  // A variable of the environment the host's children inherit; "(unset)" when there is none.
  std::string Environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    return value ? value : "(unset)";
  }
  // The bytes of 20 small blocks, freed on a new thread, that went back to
  // the allocator's shared arena instead of staying in the thread's cache.
  std::string FreedToArena() override {
    size_t freed = 0;
    std::thread([&] {
      void* blocks[20];
      for (void*& b : blocks) b = std::malloc(40);
      const size_t before = mallinfo2().fsmblks;
      for (void* b : blocks) std::free(b);
      freed = mallinfo2().fsmblks - before;
    }).join();
    return std::to_string(freed);
  }
};

class TQvTestREST {
 public:
  std::string EchoString(const std::string& value) { return value; }
  std::string ReverseString(const std::string& value) { return std::string(value.rbegin(), value.rend()); }
  Json updateEcho(const Json& body) { return Json{{"echo", body}}; }
  std::string updatePOSTAvailable(const std::string&) { return "true"; }
};

const qv::rest::RestServer& Server() {
  static const qv::rest::RestServer server = [] {
    qv::rest::RestClass restClass("TQvTestREST");
    restClass.Method("EchoString", &TQvTestREST::EchoString)
        .Method("ReverseString", &TQvTestREST::ReverseString)
        .Method("updateEcho", &TQvTestREST::updateEcho)
        .Method("updatePOSTAvailable", &TQvTestREST::updatePOSTAvailable);
    qv::rest::RestServer built;
    built.AddClass(std::move(restClass));
    return built;
  }();
  return server;
}

class TestModule : public qv::web::WebModule {
 public:
  TestModule() {
    // A request with "X-Unwrap: 1" gets its REST result without the wrapper.
    beforeDispatch = [this](qv::web::WebRequest& request, qv::web::WebResponse&, bool&) {
      unwrap_ = request.Header("X-Unwrap") == "1";
    };
    // A request with "X-Date: D" gets the answer header "Date: D", as a
    // service that dates its own answers.
    afterDispatch = [](qv::web::WebRequest& request, qv::web::WebResponse& response, bool&) {
      response.SetCustomHeader("X-After-Dispatch", "1");
      if (const std::string& date = request.Header("X-Date"); !date.empty()) response.SetCustomHeader("Date", date);
      // "X-Show-Address: 1" tells the addresses the request came from and to.
      if (request.Header("X-Show-Address") == "1")
        response.SetCustomHeader("X-Address", request.remoteAddr + "|" + request.serverName + "|" +
                                                  std::to_string(request.serverPort));
      // "X-Break: 1" puts a line break into a field, which the host must not send.
      if (request.Header("X-Break") == "1") response.SetCustomHeader("X-Broken", "a\r\nb");
      // "X-Show-Fields: 1" lists the request's fields as the service got
      // them, but for those that say how its body came.
      if (request.Header("X-Show-Fields") == "1") {
        std::string shown;
        for (const auto& [name, value] : request.headers)
          if (name != "Content-Length" && name != "Transfer-Encoding") shown += name + "=" + value + ";";
        response.SetCustomHeader("X-Fields", shown);
      }
    };
    rest_.onFormatResult = [this](Json& result, bool& handled) {
      if (!unwrap_) return;
      Json first = std::move(result.at(0));
      result = std::move(first);
      handled = true;
    };
    AddAction({.name = "DefaultHandler", .pathInfo = "/", .isDefault = true,
               .onAction = [this](qv::web::WebRequest& request, qv::web::WebResponse& response, bool& handled) {
                 wsdl_.ServiceInfo(request, response, handled);
               }});
    AddDispatcher(soap_);
    AddDispatcher(wsdl_);
    AddDispatcher(rest_);
  }

 private:
  qv::soap::SoapDispatcher soap_;
  qv::soap::WsdlPublisher wsdl_;
  qv::rest::RestDispatcher rest_{Server()};
  bool unwrap_ = false;
};

}  // namespace

void qv::web::ExtensionStartup() {
  auto& registry = qv::soap::InvokeRegistry::Instance();
  registry.RegisterInterface(qv::soap::InterfaceDefinition<QvEcho>("QvEcho", "uQvEcho")
                                 .Operation("Echo", {"s"}, &QvEcho::Echo)
                                 .Operation("Concat", {"a", "b"}, &QvEcho::Concat)
                                 .Operation("Fail", {"message"}, &QvEcho::Fail)
                                 .Operation("Sleep", {"ms"}, &QvEcho::Sleep)
                                 .Operation("Thread", {}, &QvEcho::Thread)
                                 .Operation("Environment", {"name"}, &QvEcho::Environment)
                                 .Operation("FreedToArena", {}, &QvEcho::FreedToArena));
  registry.RegisterInvokableClass<QvEcho, TQvEcho>();
  Application().Initialize();
  Application().SetWebModuleClass<TestModule>();
  Application().SetTerminateProc([] {
    qv::rest::SessionManager::Free();
    qv::rest::Scheduler::Free();
  });
  Application().Run();
}
