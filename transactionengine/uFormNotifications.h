// TFormNotifications: the form notifications of the records of one engine.
// Each ProcessFormNotify walks the active notification rules of the record's
// form and prepares one queue message per rule whose condition holds; nothing
// is sent until the host, after its commit, calls PushMessagesToRMQ. One per
// engine; one thread; not copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workflow/uPublishToRMQ.h"

namespace qv {

class TDunmereEVAL;
class TStoreData;
class TStructDef;
class TXDS;

class TFormNotifications {
 public:
  TFormNotifications() = default;
  TFormNotifications(const TFormNotifications&) = delete;
  TFormNotifications& operator=(const TFormNotifications&) = delete;

  // Prepares the messages of one record; the caller sets structdef,
  // StoreData, ParserObject, sQvDataMode and RecId first. Failures are traced;
  // messages of earlier rules stay prepared.
  void ProcessFormNotify();
  // Sends every prepared message, in order (again on a second call). A
  // failure ends the push and is traced, never raised.
  void PushMessagesToRMQ();

  // The prepared messages, owned here.
  const std::vector<std::unique_ptr<TPublishToRMQ>>& Messages() const { return PublishMsgObjList; }

  // ":name" parameters of `text` filled from the engine's variables and the
  // store's row 1; unresolved ones stay as written. A text without a colon
  // comes back unchanged.
  std::string FillDynamicParams(const std::string& text);
  // A filled text made fit for the queue: double quotes become the quote
  // marker "^^dq", CR-LF pairs and tabs go.
  static std::string EscapeForPayload(const std::string& text);

  TStructDef* structdef = nullptr;  // borrowed
  TStoreData* StoreData = nullptr;  // borrowed
  TDunmereEVAL* ParserObject = nullptr;
  TDunmereEVAL* Parser = nullptr;
  std::string sQvDataMode;
  double RecId = 0;
  std::string sQvFormNotifyMailSub, sQvFormNotifyMailMsg, sQvFormNotifyTitle,
      sQvFormNotifyContent;

 private:
  void EvaluateAndProcessFormNotify(TXDS& rules);
  bool EvaluateExpr(const std::string& expression);
  std::string PrepareScriptsAPIRequestPayload(const std::string& ruleId) const;
  void PushSaveDataToQueue(const std::string& queueName, const std::string& payload);
  void Trace(const std::string& text) const;

  std::vector<std::unique_ptr<TPublishToRMQ>> PublishMsgObjList;
};

}  // namespace qv
