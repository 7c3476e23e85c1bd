// TPublishToRMQ: the messages about one task (or one payload its owner
// prepared) for the queue API, which later calls the URL the message
// carries (by default the platform's scripts API). The save pipeline's form
// notifications and data-exchange queue set a payload and push it; the
// process engine has PublishMessage build its notifications, reminders and
// escalations from the task's definition rows. Pushes go through the
// executeapi caller, so every one is recorded in the API job log. One call,
// one thread; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/uJson.h"
#include "foundation/uDateTime.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TDBManager;
class TEVAL;
class TGeneralFunctions;
class TStructDef;
class TXDS;

// The call state of the form's manager; null without a provider.
TGeneralFunctions* CallStateOf(const TStructDef* sd);
// `text` without its tabs and CR-LF pairs (a lone line feed stays), as queue
// messages carry texts.
std::string WithoutTabsAndBreaks(const std::string& text);
// A record's text made fit for a queue message: double quotes become the
// platform's quote marker "^^dq", tabs and CR-LF pairs go. Backslashes and
// letters outside ASCII stay as they are: the JSON layers keep them.
std::string EscapedForQueue(const std::string& text);

class TPublishToRMQ {
 public:
  // A publisher for the form of `pStructDef` (borrowed; its provider's manager
  // runs the queries, the trace and the push), with empty fields and flags.
  explicit TPublishToRMQ(TStructDef* pStructDef);
  ~TPublishToRMQ();
  TPublishToRMQ(const TPublishToRMQ&) = delete;
  TPublishToRMQ& operator=(const TPublishToRMQ&) = delete;

  // Prepares and pushes the messages of every kind whose flag is set:
  // reminders, then escalations, then notifications. Answers ""; never
  // raises (failures are traced and the message concerned is lost).
  std::string PublishMessage();

  // Wraps `jsonPayloadRequest` for the scripts API and POSTs the queue message
  // with the delay `sDelayedMessageTimeInMs` to `sRMQ_APIURL` (or the
  // default). The payload text argument is not used: the request object is
  // sent. Every failure is traced, never raised.
  void PushMessageToRMQ(const std::string& sScriptAPIPayload,
                        const std::string& sDelayedMessageTimeInMs);

  // The queue message that PushMessageToRMQ posts, as text.
  std::string QueueMessageText(const std::string& sDelayedMessageTimeInMs) const;

  // The URLs a push takes when a setting is unset: the paths are fixed, the
  // hosts are the local settings "qvp_scriptsapihost" and "qvp_rmqhost"
  // (host or host:port; "127.0.0.1" and "127.0.0.1:443" when unset).
  static std::string DefaultScriptsURL(const TGeneralFunctions* gf);
  static std::string DefaultRMQURL(const TGeneralFunctions* gf);

  // The timing of reminders and escalations. `when` "before" (any case)
  // subtracts, anything else adds; `start` is a date-time text in the call's
  // date format. Raise "Error calculating target datetime: ..." and
  // "TargetDateTime cannot be less than CurrentDateTime".
  static TDateTime CalculateTargetDateTime(TDateTime start, const std::string& when, int days,
                                           int hours, int minutes);
  TDateTime CalculateTargetDateTime(const std::string& start, const std::string& when, int days,
                                    int hours, int minutes) const;
  static long long CalculateTimeDifferenceInMilliseconds(TDateTime now, TDateTime target);

  TStructDef* structdef;
  // The call's manager when the form may be gone by the time of the push (a
  // push after the commit); else the form's provider's.
  TDBManager* CallDbm = nullptr;
  TEVAL* Parser = nullptr;  // borrowed; may be none
  std::function<std::string(const std::string&)> SDEvaluateExpr;
  // The payload to send; after a push it holds the wrapped request.
  std::unique_ptr<Json> jsonPayloadRequest;
  std::string sTaskId, sTransId, sProcessName, sTaskName, sKeyField, sKeyValue;
  std::string sQvApp, sUserName, sScriptName, sStructType, sTrace;
  std::string sNotifyTemplate, sNotifyQueueName, sServiceName;
  std::string sRMQ_APIURL, sScripts_APIURL;
  bool bRemind = false, bEscalate = false, bNotification = false;
  bool bUseBusinessdateLogic = false, bScriptJobs = false, bIsPEGV2 = false;
  bool bIsTaskNotification = false;

 private:
  std::string GetValue(const std::string& name, bool evaluate) const;
  void GetRMQAPIURL();
  void GetScriptsAPIURL();
  std::string GetRecID() const;
  std::unique_ptr<TXDS> GetDataSet(const std::string& sql, const qv::sql::Params& params) const;
  std::string GetTransInitDateTime() const;
  void PrepareScriptsRequestPayload();
  // The reminder and escalation walk: the rows of the kind, each timed from
  // its start and pushed with its delay.
  void PrepareTimedDetails(bool escalation);
  void PrepareNotificationDetails();
  // The payload afresh from the kept copy with `tmpl` as its last
  // "notifytemplate".
  void FreshPayloadWithTemplate(const std::string& tmpl);
  Json& Inner();
  TDBManager* Dbm() const;
  TGeneralFunctions* Call() const;
  void Trace(const std::string& text) const;

  std::string sRecordId;
  std::unique_ptr<Json> jsonPayloadRequestCopy;
  std::string sProcessTable, sEscalaitonTable, sReminderTable;
};

}  // namespace qv
