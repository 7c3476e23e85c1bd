// TExecuteApi: the language function executeapi, a synchronous call of an
// outside HTTP API (GET, POST, PUT, PATCH) with query parameters, headers, a
// JSON, form-encoded or multipart body and basic authentication. The answer is
// the response text, the relative path of a downloaded PDF document, or the
// error text; every call is recorded in QvAPIJobDetails and handed to the API
// logger. Connect and read time-outs and the acceptance of self-signed
// certificates are settings; certificates are verified by default. One object
// per evaluator, used by its thread; a call keeps nothing but its rows and a
// downloaded file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

class TDBManager;
class TGeneralFunctions;
class IWebAPILogHandler;
struct THttpRequest;

struct THttpCallSettings {
  int ConnectTimeoutMs = 30000;  // local setting qvp_httpconnecttimeout
  int ReadTimeoutMs = 60000;     // local setting qvp_httpreadtimeout
  bool AllowSelfSigned = false;  // local setting qvp_httpallowselfsigned ("t")
  int MaxRedirects = 15;
  // The defaults above, replaced by the local settings that are given;
  // raises the conversion message for a time-out that is not an integer.
  static THttpCallSettings FromLocalProps(const TGeneralFunctions& gf);
  // The project's time-out of outside calls (Qvp_RequestTimeOut, in ms) as
  // both time-outs, kept within the outside calls' floor and ceiling;
  // nothing for an empty text; raises the conversion message for one that
  // is not an integer.
  void TakeRequestTimeOut(const std::string& text);
};

// The URL as the logs keep it: a password in its user part is masked, the
// rest stays as written.
std::string MaskedUrl(const std::string& url);

// The arguments of executeapi, in order; left-out ones are empty.
struct TApiCall {
  std::string ReqId, UrlStr, ServiceName, ServiceMethod, ParamStr, HeaderStr, ReqStr, ScrptName,
      BodyParamStr, AuthStr, FormDataStr, FormDataFiles;
  // From the function's argument list (up to 12 texts).
  static TApiCall FromArgs(const std::vector<std::string>& args);
};

class TExecuteApi {
 public:
  using TVarLookup = std::function<std::string(const std::string& name)>;
  // dbm, the variable lookup (the evaluator's GetVarValue) and the
  // evaluator's FilesGeneratedByFunctions are borrowed.
  TExecuteApi(TDBManager& dbm, TVarLookup varValue, std::string& filesGeneratedByFunctions);

  // Runs the call; never raises: failures answer their message ("Invalid
  // request" for a 400 answer) with the job row's status "Fail".
  std::string ExecuteAPI(const TApiCall& call);

  // "a=1&b=2" from body parameters "a=1,b=2" (comma or blank separated,
  // double quotes keep an item whole); contenttype/content-type items go to
  // *contentType instead.
  static std::string BodyParamsToFormText(const std::string& BodyParamStr, std::string* contentType);
  // The header and authorization texts as the job row stores them: the
  // values of an Authorization header and of the password item masked.
  static std::string MaskedHeaderStr(const std::string& HeaderStr);
  static std::string MaskedAuthStr(const std::string& AuthStr);

  THttpCallSettings Settings;   // read from the local settings at construction
  bool bIsDocTypeResponse = false;
  IWebAPILogHandler* Logger;    // the process's logger unless replaced

 private:
  struct TResponse;
  // The steps of ExecuteAPI before the call: the request's headers (the
  // content type a header names goes to `contentType`), then its method and
  // body; true when the answer is read as lines.
  void SetRequestHeaders(const TApiCall& c, THttpRequest& request, std::string& contentType) const;
  bool SetMethodAndBody(const TApiCall& c, THttpRequest& request, std::string& contentType) const;
  void StoreAPIDetails(const TApiCall& c);
  void UpdateResponse(const std::string& ReqId, const std::string& Result, const std::string& Status);
  std::string DownloadDocumentIfExists(const TResponse& response, const TApiCall& c,
                                       const std::vector<std::pair<std::string, std::string>>& headers);
  std::string ArgOrVariable(const std::string& value) const;
  void Trace(const std::string& line) const;
  void LogError(const std::string& routine, const std::string& message) const;

  TDBManager& dbm_;
  TVarLookup varValue_;
  std::string& files_;
};

}  // namespace qv
