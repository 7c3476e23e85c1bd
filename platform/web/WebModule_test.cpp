/*
 * Drives Dispatch with a module whose handlers each answer with a different text, so the response
 * body tells who served. TestModule sets up one action per routing rule plus two dispatchers, and
 * Serve sends a single request through it. The tests cover the choice of handler, the hooks around
 * it with their `handled` flag, and the 404 when nothing takes the request or the after hook takes
 * the answer back.
 */
#include "platform/web/WebModule.h"

#include <gtest/gtest.h>

#include "platform/web/PageProducer.h"

namespace qv::web {
namespace {

// Answers with its own name, so tests see who served.
class NamedDispatcher : public WebDispatcher {
 public:
  // `pathInfo` belongs to the base class, so it is assigned in the body and not in the initializer
  // list.
  NamedDispatcher(std::string pattern, std::string name) : name_(std::move(name)) { pathInfo = std::move(pattern); }
  bool DispatchRequest(WebRequest&, WebResponse& response) override {
    response.content = name_;
    return true;
  }

 private:
  std::string name_;
};

WebHandler Answers(std::string text) {
  // Captures the text by value, since the handler outlives this call. It leaves `handled` alone,
  // which for an action means answered.
  return [text](WebRequest&, WebResponse& response, bool&) { response.content = text; };
}

class TestModule : public WebModule {
 public:
  TestModule() {
    AddAction({.name = "First", .pathInfo = "/first", .onAction = Answers("first action")});
    AddAction({.name = "PostOnly", .pathInfo = "/post", .methodType = MethodType::Post, .onAction = Answers("post")});
    // Declines on purpose, so that "/soap/declined" has to travel on to the soap dispatcher.
    AddAction({.name = "Declines", .pathInfo = "soap/declined", .onAction = [](WebRequest&, WebResponse&, bool& handled) {
                 handled = false;
               }});
    AddAction({.name = "Off", .pathInfo = "/off", .enabled = false, .onAction = Answers("disabled")});
    // The tag handler below replaces `<#who>` with "producer", which makes the page "page of
    // producer".
    page.htmlDoc = "page of <#who>";
    page.onHTMLTag = [](const std::string&, std::string& r) { r = "producer"; };
    AddAction({.name = "Page", .pathInfo = "/page", .producer = &page});
    AddAction({.name = "Default", .pathInfo = "/", .isDefault = true, .onAction = Answers("default")});
    AddDispatcher(soap);
    AddDispatcher(rest);
  }
  // The module keeps plain pointers to these three members. They are already constructed when the
  // constructor body registers them, and they live as long as the module object.
  PageProducer page;
  NamedDispatcher soap{"soap*", "soap dispatcher"};
  NamedDispatcher rest{"datasnap*", "rest dispatcher"};
};

// Starts from a fresh request and response, so nothing carries over from an earlier call. The
// result of Dispatch is dropped: an unhandled request shows as the body "Not Found".
std::string Serve(WebModule& module, const std::string& method, const std::string& path) {
  WebRequest request;
  request.method = method;
  request.pathInfo = path;
  WebResponse response;
  module.Dispatch(request, response);
  return response.content;
}

TEST(WebModule, RoutesByOrderPatternAndMethod) {
  TestModule module;
  struct Case {
    const char* method;
    const char* path;
    const char* servedBy;
  };
  const Case cases[] = {
      {"GET", "/first", "first action"},
      {"POST", "/post", "post"},
      {"GET", "/post", "default"},  // wrong method falls through
      {"POST", "/soap/declined", "soap dispatcher"},
      {"POST", "/soap/NexoTStruct", "soap dispatcher"},
      {"GET", "/datasnap/rest/C/M", "rest dispatcher"},
      {"GET", "/off", "default"},
      {"GET", "/page", "page of producer"},
      {"GET", "/", "default"},
      {"GET", "/unknown", "default"},
  };
  // One module serves all the cases in turn, as a pooled instance would.
  for (const Case& c : cases) EXPECT_EQ(Serve(module, c.method, c.path), c.servedBy) << c.method << " " << c.path;
}

TEST(WebModule, HooksRunAroundDispatch) {
  TestModule module;
  std::string trail;
  module.beforeDispatch = [&](WebRequest& request, WebResponse&, bool& handled) {
    EXPECT_FALSE(handled);
    EXPECT_EQ(module.Request(), &request);
    trail += "before,";
    // For "/stop" the before hook itself counts as the handler: no action runs and the body stays
    // empty.
    handled = request.pathInfo == "/stop";
  };
  module.afterDispatch = [&](WebRequest&, WebResponse& response, bool& handled) {
    EXPECT_TRUE(handled);
    trail += "after(" + response.content + "),";
    response.statusCode = 299;
  };
  WebRequest request{.method = "GET", .pathInfo = "/first"};
  WebResponse response;
  EXPECT_TRUE(module.Dispatch(request, response));
  EXPECT_EQ(trail, "before,after(first action),");
  // The after hook runs last on a handled request, so its status replaces the 200 the response
  // began with.
  EXPECT_EQ(response.statusCode, 299);
  EXPECT_EQ(module.Request(), nullptr);

  trail.clear();
  EXPECT_EQ(Serve(module, "GET", "/stop"), "");
  // The after hook also runs for a request that the before hook ended; the empty brackets are the
  // empty body.
  EXPECT_EQ(trail, "before,after(),");

  // A sent answer is final: the after hook leaves it alone.
  trail.clear();
  module.AddAction({.name = "File", .pathInfo = "/file.css", .onAction = [](WebRequest&, WebResponse& r, bool&) {
                      r.content = "css";
                      r.SendResponse();
                    }});
  // Default stands ahead of File in the list. Switched off, it is skipped both in the ordered pass
  // and in the default pass, so it cannot take this request.
  module.FindAction("Default")->enabled = false;
  EXPECT_EQ(Serve(module, "GET", "/file.css"), "css");
  EXPECT_EQ(trail, "before,");
}

TEST(WebModule, UnhandledIsNotFound) {
  // A bare module has no actions or dispatchers, so `handled` stays false and the after hook must
  // not run.
  WebModule module;
  module.afterDispatch = [](WebRequest&, WebResponse&, bool&) { FAIL() << "after-dispatch of an unhandled request"; };
  WebRequest request{.method = "GET", .pathInfo = "/nothing"};
  WebResponse response;
  EXPECT_FALSE(module.Dispatch(request, response));
  EXPECT_EQ(response.statusCode, 404);

  // Action A does answer "/a", but this hook then clears the flag, so Dispatch returns false and
  // the answer becomes the 404.
  module.afterDispatch = [](WebRequest&, WebResponse&, bool& handled) { handled = false; };
  module.AddAction({.name = "A", .pathInfo = "/a", .onAction = Answers("a")});
  request.pathInfo = "/a";
  EXPECT_FALSE(module.Dispatch(request, response));
  EXPECT_EQ(response.statusCode, 404);
}

}  // namespace
}  // namespace qv::web
