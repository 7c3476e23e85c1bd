/*
 * Builds the queue messages for a process task's reminders, escalations and notifications and
 * hands them to the outbox. PublishMessage drives it: for each kind that is switched on it builds
 * a base payload, reads the task's definition rows, and queues one message per usable row with
 * that row's template and delay. The steps work through shared members, so order matters: script
 * name before payload, queue name before the push, and the payload of the current row in
 * jsonPayloadRequest when the text is built. Failures end up in the trace and do not reach the
 * caller of PublishMessage. Database work runs on CallDbm if set, otherwise on the structure's own
 * manager.
 */
#include "workflow/uPublishToRMQ.h"

#include <cmath>
#include <random>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uExecuteApi.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "workflow/uQueueOutbox.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;

// Drops tabs and CR-LF pairs without putting a space in their place, so "a\tb\r\nc" becomes "abc".
// A CR or LF standing alone is kept.
std::string WithoutTabsAndBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') continue;
    // The bounds test comes first so that a CR as the last character is kept and nothing is read
    // past the end.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Writes each double quote as the marker ^^dq, which QueueMessageText later turns into a single
// quote. The text thus passes through JSON encoding with no quote to escape, but the original
// double quotes do not come back.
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
  // Recurses through arrays and objects; numbers, booleans and null pass through unchanged.
  if (j.is_string()) return WithoutTabsAndBreaks(j.get<std::string>());
  if (j.is_array()) {
    auto out = Json::array();
    for (const auto& e : j) out.push_back(Cleaned(e));
    return out;
  }
  if (j.is_object()) {
    auto out = Json::object();
    // Two names that differ only in tabs or CR-LF pairs become one here, and the value visited
    // later replaces the earlier one.
    for (const auto& [k, v] : j.items()) out[WithoutTabsAndBreaks(k)] = Cleaned(v);
    return out;
  }
  return j;
}

// The search resumes behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty, or the loop would never end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

// A host setting, or `fallback` when unset.
std::string HostSetting(const TGeneralFunctions* gf, const char* name, const char* fallback) {
  // Without call state, or with a setting of blanks only, the fallback applies.
  const std::string v = gf ? Trim(gf->GetRegistry(name)) : std::string();
  return v.empty() ? fallback : v;
}

// Blank columns count as 0, so a definition may fill in just days, hours or minutes. Other text is
// left to TextToInt.
int WholeOrZero(const std::string& text) {
  const std::string t = Trim(text);
  return t.empty() ? 0 : TextToInt(t);
}

// The 20-character request id: the stamp and a number from 0 to 998.
std::string RequestId() {
  // One generator per thread, so concurrent calls need no lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 998);
  std::string n = std::to_string(pick(gen));
  // Pads the number to three digits, 7 becoming 007, to keep the id's length fixed. The upper
  // bound must stay below 1000: a four-digit number would make 3 - n.size() wrap round to a huge
  // count.
  return TGeneralFunctions::GetDateTimeStampString() + std::string(3 - n.size(), '0') + n;
}

}  // namespace

// Follows structure, provider and manager in turn and gives null as soon as one of them is
// missing.
TGeneralFunctions* CallStateOf(const TStructDef* sd) {
  return sd && sd->qvprovider && sd->qvprovider->dbm ? &sd->qvprovider->dbm->gf : nullptr;
}

TPublishToRMQ::TPublishToRMQ(TStructDef* pStructDef)
    : structdef(pStructDef), jsonPayloadRequest(std::make_unique<Json>(Json::object())) {}
TPublishToRMQ::~TPublishToRMQ() = default;

// Only the host, with its port if it has one, comes from the setting; scheme and path are fixed
// here. A null gf gives the local address.
std::string TPublishToRMQ::DefaultScriptsURL(const TGeneralFunctions* gf) {
  return "http://" + HostSetting(gf, "qvp_scriptsapihost", "127.0.0.1") +
         "/veduvovaviredur/NexoScriptRest.dll/datasnap/rest/TNexoScriptRest/scriptsapi";
}
std::string TPublishToRMQ::DefaultRMQURL(const TGeneralFunctions* gf) {
  return "https://" + HostSetting(gf, "qvp_rmqhost", "127.0.0.1:443") + "/VornPushToQueue";
}

// A manager set for the call takes precedence over the structure's own. The result may be null,
// which callers have to check.
TDBManager* TPublishToRMQ::Dbm() const {
  if (CallDbm) return CallDbm;
  return structdef && structdef->qvprovider ? structdef->qvprovider->dbm : nullptr;
}
TGeneralFunctions* TPublishToRMQ::Call() const {
  TDBManager* d = Dbm();
  return d ? &d->gf : nullptr;
}
// Does nothing when there is no manager, so code without a database can still call it.
void TPublishToRMQ::Trace(const std::string& text) const {
  if (TGeneralFunctions* gf = Call()) gf->DoDebug.Msg(text);
}

// Gives the "scriptsapi" object of the current payload, creating it if it is absent or not an
// object. The reference points into jsonPayloadRequest and dangles once that pointer is replaced,
// so fetch it again after FreshPayloadWithTemplate.
Json& TPublishToRMQ::Inner() {
  if (!jsonPayloadRequest) jsonPayloadRequest = std::make_unique<Json>(Json::object());
  Json& inner = (*jsonPayloadRequest)["scriptsapi"];
  if (!inner.is_object()) inner = Json::object();
  return inner;
}

// ---- values and lookups

std::string TPublishToRMQ::GetValue(const std::string& name, bool evaluate) const {
  try {
    std::string value;
    if (Parser) {
      if (evaluate) {
        Parser->Evaluate(name);
        value = Parser->Value;
      } else {
        value = Parser->GetVarValue(name);
      }
    } else if (SDEvaluateExpr) {
      value = SDEvaluateExpr(name);
    } else {
      Trace("TPublishToRMQ/parser and SDEvaluateExpr is not assigned.");
    }
    // An evaluator answers a name it does not know as the name itself: unset.
    if (SameText(Trim(value), name)) value.clear();
    return value;
  } catch (const std::exception& x) {
    Trace(std::string("TPublishToRMQ/Error in GetValue ") + x.what());
    return {};
  }
}

// An empty result is allowed: PushMessageToRMQ then puts the default address in its place.
void TPublishToRMQ::GetRMQAPIURL() { sRMQ_APIURL = Trim(GetValue("QvRMQAPIURL", false)); }
void TPublishToRMQ::GetScriptsAPIURL() { sScripts_APIURL = Trim(GetValue("QvScriptsAPIURL", false)); }

// Null means that there was no query, no manager or an error, which is logged and traced; a query
// that merely finds nothing gives an empty data set. Callers therefore test for null before
// isempty.
std::unique_ptr<TXDS> TPublishToRMQ::GetDataSet(const std::string& sql,
                                                const qv::sql::Params& params) const {
  TDBManager* d = Dbm();
  if (sql.empty() || !d) return nullptr;
  std::unique_ptr<TXDS> x;
  std::string error;
  // Under a savepoint: a failing definition query must not spoil the caller's transaction.
  if (d->TryUnderSavepoint(
          [&] {
            x = d->GetXDS();
            x->SetBuffered(true);
            x->SetSqlText(sql);
            x->AssignParams(params);
            x->open();
          },
          &error))
    return x;
  d->gf.DoDebug.Log(d->gf.Qvp_logstr + "\\uPublishToRMQ\\GetDataSet - " + error);
  Trace("uPublishToRMQ/GetDataSet Error : " + error);
  return nullptr;
}

// Gives "0" when there is no manager or no matching row. Query errors are not caught here;
// PrepareScriptsRequestPayload runs this under a savepoint for that reason. The key value is
// matched exactly, while process name and transid are compared in lower case.
std::string TPublishToRMQ::GetRecID() const {
  TDBManager* d = Dbm();
  if (!d) return "0";
  const std::string lower = d->gf.SQLLower;
  std::unique_ptr<TXDS> x = d->GetXDS();
  x->SetBuffered(true);
  x->SetSqlText("select RecordId from QvActiveTaskStatus where KeyValue=:kv and " + lower +
                "(TaskType)='make' and " + lower + "(ProcessName)=:pn and " + lower + "(Transid)=:tr");
  x->AssignParams(qv::sql::Params{Param{"kv", ParamType::Text, sKeyValue},
                                  Param{"pn", ParamType::Text, LowerCase(sProcessName)},
                                  Param{"tr", ParamType::Text, LowerCase(sTransId)}});
  x->open();
  return x->isempty() ? "0" : x->fieldbyname("recordid").AsString();
}

// Returns the earliest event time of the process's first 'make' task as stored text, which
// PrepareTimedDetails cuts up by position. Both no row and a failed lookup give an empty string.
std::string TPublishToRMQ::GetTransInitDateTime() const {
  TDBManager* d = Dbm();
  if (!d) return {};
  const std::string lower = d->gf.SQLLower;
  std::unique_ptr<TXDS> x = GetDataSet(
      "select eventdatetime from QvActiveTasks where " + lower + "(ProcessName)=:pn and " + lower +
          "(TaskType)='make' and " + lower + "(KeyValue)=:kv and IndexNo=1 order by eventdatetime, IndexNo",
      {Param{"pn", ParamType::Text, LowerCase(sProcessName)},
       Param{"kv", ParamType::Text, LowerCase(sKeyValue)}});
  if (!x) {
    Trace("Error in GetTransInitDateTime the lookup failed");
    return {};
  }
  return x->isempty() ? std::string() : x->fieldbyname("eventdatetime").AsString();
}

// ---- timing

TDateTime TPublishToRMQ::CalculateTargetDateTime(TDateTime start, const std::string& when, int days,
                                                 int hours, int minutes) {
  // TDateTime counts in days, so 1 day, 6 hours and 0 minutes make 1.25.
  const double span = days + hours / 24.0 + minutes / 1440.0;
  // Only "before" subtracts; any other word, and an empty one, adds.
  return SameText(Trim(when), "before") ? start - span : start + span;
}

TDateTime TPublishToRMQ::CalculateTargetDateTime(const std::string& start, const std::string& when,
                                                 int days, int hours, int minutes) const {
  TFormatSettings fs;
  // The text is read in the date format of the current call, or in default settings when there is
  // no manager.
  if (const TGeneralFunctions* gf = Call()) fs = gf->ShortDateFormat;
  TDateTime value = 0;
  if (!TryStrToDateTime(Trim(start), fs, &value))
    throw QvException("Error calculating target datetime: '" + start + "' is not a valid date and time");
  return CalculateTargetDateTime(value, when, days, hours, minutes);
}

long long TPublishToRMQ::CalculateTimeDifferenceInMilliseconds(TDateTime now, TDateTime target) {
  // A day has 86400000 milliseconds, so a gap of 0.25 gives 21600000. Rounding is needed because
  // fractions of a day are rarely exact in a double; truncating could lose a millisecond.
  const long long ms = std::llround((target - now) * 86400000.0);
  if (ms < 0) throw QvException("TargetDateTime cannot be less than CurrentDateTime");
  return ms;
}

// ---- messages

std::string TPublishToRMQ::PublishMessage() {
  try {
    sNotifyTemplate.clear();
    sNotifyQueueName.clear();
    // The process table's name is also the stem of its detail tables and of the join column:
    // qvprocessdefv2 leads to qvprocessdefv2_reminder and qvprocessdefv2id.
    sProcessTable = bIsPEGV2 ? "qvprocessdefv2" : "qvprocessdef";
    sReminderTable = sProcessTable + "_reminder";
    sEscalaitonTable = sProcessTable + "_escalation";
    GetRMQAPIURL();
    GetScriptsAPIURL();
    if (bScriptJobs || (!bRemind && !bEscalate && !bNotification)) return {};
    if (bRemind) {
      // The script name is copied into the payload, so it must be set before the payload is built.
      // The queue name is read only when a message is pushed.
      sScriptName = "qvpeg_reminder";
      PrepareScriptsRequestPayload();
      sNotifyQueueName = "qvpeg_reminder";
      PrepareTimedDetails(false);
    }
    if (bEscalate) {
      sScriptName = "qvpeg_escalation";
      PrepareScriptsRequestPayload();
      sNotifyQueueName = "qvpeg_escalation";
      PrepareTimedDetails(true);
    }
    if (bNotification) {
      sScriptName = "qvpeg_notification";
      PrepareScriptsRequestPayload();
      sNotifyQueueName = "qvpeg_notification";
      PrepareNotificationDetails();
    }
  } catch (const std::exception& x) {
    Trace(std::string("uPublishToRMQ/Error in PublishMessage : ") + x.what());
  }
  return {};
}

void TPublishToRMQ::PrepareScriptsRequestPayload() {
  // Under a savepoint: a failing lookup must not spoil the caller's transaction.
  std::string error;
  // The error is thrown again after the savepoint has dealt with the failed query, and ends
  // PublishMessage. Without a manager sRecordId keeps its present value.
  if (TDBManager* db = Dbm(); db && !db->TryUnderSavepoint([&] { sRecordId = GetRecID(); }, &error))
    throw QvException(error);
  const TGeneralFunctions* gf = Call();
  if (gf && gf->DoDebug.Active()) sTrace = "True";
  sStructType = "tstructs";
  TDBManager* d = Dbm();
  Json inner = Json::object();
  inner["qvpapp"] = d && d->Connection ? d->Connection->ConnectionName : std::string();
  inner["username"] = gf ? gf->username : std::string();
  if (bRemind) inner["apiname"] = "PEG Reminder";
  else if (bEscalate) inner["apiname"] = "PEG Escalation";
  else if (bNotification) inner["apiname"] = "PEG Notification";
  inner["scriptname"] = sScriptName;
  inner["stype"] = sStructType;
  inner["sname"] = sTransId;
  inner["recordid"] = sRecordId;
  inner["trace"] = sTrace;
  inner["notifytemplate"] = sNotifyTemplate;
  inner["taskid"] = sTaskId;
  inner["processname"] = sProcessName;
  inner["taskname"] = sTaskName;
  inner["keyfield"] = sKeyField;
  inner["keyvalue"] = sKeyValue;
  Json payload = Json::object();
  // QueueMessageText takes the apiname from the payload's first member, so "scriptsapi" must stay
  // ahead of any member added here.
  payload["scriptsapi"] = std::move(inner);
  payload["varlist"] = Json{{"row", Json::object()}};
  jsonPayloadRequest = std::make_unique<Json>(std::move(payload));
  Trace("uPublishToRMQ/Scripts RequestPayload " + jsonPayloadRequest->dump());
}

// Starts each row from the untouched base copy, so nothing set for the row before carries over.
// The caller must have filled jsonPayloadRequestCopy first.
void TPublishToRMQ::FreshPayloadWithTemplate(const std::string& tmpl) {
  jsonPayloadRequest = std::make_unique<Json>(*jsonPayloadRequestCopy);
  Json& inner = Inner();
  inner.erase("notifytemplate");
  inner["notifytemplate"] = tmpl;
}

// Queues one message per active reminder or escalation row of the task, delayed until the row's
// target time. An exception raised while working out a row ends the loop: messages already queued
// stay, later rows are not reached.
void TPublishToRMQ::PrepareTimedDetails(bool escalation) {
  const char* routine = escalation ? "PrepareEscalationDetails" : "PrepareReminderDetails";
  try {
    TDBManager* d = Dbm();
    if (!d) return;
    const std::string lower = d->gf.SQLLower;
    const std::string& table = escalation ? sEscalaitonTable : sReminderTable;
    const std::string cols =
        escalation
            ? "r.escalationstartfrom, r.escalationstartwhen, r.escalationstartcnd, r.escalationstartfname, "
              "pd.processname, pd.taskname, pd.tasktype, pd.keyfield, pd.transid, r.escalateday, "
              "r.escalatehr, r.escalatemin, r.escalatetemplate, r.escalate, r.escalateflg, "
              "r.escalatetoactor, r.escalate_notifyto, r.notifytoactor"
            : "r.reminderstartfrom, r.reminderstartfname, r.reminderstartwhen, r.reminderstartcnd, "
              "pd.processname, pd.taskname, pd.tasktype, pd.keyfield, pd.transid, r.remindday, "
              "r.reminderhr, r.remindmin, r.remindnotify";
    const std::string id = sProcessTable + "id";
    std::unique_ptr<TXDS> rows = GetDataSet(
        "select " + cols + " from " + sProcessTable + " pd join " + table + " r on pd." + id + " = r." + id +
            " where " + lower + "(pd.processname)=:pn and " + lower + "(pd.TaskName)=:tn and " + lower +
            "(pd.Transid)=:tr and " + lower + "(pd.Active)='t'",
        {Param{"pn", ParamType::Text, LowerCase(sProcessName)},
         Param{"tn", ParamType::Text, LowerCase(sTaskName)},
         Param{"tr", ParamType::Text, LowerCase(sTransId)}});
    if (!rows || rows->isempty()) return;
    jsonPayloadRequestCopy = std::make_unique<Json>(*jsonPayloadRequest);
    const std::string prefix = escalation ? "escalat" : "reminder";
    for (rows->first(); !rows->eof(); rows->next()) {
      auto col = [&](const char* name) { return rows->fieldbyname(name).AsString(); };
      const std::string tmpl = col(escalation ? "escalatetemplate" : "remindnotify");
      // A reminder has nothing to send without a template and is skipped. An escalation goes out
      // even so, since it also carries an action and its actors.
      if (!escalation && tmpl.empty()) {
        Trace("uPublishToRMQ/PrepareReminderDetails - Reminder template not available for TaskName " +
              sTaskName);
        continue;
      }
      FreshPayloadWithTemplate(tmpl);
      if (escalation) {
        Json& inner = Inner();
        inner["escalateaction"] = col("escalate");
        inner["escalateactionflag"] = col("escalateflg");
        inner["escalatetoactor"] = col("escalatetoactor");
        inner["escalatenotifyto"] = col("escalate_notifyto");
        inner["escalatenotifyactor"] = col("notifytoactor");
      }
      // The same server time serves as the default start and as the base of the delay, so the two
      // cannot drift apart.
      const TDateTime now = d->GetServerDateTime();
      const std::string from = LowerCase(col(escalation ? "escalationstartfrom" : "reminderstartfrom"));
      TDateTime start = now;
      if (from == "date of notification") {
        start = now;
      } else if (from == "date of initiation") {
        const std::string stamp = GetTransInitDateTime();
        // The stamp is cut by position: four digits of year, then two each for month, day, hour,
        // minute and second, 14 in all. A shorter one would be cut wrongly, so it is refused.
        if (stamp.size() < 14) throw QvException("the process's initiation time is not known");
        auto part = [&](size_t at, size_t n) { return TextToInt(stamp.substr(at, n)); };
        start = EncodeDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
      } else {
        const std::string field = LowerCase(col(escalation ? "escalationstartfname" : "reminderstartfname"));
        const std::string value = field.empty() ? std::string() : GetValue(field, false);
        // A missing or blank field value leaves the start at the current time. The zero offsets
        // make this call a plain conversion from text to date, which throws if the text is not a
        // date.
        if (!Trim(value).empty()) start = CalculateTargetDateTime(value, "", 0, 0, 0);
      }
      const std::string when = LowerCase(col(escalation ? "escalationstartwhen" : "reminderstartwhen"));
      const TDateTime target = CalculateTargetDateTime(
          start, when, WholeOrZero(col(escalation ? "escalateday" : "remindday")),
          WholeOrZero(col(escalation ? "escalatehr" : "reminderhr")),
          WholeOrZero(col(escalation ? "escalatemin" : "remindmin")));
      // Starting now with 1 day and 2 hours after, the delay is 93600000. A target already past
      // throws here.
      const long long delay = CalculateTimeDifferenceInMilliseconds(now, target);
      PushMessageToRMQ(jsonPayloadRequest->dump(), std::to_string(delay));
    }
  } catch (const std::exception& x) {
    Trace(std::string("uPublishToRMQ/Error in ") + routine + " " + x.what());
  }
}

void TPublishToRMQ::PrepareNotificationDetails() {
  try {
    TDBManager* d = Dbm();
    if (!d) return;
    const std::string lower = d->gf.SQLLower;
    std::unique_ptr<TXDS> rows = GetDataSet(
        "select " + std::string(bIsTaskNotification ? "TaskNotification" : "PostNotify, PostNotify_return, PostNotify_reject") +
            " from " + sProcessTable + " where " + lower + "(processname)=:pn and " + lower +
            "(TaskName)=:tn and " + lower + "(Transid)=:tr and " + lower + "(Active)='t'",
        {Param{"pn", ParamType::Text, LowerCase(sProcessName)},
         Param{"tn", ParamType::Text, LowerCase(sTaskName)},
         Param{"tr", ParamType::Text, LowerCase(sTransId)}});
    if (!rows || rows->isempty()) return;
    jsonPayloadRequestCopy = std::make_unique<Json>(*jsonPayloadRequest);
    for (rows->first(); !rows->eof(); rows->next()) {
      std::string tmpl;
      if (bIsTaskNotification) {
        tmpl = rows->fieldbyname("tasknotification").AsString();
      } else {
        // Lowers the member itself, so later readers see the changed spelling. Services other than
        // qvreturn and qvreject use the plain postnotify template.
        sServiceName = LowerCase(sServiceName);
        if (sServiceName == "qvreturn") tmpl = rows->fieldbyname("postnotify_return").AsString();
        else if (sServiceName == "qvreject") tmpl = rows->fieldbyname("postnotify_reject").AsString();
        else tmpl = rows->fieldbyname("postnotify").AsString();
      }
      if (tmpl.empty()) {
        Trace("uPublishToRMQ/PrepareNotificationDetails - Notification template not available for TaskName " +
              sTaskName);
        continue;
      }
      FreshPayloadWithTemplate(tmpl);
      Inner()["istasknotification"] = bIsTaskNotification ? "true" : "false";
      PushMessageToRMQ(jsonPayloadRequest->dump(), "0");
    }
  } catch (const std::exception& x) {
    Trace(std::string("uPublishToRMQ/Error in PrepareNotificationDetails ") + x.what());
  }
}

// ---- the push

std::string TPublishToRMQ::QueueMessageText(const std::string& delay) const {
  if (!jsonPayloadRequest || !jsonPayloadRequest->is_object())
    throw QvException("The message has no request object");
  const Json payload = Cleaned(*jsonPayloadRequest);
  std::string apiname;
  if (!payload.empty() && payload.begin()->is_object()) {
    const auto& first = *payload.begin();
    if (auto a = first.find("apiname"); a != first.end() && a->is_string()) apiname = *a;
  }
  const TGeneralFunctions* gf = Call();
  const bool traced = gf && gf->DoDebug.Active();
  Json wrapper;
  // The method is const, so a default address is used here without being stored.
  wrapper["url"] = sScripts_APIURL.empty() ? DefaultScriptsURL(gf) : sScripts_APIURL;
  wrapper["method"] = "POST";
  wrapper["payload"] = payload;
  // An explicit sTrace wins; otherwise active debugging gives "True", and without it the value is
  // empty.
  wrapper["trace"] = !sTrace.empty() ? sTrace : std::string(traced ? "True" : "");
  Json message;
  message["queuename"] = sNotifyQueueName;
  message["apiname"] = apiname + " Queue";
  message["queuedata"] = wrapper.dump();
  message["timespandelay"] = delay;
  std::string text = message.dump();
  // The platform's quote marker becomes a single quote only in the final text.
  ReplaceAll(text, "^^dq", "'");
  return text;
}

// The message is built from jsonPayloadRequest, not from the first argument, so that member must
// already hold the row's payload. Exceptions are traced and go no further, which lets the caller's
// loop carry on with its next row.
void TPublishToRMQ::PushMessageToRMQ(const std::string&, const std::string& delay) {
  try {
    TDBManager* d = Dbm();
    if (!d) throw QvException("the publisher has no database manager for its call");
    // Defaults are stored in the members, so further messages of the same run reuse them until
    // PublishMessage looks the addresses up again.
    if (sScripts_APIURL.empty()) sScripts_APIURL = DefaultScriptsURL(&d->gf);
    const std::string text = QueueMessageText(delay);
    if (sRMQ_APIURL.empty()) sRMQ_APIURL = DefaultRMQURL(&d->gf);
    Trace("PushMessageToRMQ - API URL : " + sRMQ_APIURL);
    Trace("PushMessageToRMQ - Request String : " + text);
    // Kept with the work it is about and sent after the call's answer, so
    // that a queue that does not answer holds no save.
    const std::string reqId = RequestId();
    if (QueueMessage(*d, reqId, sRMQ_APIURL, text)) Trace("PushMessageToRMQ - Queued : " + reqId);
  } catch (const std::exception& x) {
    Trace(std::string("Error in PushMessageToRMQ : ") + x.what());
  }
}

}  // namespace qv
