// The process-wide API request and response logger. LogRequest records the
// request being served (kept per serving thread, so requests that run at the
// same time never share a record) and stamps the response headers;
// PrepareServerResponse sets the HTTP status from the answer; the Save members
// write the API log rows through the caller's IAPILogStore. Secrets (the
// names of foundation/uSecrets.h, and authorization headers) are masked in
// everything stored. Safe across threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uJsonFwd.h"
#include "foundation/uDateTime.h"

namespace qv {

using THeaderList = std::vector<std::pair<std::string, std::string>>;

// What the logger reads of a request being served (the web layer adapts its
// own); the texts stay valid while the request is served.
class IAPIRequest {
 public:
  virtual ~IAPIRequest() = default;
  virtual std::string_view Method() const = 0;
  virtual std::string_view PathInfo() const = 0;
  virtual std::string_view Query() const = 0;
  virtual std::string_view Host() const = 0;
  virtual std::string_view RemoteAddr() const = 0;
  virtual std::string_view ContentType() const = 0;
  virtual std::string_view Content() const = 0;
  virtual const THeaderList& Headers() const = 0;
  // The content as the layer that serves it read it, or null when none did.
  virtual const Json* ParsedContent() const { return nullptr; }
};

// What the logger reads and sets of the response to a request being served.
class IAPIResponse {
 public:
  virtual ~IAPIResponse() = default;
  virtual void SetCustomHeader(const std::string& name, const std::string& value) = 0;
  virtual const THeaderList& Headers() const = 0;
  virtual std::string ContentType() const = 0;
  virtual void SetContentType(const std::string& type) = 0;
  virtual std::string Content() const = 0;
  virtual void SetContent(const std::string& content) = 0;
  virtual int StatusCode() const = 0;
  virtual void SetStatusCode(int code) = 0;
  virtual void SetReasonString(const std::string& reason) = 0;
};

// One row of the request log QvRequest (secrets already masked).
struct TAPIRequestRow {
  std::string RequestID;  // braced GUID
  std::string SourceFrom;
  std::string SourceMachineIP;
  std::string RequestString;
  std::string Headers;
  std::string Params;
  std::string Authz;  // never in clear
  std::string Host;
  std::string URL;
  std::string RequestMethod;
  std::string AdditionalDetails;
  std::string ContentType;
  int64_t ContentLength = 0;
  TDateTime requestReceivedTime = 0;
  std::string Endpoint;
  std::string APIName;
  std::string ResponseHeader;
  std::string UserName;
};

// One row of the response log QvResponse (secrets already masked).
struct TAPIResponseRow {
  std::string ResponseID;  // braced GUID
  std::string RequestID;
  int StatusCode = 0;
  std::string ResponseString;
  // When set, what ResponseString holds, worked out once by the row's
  // writer: an answer's masking is left to whoever writes the row, off the
  // call's path.
  std::function<std::string()> ResponseText;
  // ResponseText's texts are well-formed UTF-8 already.
  bool ResponseTextValid = false;
  std::string LoggedResponse() const { return ResponseText ? ResponseText() : ResponseString; }
  std::string ContentType;
  int64_t ContentLength = 0;
  std::string Headers;
  int64_t ExecutionTimeMs = 0;
  std::string ErrorDetails;
  std::string Endpoint;
  std::string RequestMethod;
  std::string UserName;
};

// The database writes of the API log, implemented by the database manager;
// each stamps its row with the server's date-time. They may raise.
class IAPILogStore {
 public:
  virtual ~IAPILogStore() = default;
  // The rows are the store's: their texts move into what is written.
  virtual void InsertAPIRequest(TAPIRequestRow&& row) = 0;
  virtual void InsertAPIResponse(TAPIResponseRow row) = 0;
  virtual void InsertHTTPRequest(const TAPIRequestRow& row) = 0;
  virtual void InsertHTTPResponse(const TAPIResponseRow& row) = 0;
  // The call's user name and its error log (used for the logger's own failures).
  virtual std::string UserName() const = 0;
  virtual void LogError(const std::string& message) = 0;
};

// An outgoing HTTP call as a script's HTTP client made it; the logger fills
// RequestID and StartTime when it stores the request.
struct THTTPCallInfo {
  std::string Source;
  std::string ContentType;
  int64_t ContentLength = 0;
  std::string Headers;
  std::string Params;
  std::string Authorization;
  std::string Host;
  std::string URL;
  std::string Endpoint;
  std::string APIName;
  int StatusCode = 0;
  std::string ResponseContentType;
  int64_t ResponseContentLength = 0;
  std::string ResponseHeaders;
  std::string RequestID;
  TDateTime StartTime = 0;
};

// What the status rule reads of an answer: whether it is a JSON object, and
// whether it reports a failure: a "status" of "failed" (any case) or an
// "error" member, in the answer or in the first object of its "result" array.
struct TAnswerState {
  bool object = false;
  bool failed = false;
};
TAnswerState AnswerStateOf(const Json& answer);
// The HTTP status a REST answer of this state is sent with: 500 for one that
// is not a JSON object, 400 for a failed one, 200 otherwise.
int StatusOfAnswer(const TAnswerState& state);

// How the API log keeps answers: whole up to this many bytes, a longer one as
// its length and its first bytes. Set from the server's settings at start-up
// (65536 until then); safe across threads.
void SetAPILogAnswerLimit(size_t bytes);
size_t APILogAnswerLimit();
// The text the API log keeps of an answer: the answer itself when it is at
// most the limit, else its first bytes, masked member by member on the
// parsed answer (MaskedJsonPrefix), followed by "... (<length> bytes)", at
// most the limit in all.
std::string LoggedAnswerText(std::string_view answer);

class IWebAPILogHandler {
 public:
  virtual ~IWebAPILogHandler() = default;
  // Records the request on this thread and stamps the response's headers;
  // nothing unless both are given. Never raises.
  virtual void LogRequest(const IAPIRequest* Request, IAPIResponse* Response) = 0;
  // 400 "Bad Request" for a failed answer, 500 "Invalid JSON response" for one
  // that is not a JSON object, the status unchanged otherwise: the answer's
  // state as its writer knew it, or read from the response's text.
  virtual void PrepareServerResponse(IAPIResponse& Response, const TAnswerState& State) = 0;
  virtual void PrepareServerResponse(IAPIResponse& Response) = 0;
  // Writes this thread's recorded request as its QvRequest row, once: its
  // texts move into the row, the record keeping what the response row
  // reads. Never raises.
  virtual void SaveRequestToDatabase(IAPILogStore& dbm) = 0;
  // Writes the QvResponse row of this thread's recorded request, which is
  // done with then (the row takes what it reads of it), with the answer as
  // LoggedAnswerText keeps it; `ResponseLength` is the answer's
  // length when ResponseBody is that text already (-1: its own). The row
  // keeps ResponseBody (moved in, it is not copied) and the status the
  // answer is sent with: `StatusCode`, or when that is 0 the status of the
  // answer's state read from its text (StatusOfAnswer; 0 for a text cut
  // short). Never raises.
  virtual void SaveResponseToDatabase(IAPILogStore& dbm, std::string ResponseBody,
                                      const std::string& ErrorMsg, int64_t ResponseLength = -1,
                                      int StatusCode = 0) = 0;
  // Writes the QvRequest row of an outgoing call. Never raises.
  virtual void SaveHTTPRequestToDatabase(IAPILogStore& dbm, THTTPCallInfo& client,
                                         const std::string& Method,
                                         const std::string& RequestString) = 0;
  // Writes the QvResponse row of an outgoing call. Never raises.
  virtual void SaveHTTPResponseToDatabase(IAPILogStore& dbm, const THTTPCallInfo& client,
                                          const std::string& RequestMethod,
                                          const std::string& ResponseBody,
                                          const std::string& ErrorMsg) = 0;
};

// The logger's one implementation.
class TAPILoggingHandler final : public IWebAPILogHandler {
 public:
  void LogRequest(const IAPIRequest* Request, IAPIResponse* Response) override;
  void PrepareServerResponse(IAPIResponse& Response, const TAnswerState& State) override;
  void PrepareServerResponse(IAPIResponse& Response) override;
  void SaveRequestToDatabase(IAPILogStore& dbm) override;
  void SaveResponseToDatabase(IAPILogStore& dbm, std::string ResponseBody,
                              const std::string& ErrorMsg, int64_t ResponseLength = -1,
                              int StatusCode = 0) override;
  void SaveHTTPRequestToDatabase(IAPILogStore& dbm, THTTPCallInfo& client,
                                 const std::string& Method,
                                 const std::string& RequestString) override;
  void SaveHTTPResponseToDatabase(IAPILogStore& dbm, const THTTPCallInfo& client,
                                  const std::string& RequestMethod,
                                  const std::string& ResponseBody,
                                  const std::string& ErrorMsg) override;
};

// The process's logger, made on first use (concurrent first calls get one).
IWebAPILogHandler& GetWebAPILogHandler();

}  // namespace qv
