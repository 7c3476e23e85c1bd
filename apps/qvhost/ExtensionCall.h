// One request's call of its service library, whichever way the host read
// the request: the checks before it, the extension control block, the
// library's answer checked and written, the 500 for a call that gave none,
// the access-log line and the memory given back after a large answer. Free
// functions; each call runs on its request's thread alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/qvhost/AccessLog.h"
#include "apps/qvhost/ExtensionLibrary.h"
#include "platform/web/QvExtension.h"

namespace qv::host {

// A request as its library gets it. Method and target end in a NUL just past
// their views; everything stays valid during the call (the caller's).
struct ExtensionRequest {
  std::string_view method;
  std::string_view target;  // path and query as sent
  std::string_view version;
  const QvHttpHeader* headers = nullptr;
  size_t headerCount = 0;
  std::string remote;  // the client's address
  std::string local;   // the address it came in on
  uint16_t localPort = 0;
  std::string_view body;
};

// Where one answer goes: fields kept as the web library keeps a response's,
// so that each way of writing them gives the same bytes. Not shared.
class AnswerWriter {
 public:
  virtual ~AnswerWriter() = default;
  // Status and reason ("" for the standard one).
  virtual void SetStatus(int status, std::string_view reason) = 0;
  // Replaces the value of the first field of `name` (any case, its own name
  // kept), or adds the field last.
  virtual void Set(std::string_view name, std::string_view value) = 0;
  // Adds the field after the fields of its name, or last.
  virtual void Add(std::string_view name, std::string_view value) = 0;
  // Removes every field of `name`.
  virtual void Erase(std::string_view name) = 0;
  // Remembers the fields the answer has now (the host's own)...
  virtual void MarkPreset() = 0;
  // ... and answers whether `name` is one of them.
  virtual bool IsPreset(std::string_view name) const = 0;
  // The connection closes after this answer ("Connection: close").
  virtual void CloseAfter() = 0;
  // Writes the head with the body's Content-Length and the body (not for
  // HEAD), or the part of them that may go before the call is over; throws
  // when the client has gone.
  virtual void Send(std::string_view body) = 0;
  // Writes what Send left, once the call is over: a client has its answer
  // whole only after the library's call has returned, as it had through
  // the web library's response (whose last buffered bytes went then).
  virtual void Finish() = 0;
};

// What a request's target routes to: its library and mount, or none (404).
struct ExtensionRoute {
  const ExtensionLibrary* library = nullptr;
  std::optional<Mount> mount;
};

// How the host calls: the body limit, the log and the answer size after
// which freed memory goes back (0: never). Borrowed; outlive the calls.
struct ExtensionCallSettings {
  size_t maxBodyBytes = 0;
  AccessLog* log = nullptr;
  size_t trimAfterBytes = 0;
};

// One call as far as its answer and log line go.
struct CallOutcome {
  CallOutcome(const ExtensionCallSettings& settings, const ExtensionRequest& request)
      : settings(settings), request(request) {}
  const ExtensionCallSettings& settings;
  const ExtensionRequest& request;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int status = 0;  // 0 until answered
  size_t bytes = 0;
};

// True when `text` may go into a response header: it holds no CR or LF.
bool IsSafeHeaderText(const char* text);

// A text/plain answer of `status`.
void AnswerPlain(AnswerWriter& answer, CallOutcome& outcome, int status, std::string_view text);

// Calls the library of `route` with the call's request and writes its
// answer (404, 400 for a NUL in the path, 500 for an invalid or missing answer).
void CallExtension(const ExtensionRoute& route, AnswerWriter& answer, CallOutcome& outcome);

// Writes the call's log line, gives memory back after a large answer and
// only then lets the answer end (Finish), so that its client has it whole
// once the call is logged and its memory back.
void EndCall(AnswerWriter& answer, CallOutcome& outcome);

// Runs `serve(outcome)`, which answers the request through `answer`; a
// failure before an answer is answered 500; then ends the call (EndCall).
template <class Serve>
void ServeCall(const ExtensionCallSettings& settings, const ExtensionRequest& request, AnswerWriter& answer,
               Serve&& serve) {
  CallOutcome outcome(settings, request);
  try {
    serve(outcome);
  } catch (...) {
    if (outcome.status == 0) AnswerPlain(answer, outcome, 500, "Internal Server Error");
  }
  EndCall(answer, outcome);
}

}  // namespace qv::host
