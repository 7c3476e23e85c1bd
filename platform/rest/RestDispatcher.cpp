#include "platform/rest/RestDispatcher.h"

#include "base/uJson.h"
#include "base/uStrUtils.h"

#include <cstdint>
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
  // Only objects and arrays wait to be read; a request's few fit in place.
  constexpr size_t kInPlace = 32;
  const Json* inPlace[kInPlace];
  std::vector<const Json*> more;
  size_t held = 0;
  const auto push = [&](const Json* v) {
    if (!v->is_structured()) return;
    if (held < kInPlace) {
      inPlace[held++] = v;
    } else {
      more.push_back(v);
    }
  };
  push(&value);
  while (held > 0 || !more.empty()) {
    const Json* v;
    if (!more.empty()) {
      v = more.back();
      more.pop_back();
    } else {
      v = inPlace[--held];
    }
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        for (unsigned char c : it.key())
          if (c < 0x20 || c == 0x7f) return true;
        push(&it.value());
      }
    } else {
      for (const Json& item : *v) push(&item);
    }
  }
  return false;
}

// The compact text of `v`; bytes that are no UTF-8 (a cell of raw bytes)
// are written as U+FFFD, as every other answer of the services writes them,
// rather than failing the whole answer.
std::string CompactText(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Where a written answer stands in the answer until it is sent: no JSON
// text reads as a binary value.
constexpr std::uint64_t kWrittenMark = 0x5752;  // "WR"

bool IsWrittenMark(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kWrittenMark;
}

// Puts the written answer's stand-in in the mark's place, in `v` itself.
bool PutStandIn(Json& v, Json& standIn) {
  if (IsWrittenMark(v)) {
    v = std::move(standIn);
    return true;
  }
  if (v.is_array()) {
    for (Json& item : v)
      if (PutStandIn(item, standIn)) return true;
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (PutStandIn(it.value(), standIn)) return true;
  }
  return false;
}

// A member name as the compact text writes it: a plain name at once, any
// other through the dump.
void AppendName(const std::string& name, std::string& out) {
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      out += CompactText(Json(name));
      return;
    }
  }
  out += '"';
  out += name;
  out += '"';
}

// Appends the compact text of `v`, as dump writes it; the mark's place
// becomes `at`, where nothing is written.
void AppendAround(const Json& v, std::string& out, size_t& at) {
  if (IsWrittenMark(v)) {
    at = out.size();
  } else if (v.is_array()) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ',';
      AppendAround(v[i], out, at);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it != v.begin()) out += ',';
      AppendName(it.key(), out);
      out += ':';
      AppendAround(it.value(), out, at);
    }
    out += '}';
  } else {
    out += CompactText(v);
  }
}

// Whether `result` is the result array as the dispatcher made it, the
// written answer's mark alone in it.
bool IsMarkAlone(const Json& result) { return result.is_array() && result.size() == 1 && IsWrittenMark(result[0]); }

// {"result":[<written>]} in `out`, as the compact text of the wrapper writes
// it around the mark: the common answer needs no walk of the wrapper.
void WriteWrapped(std::string_view written, std::string& out) {
  constexpr std::string_view kBefore = "{\"result\":[", kAfter = "]}";
  out.clear();
  out.reserve(kBefore.size() + written.size() + kAfter.size());
  out.append(kBefore).append(written).append(kAfter);
}

// The answer's text: the written answer in its buffer, with what stands
// around it put before and after, so that a large answer is not held twice.
std::string TextAround(const Json& answer, std::string written) {
  std::string around;
  size_t at = std::string::npos;
  AppendAround(answer, around, at);
  if (at == std::string::npos) return around;  // the hook left it out
  written.reserve(written.size() + around.size());
  written.insert(0, around, 0, at);
  written.append(around, at, std::string::npos);
  return written;
}

}  // namespace

void RestDispatcher::AnswerError(web::WebResponse& response, int status, const std::string& message) const {
  response.statusCode = status;
  response.reasonString.clear();
  response.contentType = "application/json";
  const Json answer = {{"error", message}};
  if (onAnswer) onAnswer(answer);
  response.content = CompactText(answer);
}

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
  // The body, or the path's value; copied only for a text method.
  std::string_view argument;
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
    RestAnswer written;
    int status = 200;
    if (method->text) {
      result.push_back(method->text(std::string(argument)));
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
      } else if (RestAnswer answer = method->json(body.document); answer.written) {
        written = std::move(answer);
        result.push_back(Json::binary({}, kWrittenMark));
      } else {
        result.push_back(std::move(answer.value));
      }
    }
    bool handled = false;
    if (onFormatResult) onFormatResult(result, handled);
    // A written answer the hook left alone, or took out of the array as it
    // stands: its text is made without the wrapper's object.
    if (written.written && (handled ? IsWrittenMark(result) : IsMarkAlone(result))) {
      if (handled) {
        response.content = std::move(written.text);
      } else {
        WriteWrapped(written.text, response.content);
      }
      if (onAnswer) {
        // The stand-in in the mark's place, in the result as it stands.
        (handled ? result : result[0]) = std::move(written.value);
        if (handled) {
          onAnswer(result);
        } else {
          Json answer = Json::object();
          answer["result"] = std::move(result);
          onAnswer(answer);
        }
      }
      response.statusCode = status;
      response.contentType = "application/json";
      return true;
    }
    Json answer = Json::object();
    if (handled) {
      answer = std::move(result);
    } else {
      answer["result"] = std::move(result);
    }
    if (!written.written) {
      if (onAnswer) onAnswer(answer);
      response.content = CompactText(answer);
    } else {
      response.content = TextAround(answer, std::move(written.text));
      // The text is made: the stand-in takes the mark's place for the hook.
      if (onAnswer) {
        PutStandIn(answer, written.value);
        onAnswer(answer);
      }
    }
    response.statusCode = status;
    response.contentType = "application/json";
  } catch (const std::exception& e) {
    AnswerError(response, 500, e.what());
  }
  return true;
}

}  // namespace qv::rest
