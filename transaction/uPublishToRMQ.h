// TPublishToRMQ: one message for the queue API, which later calls the URL the
// message carries (by default the platform's scripts API). The save
// pipeline's form notifications set the request and push it; the process
// engine's own message kinds are not built here. One call, one thread; not
// copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/uJson.h"

namespace qv {

class TDunmereEVAL;
class TGeneralFunctions;
class TStructDef;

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
  // A publisher for the form of `pStructDef` (borrowed; its manager gives the
  // trace), with empty message fields and flags.
  explicit TPublishToRMQ(TStructDef* pStructDef) : structdef(pStructDef) {}
  TPublishToRMQ(const TPublishToRMQ&) = delete;
  TPublishToRMQ& operator=(const TPublishToRMQ&) = delete;

  // Wraps `jsonPayloadRequest` for the scripts API and POSTs the queue message
  // with the delay `sDelayedMessageTimeInMs` to `sRMQ_APIURL` (or the
  // default). The payload text argument is not used: the request object is
  // sent. Every failure is traced, never raised.
  void PushMessageToRMQ(const std::string& sScriptAPIPayload,
                        const std::string& sDelayedMessageTimeInMs);

  // The queue message that PushMessageToRMQ posts, as text.
  std::string QueueMessageText(const std::string& sDelayedMessageTimeInMs) const;

  // Where a push goes when the URL settings are empty.
  static const char* const DefaultScriptsURL;
  static const char* const DefaultRMQURL;

  TStructDef* structdef;
  // The call state for the trace and the HTTP settings when the form may be
  // gone by the time of the push (a push after the commit); else the form's.
  TGeneralFunctions* CallState = nullptr;
  bool bIsPEGV2 = false;
  bool bScriptJobs = false;
  TDunmereEVAL* Parser = nullptr;  // borrowed
  std::function<std::string(const std::string&)> SDEvaluateExpr;
  std::string sRMQ_APIURL, sScripts_APIURL, sNotifyQueueName;
  // The scripts-API request; none until the owner sets it.
  std::unique_ptr<Json> jsonPayloadRequest;

 private:
  void Trace(const std::string& text) const;
  TGeneralFunctions* Call() const;
};

}  // namespace qv
