/*
 * Routes a request to the first handler that takes it. Dispatch publishes the request and response
 * on the module, then passes a single `handled` flag through the before hook, DispatchToHandlers
 * and the after hook; its final value decides whether the 404 is written. RunAction turns an
 * action's outcome into that same yes or no, so a declined request moves on to the next candidate.
 * EndServedCall stands apart from Dispatch and trims the request and response kept on the module
 * between calls.
 */
#include "platform/web/WebModule.h"

#include "platform/web/PageProducer.h"
#include "platform/web/PathPattern.h"

namespace qv::web {

bool MethodMatches(MethodType type, std::string_view method) {
  switch (type) {
    case MethodType::Any: return true;
    case MethodType::Get: return SameText(method, "GET");
    case MethodType::Post: return SameText(method, "POST");
    // HEAD is matched apart from GET: an action of type Get refuses a HEAD request.
    case MethodType::Put: return SameText(method, "PUT");
    case MethodType::Head: return SameText(method, "HEAD");
    case MethodType::Delete: return SameText(method, "DELETE");
  }
  return false;
}

WebActionItem& WebModule::AddAction(WebActionItem action) {
  actions_.push_back(std::move(action));
  return actions_.back();
}

WebActionItem* WebModule::FindAction(std::string_view name) {
  for (auto& action : actions_) {
    if (SameText(action.name, name)) return &action;
  }
  return nullptr;
}

void WebModule::AddDispatcher(WebDispatcher& dispatcher) { dispatchers_.push_back(&dispatcher); }

bool WebModule::RunAction(WebActionItem& action, WebRequest& request, WebResponse& response) {
  // Starts true, so a handler that never touches the flag has answered. When onAction declines,
  // the producer is not tried in its place.
  bool handled = true;
  if (action.onAction) {
    action.onAction(request, response, handled);
  } else if (action.producer) {
    response.content = action.producer->Content();
  } else {
    handled = false;
  }
  return handled;
}

bool WebModule::DispatchToHandlers(WebRequest& request, WebResponse& response) {
  for (auto& action : actions_) {
    // RunAction stands last so that it runs after the other tests pass. What a declining action
    // wrote to the response stays there for the next candidate.
    if (action.enabled && MethodMatches(action.methodType, request.method) &&
        MatchesPathPattern(action.pathInfo, request.pathInfo) && RunAction(action, request, response)) {
      return true;
    }
  }
  for (WebDispatcher* dispatcher : dispatchers_) {
    if (MethodMatches(dispatcher->methodType, request.method) &&
        MatchesPathPattern(dispatcher->pathInfo, request.pathInfo) &&
        dispatcher->DispatchRequest(request, response)) {
      return true;
    }
  }
  // Neither path nor method is tested here: with a default at "/", a POST to "/unknown" still
  // reaches it. A default that matched above and declined is asked again.
  for (auto& action : actions_) {
    if (action.isDefault && action.enabled && RunAction(action, request, response)) return true;
  }
  return false;
}

void WebModule::EndServedCall() {
  // Beyond this the room is not kept: one large call would hold it for good.
  constexpr size_t kKeptBytes = 64 * 1024;
  constexpr size_t kKeptHeaders = 64;
  servedRequest_.readContent.reset();
  // Swapping with an empty string frees the memory, which clear() would keep. A capacity of
  // exactly 65536 bytes stays.
  if (servedRequest_.content.capacity() > kKeptBytes) std::string().swap(servedRequest_.content);
  if (servedResponse_.content.capacity() > kKeptBytes) std::string().swap(servedResponse_.content);
  if (servedRequest_.headers.capacity() > kKeptHeaders) HeaderList().swap(servedRequest_.headers);
}

bool WebModule::Dispatch(WebRequest& request, WebResponse& response) {
  struct Serving {
    WebModule& module;
    Serving(WebModule& m, WebRequest& q, WebResponse& r) : module(m) {
      module.request_ = &q;
      module.response_ = &r;
    }
    // Being a destructor, this also resets the pointers when a handler throws.
    ~Serving() {
      module.request_ = nullptr;
      module.response_ = nullptr;
    }
  } serving(*this, request, response);

  bool handled = false;
  if (beforeDispatch) beforeDispatch(request, response, handled);
  if (!handled) handled = DispatchToHandlers(request, response);
  // The hook gets `handled` by reference and may clear it, so the 404 test has to come after this
  // call.
  if (handled && afterDispatch && !response.Sent()) afterDispatch(request, response, handled);
  if (!handled) {
    response.statusCode = 404;
    response.reasonString.clear();
    response.contentType = "text/plain; charset=utf-8";
    response.content = "Not Found";
  }
  return handled;
}

}  // namespace qv::web
