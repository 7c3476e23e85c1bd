#include "apps/qvhost/ExtensionCall.h"

#include "apps/qvhost/HostMemory.h"

#include <cstring>
#include <vector>

#include "base/uStrUtils.h"

namespace qv::host {

namespace {

bool IsFramingHeader(const char* name) {
  return SameText(name, "Content-Length") || SameText(name, "Transfer-Encoding") || SameText(name, "Connection");
}

struct ResponseContext {
  AnswerWriter& answer;
  CallOutcome& outcome;
};

// The answer goes out with `status`.
void Deliver(AnswerWriter& answer, CallOutcome& outcome, int status, std::string_view body) {
  answer.Send(body);
  outcome.status = status;
  outcome.bytes = body.size();
}

// The library's answer, written straight to the client from the library's thread.
int SendResponse(void* context, const QvResponse* answer) {
  auto& [writer, outcome] = *static_cast<ResponseContext*>(context);
  if (outcome.status != 0 || !answer) return 0;
  try {
    bool valid = answer->status >= 100 && answer->status <= 599 && IsSafeHeaderText(answer->reason ? answer->reason : "");
    for (size_t i = 0; valid && i < answer->header_count; ++i) {
      const QvHttpHeader& header = answer->headers[i];
      valid = header.name && header.value && *header.name && IsSafeHeaderText(header.name) &&
              IsSafeHeaderText(header.value) && !std::strchr(header.name, ':');
    }
    if (!valid) {
      AnswerPlain(writer, outcome, 500, "The service gave an invalid answer");
      return 0;
    }
    writer.SetStatus(answer->status, answer->reason ? answer->reason : "");
    // The server has put its own Date (and Server, when named) on the
    // response: the library's value replaces it instead of adding a second.
    writer.MarkPreset();
    for (size_t i = 0; i < answer->header_count; ++i) {
      const QvHttpHeader& header = answer->headers[i];
      if (SameText(header.name, "Content-Type")) {
        // An empty type drops the field, as the web library's response does.
        if (*header.value) {
          writer.Set("Content-Type", header.value);
        } else {
          writer.Erase("Content-Type");
        }
      } else if (IsFramingHeader(header.name)) {
        continue;
      } else if (writer.IsPreset(header.name)) {
        writer.Set(header.name, header.value);
      } else {
        writer.Add(header.name, header.value);
      }
    }
    Deliver(writer, outcome, answer->status, std::string_view(answer->body, answer->body_length));
    return 1;
  } catch (...) {
    outcome.status = outcome.status == 0 ? 500 : outcome.status;  // the client has gone
    return 0;
  }
}

}  // namespace

bool IsSafeHeaderText(const char* text) { return std::strpbrk(text, "\r\n") == nullptr; }

void AnswerPlain(AnswerWriter& answer, CallOutcome& outcome, int status, std::string_view text) {
  answer.SetStatus(status, "");
  answer.Set("Content-Type", "text/plain; charset=utf-8");
  Deliver(answer, outcome, status, text);
}

void CallExtension(const ExtensionRoute& route, AnswerWriter& answer, CallOutcome& outcome) {
  const ExtensionRequest& request = outcome.request;
  if (!route.library) {
    AnswerPlain(answer, outcome, 404, "Not Found");
    return;
  }
  const std::string_view target = request.target;
  // A NUL would end the path where the service reads it, which then
  // serves another path than the one sent.
  if (target.find('\0') != std::string_view::npos || route.mount->pathInfo.find('\0') != std::string::npos) {
    AnswerPlain(answer, outcome, 400, "The request path holds a NUL character");
    return;
  }
  const size_t question = target.find('?');
  QvExtensionControlBlock ecb{};
  ecb.size = sizeof ecb;
  ecb.method = request.method.data();
  ecb.url = target.data();
  ecb.script_name = route.mount->scriptName.c_str();
  ecb.path_info = route.mount->pathInfo.c_str();
  // The target's own NUL ends its query.
  ecb.query = question == std::string_view::npos ? "" : target.data() + question + 1;
  ecb.headers = request.headers;
  ecb.header_count = request.headerCount;
  ecb.remote_address = request.remote.c_str();
  ecb.server_name = request.local.c_str();
  ecb.server_port = request.localPort;
  ecb.body = request.body.data();
  ecb.body_length = request.body.size();
  ResponseContext context{answer, outcome};
  ecb.host_context = &context;
  ecb.send_response = SendResponse;
  route.library->Call(&ecb);
  if (outcome.status == 0) AnswerPlain(answer, outcome, 500, "The service gave no answer");
}

void EndCall(AnswerWriter& answer, CallOutcome& outcome) {
  const ExtensionRequest& request = outcome.request;
  outcome.settings.log->Write(
      {request.remote, request.method, request.target, request.version, outcome.status, outcome.bytes,
       std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - outcome.started)});
  // What the call allocated for a large answer goes back now, not with the
  // next call that happens to use the same heap.
  TrimAfterAnswer(outcome.bytes, outcome.settings.trimAfterBytes);
  answer.Finish();
}

}  // namespace qv::host
