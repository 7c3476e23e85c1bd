/*
 * Turns a request object into the text of one queue message and posts it over HTTP.
 * PushMessageToRMQ asks QueueMessageText for the text, and that cleans the request, wraps it with
 * the scripts URL and puts the wrapper as text inside the outer message. The manager's call state
 * supplies both the trace and the HTTP settings; without one nothing is traced and default
 * settings apply.
 */
#include "transaction/uPublishToRMQ.h"

#include "expression/uHttpSend.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"

namespace qv {

const char* const TPublishToRMQ::DefaultScriptsURL =
    "http://127.0.0.1/veduvovaviredur/NexoScriptRest.dll/datasnap/rest/TNexoScriptRest/scriptsapi";
const char* const TPublishToRMQ::DefaultRMQURL = "https://127.0.0.1:443/VornPushToQueue";

std::string WithoutTabsAndBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') continue;
    // Only a CR directly followed by LF is dropped, together with that LF: "a\tb\r\nc\n" gives
    // "abc\n", and a lone CR stays too.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string EscapedForQueue(const std::string& text) {
  std::string out;
  for (char c : WithoutTabsAndBreaks(text)) {
    if (c == '"') out += "^^dq";
    else out += c;
  }
  return out;
}

namespace {

// The request with tabs and CR-LF pairs removed from every name and value.
Json Cleaned(const Json& j) {
  if (j.is_string()) return WithoutTabsAndBreaks(j.get<std::string>());
  if (j.is_array()) {
    auto out = Json::array();
    for (const auto& e : j) out.push_back(Cleaned(e));
    return out;
  }
  if (j.is_object()) {
    auto out = Json::object();
    // Two names that differ only in tabs or CR-LF pairs become one here, and the later value wins.
    for (const auto& [k, v] : j.items()) out[WithoutTabsAndBreaks(k)] = Cleaned(v);
    return out;
  }
  return j;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty.
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

}  // namespace

TGeneralFunctions* CallStateOf(const TStructDef* sd) {
  return sd && sd->qvprovider && sd->qvprovider->dbm ? &sd->qvprovider->dbm->gf : nullptr;
}

// CallState comes first, so structdef is not read at all when it is set.
TGeneralFunctions* TPublishToRMQ::Call() const { return CallState ? CallState : CallStateOf(structdef); }

void TPublishToRMQ::Trace(const std::string& text) const {
  if (TGeneralFunctions* gf = Call()) gf->DoDebug.Msg(text);
}

std::string TPublishToRMQ::QueueMessageText(const std::string& delay) const {
  if (!jsonPayloadRequest || !jsonPayloadRequest->is_object())
    throw QvException("The message has no request object");
  const Json payload = Cleaned(*jsonPayloadRequest);
  std::string apiname;
  // The name is taken from the payload's first member: {"x":{"apiname":"Save"}} gives "Save Queue"
  // below. If that member is no object or has no text apiname, the result is " Queue".
  if (!payload.empty() && payload.begin()->is_object()) {
    const auto& first = *payload.begin();
    if (auto a = first.find("apiname"); a != first.end() && a->is_string()) apiname = *a;
  }
  const TGeneralFunctions* gf = Call();
  const bool traced = gf && gf->DoDebug.Active();
  Json wrapper;
  wrapper["url"] = sScripts_APIURL.empty() ? DefaultScriptsURL : sScripts_APIURL;
  wrapper["method"] = "POST";
  wrapper["payload"] = payload;
  wrapper["trace"] = traced ? "True" : "";
  Json message;
  message["queuename"] = sNotifyQueueName;
  message["apiname"] = apiname + " Queue";
  // The wrapper travels as a string, not as a nested object, so its quotes are escaped once more
  // by the outer dump.
  message["queuedata"] = wrapper.dump();
  message["timespandelay"] = delay;
  std::string text = message.dump();
  // The platform's quote marker becomes a single quote only in the final text.
  ReplaceAll(text, "^^dq", "'");
  return text;
}

void TPublishToRMQ::PushMessageToRMQ(const std::string&, const std::string& delay) {
  try {
    const std::string text = QueueMessageText(delay);
    const std::string url = sRMQ_APIURL.empty() ? DefaultRMQURL : sRMQ_APIURL;
    Trace("PushMessageToRMQ - API URL : " + url);
    Trace("PushMessageToRMQ - Request String : " + text);
    THttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Accept", "*/*"}, {"Content-Type", "application/json"}};
    req.body = text;
    const TGeneralFunctions* gf = Call();
    const THttpCallSettings settings =
        gf ? THttpCallSettings::FromLocalProps(*gf) : THttpCallSettings{};
    const THttpResponse resp = SendHttp(req, settings, nullptr);
    Trace("PushMessageToRMQ - ServiceResult : " + resp.body);
  } catch (const std::exception& x) {
    // A missing request object, thrown by QueueMessageText, also ends here, before anything is
    // sent.
    Trace(std::string("Error in PushMessageToRMQ : ") + x.what());
  }
}

}  // namespace qv
