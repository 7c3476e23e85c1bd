#include "platform/rest/RestDispatcher.h"

#include "base/uJson.h"
#include "base/uStrUtils.h"

#include <optional>
#include <vector>

namespace qv::rest {

namespace {

struct Target {
  std::string_view className;
  std::string_view name;
  std::string_view value;  // everything after "<Name>/"
};

// Splits "/datasnap/rest/<Class>/<Name>[/<value>]".
std::optional<Target> ParseTarget(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  constexpr std::string_view kPrefix = "datasnap/rest/";
  if (path.size() < kPrefix.size() || !SameText(path.substr(0, kPrefix.size()), kPrefix)) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  Target target{path.substr(0, slash), path.substr(slash + 1), {}};
  if (size_t end = target.name.find('/'); end != std::string_view::npos) {
    target.value = target.name.substr(end + 1);
    target.name = target.name.substr(0, end);
  }
  if (target.name.empty()) return std::nullopt;
  return target;
}

// True when a member name anywhere in `value` holds a control byte.
bool ControlByteInNames(const Json& value) {
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        for (unsigned char c : it.key())
          if (c < 0x20 || c == 0x7f) return true;
        pending.push_back(&it.value());
      }
    } else if (v->is_array()) {
      for (const Json& item : *v) pending.push_back(&item);
    }
  }
  return false;
}

void AnswerError(web::WebResponse& response, int status, const std::string& message) {
  response.statusCode = status;
  response.reasonString.clear();
  response.contentType = "application/json";
  response.content = Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

RestDispatcher::RestDispatcher(const RestServer& server) : server_(server) { pathInfo = "datasnap*"; }

const RestBody& RestDispatcher::Body(web::WebRequest& request) const {
  if (request.readContent) return *static_cast<const RestBody*>(request.readContent.get());
  auto body = std::make_shared<RestBody>();
  std::string error;
  const JsonRead read = ParseJsonWithin(request.content, limits, body->document, error);
  body->read = read == JsonRead::kRead;
  if (read == JsonRead::kOverLimit) {
    body->refusal = error;
  } else if (!body->read || !body->document.is_object()) {
    body->refusal = "The request is not a JSON object";
  } else if (ControlByteInNames(body->document)) {
    body->refusal = "A member name of the request holds a control character";
  }
  if (!body->read) body->document = nullptr;
  request.readContent = body;
  return *body;
}

bool RestDispatcher::DispatchRequest(web::WebRequest& request, web::WebResponse& response) {
  std::optional<Target> target = ParseTarget(request.pathInfo);
  if (!target) {
    AnswerError(response, 404, "No server method at " + request.pathInfo);
    return true;
  }
  const RestClass* restClass = server_.FindClass(target->className);
  if (!restClass) {
    AnswerError(response, 404, "Server class " + std::string(target->className) + " not found");
    return true;
  }
  std::string methodName;
  std::string argument;
  if (SameText(request.method, "POST")) {
    methodName = "update" + std::string(target->name);
    argument = request.content;
  } else if (SameText(request.method, "GET")) {
    methodName = target->name;
    argument = target->value;
  } else {
    AnswerError(response, 405, "HTTP method " + request.method + " is not served");
    return true;
  }
  const RestMethod* method = restClass->FindMethod(methodName);
  if (!method) {
    AnswerError(response, 404, "Method " + methodName + " not found in server class " + restClass->Name());
    return true;
  }
  try {
    Json result = Json::array();
    int status = 200;
    if (method->text) {
      result.push_back(method->text(argument));
    } else {
      const RestBody& body = Body(request);
      if (!body.refusal.empty()) {
        if (!method->refuse) {
          const bool notJson = body.refusal == "The request is not a JSON object";
          AnswerError(response, 400, notJson ? "The argument of " + methodName + " is not a JSON object" : body.refusal);
          return true;
        }
        result.push_back(method->refuse(body.refusal));
        status = 400;
      } else {
        result.push_back(method->json(body.document));
      }
    }
    bool handled = false;
    if (onFormatResult) onFormatResult(result, handled);
    response.content = handled ? result.dump() : Json{{"result", std::move(result)}}.dump();
    response.statusCode = status;
    response.contentType = "application/json";
  } catch (const std::exception& e) {
    AnswerError(response, 500, e.what());
  }
  return true;
}

}  // namespace qv::rest
