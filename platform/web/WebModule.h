// A web module: the object that answers one request at a time through its
// ordered actions, its dispatcher components and its before- and
// after-dispatch hooks. A service derives its module from WebModule, sets
// everything up in its constructor and gives the class to the application,
// which keeps a pool of instances. An instance is used by one thread at a time.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/web/WebRequest.h"

namespace qv::web {

class PageProducer;

enum class MethodType { Any, Get, Post, Put, Head, Delete };

// True when `method` ("GET", ...) is accepted by `type`.
bool MethodMatches(MethodType type, std::string_view method);

// The handler of an action, hook or dispatcher: sets `handled` to say the
// answer is complete (actions start with it true, before-dispatch with false).
using WebHandler = std::function<void(WebRequest&, WebResponse&, bool& handled)>;

// One action of a module.
struct WebActionItem {
  std::string name{};
  std::string pathInfo{};  // a path pattern (see MatchesPathPattern)
  MethodType methodType = MethodType::Any;
  bool isDefault = false;  // answers what nothing else handles
  bool enabled = true;
  WebHandler onAction{};             // called when set
  PageProducer* producer = nullptr;  // borrowed; without onAction its page is the answer
};

// A component that answers the requests whose path matches its pattern, after
// the module's actions have had their turn (SOAP, WSDL and REST dispatchers).
class WebDispatcher {
 public:
  virtual ~WebDispatcher() = default;
  // Serves the request; answers false to let the module look further.
  virtual bool DispatchRequest(WebRequest& request, WebResponse& response) = 0;

  std::string pathInfo;  // a path pattern
  MethodType methodType = MethodType::Any;
};

class WebModule {
 public:
  WebModule() = default;
  virtual ~WebModule() = default;
  WebModule(const WebModule&) = delete;
  WebModule& operator=(const WebModule&) = delete;

  // Appends an action; the reference stays valid for the module's life.
  WebActionItem& AddAction(WebActionItem action);
  // The action named `name` (case-insensitive), or nullptr.
  WebActionItem* FindAction(std::string_view name);
  // Appends a dispatcher component (borrowed: usually a member of the module).
  void AddDispatcher(WebDispatcher& dispatcher);

  // Runs before the actions; setting `handled` ends the dispatch there.
  WebHandler beforeDispatch;
  // Runs after an action or dispatcher handled the request, unless the answer
  // was already sent; clearing `handled` turns the answer into 404.
  WebHandler afterDispatch;

  // Serves one request: before-dispatch, the enabled actions whose pattern
  // and method match (in order), the dispatchers, the default action,
  // after-dispatch. Answers whether the request was handled; when not, the
  // response is a 404. Exceptions from handlers pass to the caller.
  bool Dispatch(WebRequest& request, WebResponse& response);

  // The request and response being served (nullptr between requests).
  WebRequest* Request() const { return request_; }
  WebResponse* Response() const { return response_; }

  // The request and response the application serves its calls through on
  // this module: kept with it, so that their room serves the next call,
  // and emptied for each.
  WebRequest& ServedRequest() { return servedRequest_; }
  WebResponse& ServedResponse() { return servedResponse_; }
  // What a served call leaves: the content the request's layers read goes
  // now, and the room of a large body or answer with it.
  void EndServedCall();

 private:
  bool RunAction(WebActionItem& action, WebRequest& request, WebResponse& response);
  bool DispatchToHandlers(WebRequest& request, WebResponse& response);

  std::deque<WebActionItem> actions_;  // deque: references stay valid
  std::vector<WebDispatcher*> dispatchers_;
  WebRequest* request_ = nullptr;
  WebResponse* response_ = nullptr;
  WebRequest servedRequest_;
  WebResponse servedResponse_;
};

}  // namespace qv::web
