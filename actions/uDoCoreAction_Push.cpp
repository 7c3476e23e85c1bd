// TDoCoreAction: push notifications to the registered mobile devices of
// users, through the relay of the action service or, in the form service,
// in the push service's legacy send form.
#include <random>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uExecuteApi.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

using PushJson = nlohmann::ordered_json;

constexpr const char* kLegacyUrlVar = "QvFCMLegacySendURL";
constexpr const char* kServerKeyVar = "QvFCMServerKey";

// The items of a list separated by `separators`, empty ones dropped.
std::vector<std::string> Split(const std::string& text, std::string_view separators) {
  std::vector<std::string> out;
  std::string item;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) out.push_back(item);
  return out;
}

bool LegacyBuild(const TGeneralFunctions& g) { return g.CallService == "NexoTStruct"; }

// Non-ASCII bytes of the answer read as ASCII text.
std::string AsAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return out;
}

}  // namespace

namespace {

// The first registered device of the user in the application; "" when none.
std::string DeviceOf(TDBManager& db, TGeneralFunctions& g, const std::string& user, bool* found) {
  std::unique_ptr<TXDS> q = db.GetXDS();
  q->SetBuffered(true);
  const TUserColumnFilter who = UserColumnFilter(db.Connection, g, "username", "username", user);
  q->SetSqlText("select firebase_id from qv_mobilenotify where " + who.sql + " and " + g.SQLLower +
                "(projectname) = :projectname");
  q->AssignParams({who.param, TextParam("projectname", LowerCase(g.AppName))});
  q->open();
  *found = !q->isempty();
  const std::string id = *found ? q->Fields(0).AsString() : "";
  q->close();
  return id;
}

}  // namespace

std::string TDoCoreAction::GetFireBaseID(const std::string& user) {
  try {
    bool found = false;
    return DeviceOf(dbm(), gf(), user, &found);
  } catch (const std::exception& e) {
    Trace("Error in GetFireBaseID - ", e.what());
    return {};
  }
}

std::vector<std::string> TDoCoreAction::GetMultiUserArray(const std::string& users) {
  std::vector<std::string> ids;
  try {
    for (const std::string& user : Split(users, ", ")) {
      bool found = false;
      const std::string id = DeviceOf(dbm(), gf(), user, &found);
      if (found) ids.push_back(id);
    }
  } catch (const std::exception& e) {
    Trace("Error in GetMultiUserArray - ", e.what());
    return {};
  }
  return ids;
}

std::string TDoCoreAction::OnClickJSON(const std::string& text) {
  try {
    const std::string start = LowerCase(Trim(text));
    std::string type;
    if (start.rfind("transid", 0) == 0) type = "t";
    else if (start.rfind("ivname", 0) == 0) type = "i";
    else if (start.rfind("qvpage_id", 0) == 0) type = "p";
    else if (start.rfind("load", 0) == 0) type = "h";
    if (type.empty()) return "{}";
    std::string value;
    for (const std::string& item : Split(Trim(text), "^ ")) {
      const size_t eq = item.find('=');
      const std::string name = item.substr(0, eq);
      std::string v = eq == std::string::npos ? "" : item.substr(eq + 1);
      if (!v.empty() && v[0] == ':') v = CoreParser ? CoreParser->GetVarValue(v.substr(1)) : "";
      value += (value.empty() ? "" : "^") + name + "~" + v;
    }
    return PushJson{{"type", type}, {"value", value}}.dump();
  } catch (const std::exception& e) {
    Trace("Error in OnClickJSON - ", e.what());
    return {};
  }
}

std::string TDoCoreAction::GetNotificationStatus(const std::string& answer) {
  try {
    const bool legacy = LegacyBuild(gf());
    if (answer.empty()) return legacy ? "" : "Empty response";
    PushJson parsed = PushJson::parse(AsAscii(answer), nullptr, false);
    if (parsed.is_discarded()) return legacy ? "Failed to send notification" : "Invalid JSON format";
    if (legacy) {
      auto count = [&](const char* name) -> long long {
        if (!parsed.is_object() || !parsed.contains(name) || !parsed[name].is_number()) return 0;
        return parsed[name].get<long long>();
      };
      const long long sent = count("success"), failed = count("failure");
      std::string status;
      if (sent > 0) status = std::to_string(sent) + " Notification sent successfully.";
      if (failed > 0) status += (status.empty() ? "" : " ") + std::to_string(failed) + " Failed to send notification";
      return status.empty() ? "Failed to send notification" : status;
    }
    // An answer that is no object carries no message.
    if (!parsed.is_object() || !parsed.contains("message")) return "No message provided";
    const PushJson& message = parsed["message"];
    return message.is_string() ? message.get<std::string>() : message.dump();
  } catch (const std::exception& e) {
    Trace("Error in GetNotificationStatus - ", e.what());
    return {};
  }
}

std::string TDoCoreAction::Notify(const std::string& NotifyTo, const std::string& NotifyTitle,
                                  const std::string& NotifyText, const std::string& OnClickData) {
  try {
    if (Trim(NotifyTo).empty()) throw QvException("Username not specified...!!!");
    const bool legacy = LegacyBuild(gf());
    const std::string recipients =
        NotifyTo[0] == ':' ? (CoreParser ? CoreParser->GetVarValue(NotifyTo.substr(1)) : "") : NotifyTo;
    const bool several = recipients.find(',') != std::string::npos;
    PushJson tokens = PushJson::array();
    if (several)
      for (const std::string& id : GetMultiUserArray(recipients)) tokens.push_back(id);
    else
      tokens.push_back(GetFireBaseID(recipients));
    const std::string onClick = OnClickData.empty() ? "" : OnClickJSON(OnClickData);
    const PushJson project = {{"projectname", gf().AppName}};
    PushJson document;
    std::string url, headers;
    if (legacy) {
      if (several) document["registration_ids"] = tokens;
      else document["to"] = tokens[0];
      document["content_available"] = true;
      PushJson data = {{"notify_title", NotifyTitle}, {"notify_body", NotifyText}};
      if (!onClick.empty()) data["msg_onclick"] = PushJson::parse(onClick);
      data["project_details"] = project;
      document["data"] = data;
      url = Trim(CoreParser ? CoreParser->GetVarValue(kLegacyUrlVar) : "");
      if (url.empty())
        throw QvException(std::string("The URL for sending push messages is not defined. Please set it in the "
                                      "variable '") + kLegacyUrlVar + "'.");
      const std::string key = Trim(CoreParser->GetVarValue(kServerKeyVar));
      if (key.empty())
        throw QvException(std::string("The push service's server key is not defined. Please set it in the "
                                      "variable '") + kServerKeyVar + "'.");
      headers = "Authorization=key=" + key;
    } else {
      PushJson data = {{"notify_to", recipients}, {"notify_title", NotifyTitle}, {"notify_body", NotifyText}};
      if (!onClick.empty()) data["msg_onclick"] = onClick;
      data["project_details"] = project.dump();
      document["message"] = PushJson{{"token", tokens}, {"data", data}};
      url = Trim(CoreParser ? CoreParser->GetVarValue("QvFCMSendMsgURL") : "");
      if (url.empty())
        throw QvException(
            "The Vorn API URL for sending FCM messages is not defined. Please set it in the variable "
            "'QvFCMSendMsgURL'.");
    }
    static thread_local std::mt19937 random{std::random_device{}()};
    TApiCall call;
    call.ReqId = recipients + std::to_string(std::uniform_int_distribution<int>(0, 999)(random));
    call.UrlStr = url;
    call.ServiceMethod = "POST";
    call.HeaderStr = headers;
    call.ReqStr = document.dump();
    TExecuteApi api(CoreParser->dbm(), [this](const std::string& n) { return CoreParser->GetVarValue(n); },
                    CoreParser->FilesGeneratedByFunctions);
    const std::string answer = api.ExecuteAPI(call);
    createmsgnode(GetNotificationStatus(answer));
    if (qvp && qvp->dbm) {
      // The notification is out: a Redis failure is traced, not reported as a failed send.
      try {
        gf().PostResultToRedis(answer);
      } catch (const std::exception& e) {
        Trace("Error in Notify - ", e.what());
      }
    }
    return answer;
  } catch (const std::exception& e) {
    Error_msg = e.what();
    if (breakonerror) throw;
    createmsgnode(Error_msg);
    Trace("Error in Notify - ", Error_msg);
    if (Error_msg.rfind("@error*", 0) == 0) return Error_msg;
    throw QvException(Error_msg);
  }
}

}  // namespace qv
