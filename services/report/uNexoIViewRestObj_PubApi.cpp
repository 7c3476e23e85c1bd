// The frame of the published report API: the checks of token, seed and user
// key, the opening without a session, the answer object and the end of a
// call. GetReportParams and GetReport run their work inside it.

#include "database/uDBManager.h"
#include "foundation/uAPILogger.h"
#include "foundation/uSecrets.h"
#include "foundation/uFileUtils.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "platform/rest/ServerSingletons.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uPublishedApi.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "foundation/uHostLog.h"

namespace qv {
namespace {

std::string JsonText(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void TNexoIViewObj::DropRequestConnection(const std::string& project) {
  pugi::xml_node root = XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
  while (pugi::xml_node entry = root.child(project.c_str())) root.remove_child(entry);
}

void TNexoIViewObj::StartPublishedCall(const Json& S, const std::string& key, const std::string& title) {
  WriteMobileLog("");
  WriteMobileLog(title + " service is starting here...");
  servicename = key;
  dbm = nullptr;
  isQuvexPublishedApi = true;
  WriteMobileLog("Request payload : " + MaskedJsonText(S));
  JsonObject = S;
  WriteMobileLog("Validating the service parameters...");
  // No built-in number: without the server's own, every token would be one
  // that anybody can compute.
  const std::string number = PublishedApiNumber();
  if (number.empty()) throw QvException("The published report API is not configured on this server.");
  auto member = [&S, &key](const char* name) { return GetJSONValue(S, key, name); };
  auto missing = [&key](const char* name) {
    return QvException(std::string("The '") + name + "' is not specified in the " + key + " API request.");
  };
  const std::string token = Trim(member("token"));
  if (token.empty()) throw missing("token");
  const std::string seed = Trim(member("seed"));
  if (seed.empty()) throw missing("seed");
  if (!TokenMatchesSeed(token, seed, number))
    throw QvException("Authentication failed. Token and seed do not match. Please verify your credentials.");
  const std::string userKey = member("userauthkey");
  if (userKey.empty()) throw QvException("The 'userauthkey' is not specified in the submitdata API request.");
  const std::string project = member("project");
  if (project.empty()) throw missing("project");
  if (member("name").empty()) throw missing("name");
  if (const std::string name = NameWithControlByte(S, key); !name.empty())
    throw QvException(ControlByteMessage(name));
  tfile = member("trace");
  WriteMobileLog("Validation completed for service parameters.");

  openConnect = false;
  // The call's session id exists before the project opens, so that a traced
  // call gets its own trace file as session calls do.
  if (SessionId.empty()) SessionId = rest::SessionManager::Instance().CreateSessionId();
  WriteMobileLog("Connecting the DB: " + project);
  OpenProject(project);
  WriteMobileLog("Connected the DB");
  if (Tracing() && key == "getreportparams") {
    Trace("Executing getreportparams webservice");
    Trace(std::string(30, '-'));
    Trace("Received XML + " + MaskedJsonText(JsonObject));
  } else if (Tracing()) {
    Trace("Executing getreport webservice");
    Trace(std::string(29, '-'));
    Trace("Received JSON : " + MaskedJsonText(JsonObject));
    Trace("Received XML (converted from JSON) : " + MaskedXmlText(XMLDoc->document_element()));
  }
  TGeneralFunctions& gf = dbm->gf;
  gf.SessionId = SessionId;
  const std::string user = NexoCommonObj->ValidateAppUser(userKey);
  if (user != "done") throw QvException(user);
  gf.ServiceName = servicename;
}

void TNexoIViewObj::PublishedLanguageAndName(const std::string& key, const std::string& name,
                                             const std::string& purpose) {
  TGeneralFunctions& gf = dbm->gf;
  curlang = GetJSONValue(JsonObject, key, "language");
  if (curlang.empty()) curlang = "english";
  gf.Applanguage = curlang;
  LoadLanguageFont(curlang);
  if (!ViewExists(name, purpose)) throw QvException("The 'name' specified in the request is not valid.");
}

void TNexoIViewObj::PublishedFailure(const std::string& message) {
  WriteCallFailure("NexoIViewRest", dbm ? &dbm->gf : nullptr, servicename, message);
  if (NexoCommonObj) NexoCommonObj->serviceresult = Utf8Prefix(message, 199);
  Trace("Error message - " + message);
  RollBackCall();
}

Json TNexoIViewObj::StatusResultJSON(bool failed, const std::string& text, const std::string& kind) {
  Json answer = Json::object();
  answer["status"] = failed ? "failed" : "success";
  if (LowerCase(kind) == "jsonobject") {
    Json result = Json::parse(FlattenLineBreaks(text), nullptr, false);
    // A result that does not read as an object would make an answer no
    // client can read: it is answered as a failure.
    if (result.is_discarded() || !result.is_object())
      return StatusResultJSON(true, "The result of the operation is not a JSON object", "");
    answer["result"] = std::move(result);
  } else {
    // Through a lenient dump, so that a message with broken UTF-8 still
    // makes an answer that can be sent.
    answer["result"] = Json::parse(JsonText(Json(FlattenLineBreaks(text))));
  }
  if (NexoCommonObj) {
    NexoCommonObj->restApiResponse = JsonText(answer);
    if (failed) NexoCommonObj->restApiError = text;
  }
  return answer;
}

Json TNexoIViewObj::EndPublishedCall(const std::string& title, bool failed, const std::string& text,
                                     bool keepResponse) {
  CloseFontCDS();
  Json answer = StatusResultJSON(failed, text, failed ? "" : "jsonobject");
  if (dbm) {
    TraceCallEnd(title);
    if (keepResponse && NexoCommonObj && NexoCommonObj->savereponce == "true")
      NexoCommonObj->reponcestring = text;
    CloseCall();
  } else {
    // An opening that failed before the manager existed has nothing to close.
    NexoCommonObj.reset();
  }
  if (!close_err.empty()) answer = StatusResultJSON(true, close_err, "");
  return answer;
}

rest::RestAnswer TNexoIViewObj::EndPublishedCall(const std::string& title, std::string result,
                                                 const std::string& kept) {
  CloseFontCDS();
  // The answer {"status":"success","result":...} around the result in its
  // own buffer: its text is what StatusResultJSON would give for it.
  constexpr std::string_view kHead = R"({"status":"success","result":)";
  result.reserve(result.size() + kHead.size() + 1);
  result.insert(0, kHead);
  result += '}';
  if (NexoCommonObj) {
    NexoCommonObj->restApiResponse = LoggedAnswerText(result);
    NexoCommonObj->restApiResponseLength = static_cast<int64_t>(result.size());
    NexoCommonObj->restApiStatus = 200;  // a success, as the head says
  }
  if (dbm) {
    TraceCallEnd(title);
    if (NexoCommonObj && NexoCommonObj->savereponce == "true") NexoCommonObj->reponcestring = kept;
    CloseCall();
  } else {
    NexoCommonObj.reset();
  }
  if (!close_err.empty()) return StatusResultJSON(true, close_err, "");
  return rest::RestAnswer::Written(std::move(result), Json{{"status", "success"}});
}

}  // namespace qv
