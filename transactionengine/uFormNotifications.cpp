/*
 * Turns the active notification rules of a record's form into queue messages and sends them when
 * asked. ProcessFormNotify opens the rules; EvaluateAndProcessFormNotify tests each condition,
 * fills four texts into the sQvFormNotify members and builds the payload from them at once, as the
 * next rule overwrites them. The payload is parsed into a publisher on PublishMsgObjList, where it
 * waits for PushMessagesToRMQ and stays afterwards.
 */
#include "transactionengine/uFormNotifications.h"

#include "transactionengine/uAfterSaveRules.h"

#include <cctype>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uQvException.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// The payload carries the same text as its scriptname, written there as a literal of its own, so
// changing one leaves the other.
const char* const kQueueName = "qvpeg_notification";
constexpr int kMaxFills = 1000;

// The suffix completes four column names: "new" gives email_sub_new, email_msg_new, notify_sub_new
// and notify_msg_new. The alert ends in a space because the form's caption is appended to it.
struct ModeColumns {
  const char* suffix;
  const char* alert;
};

// The column suffix and default alert of a data mode; raises for another mode.
ModeColumns ColumnsOf(const std::string& mode) {
  if (mode == "n") return {"new", "Alert : New transaction added in the form "};
  if (mode == "e") return {"edit", "Alert : Transaction modified in the form "};
  if (mode == "d") return {"delete", "Alert : Transaction deleted from the form "};
  if (mode == "c") return {"cancel", "Alert : Transaction cancelled on the form "};
  throw QvException("Unknown data mode " + mode);
}

bool IsBlank(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isspace(c)) return false;
  return true;
}

// Decides where a parameter name ends: in ":custcode, Pfad" the comma stops it. The argument is
// unsigned because isalnum is undefined for negative values, which a plain char of a UTF-8 letter
// can be.
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

}  // namespace

void TFormNotifications::Trace(const std::string& text) const {
  if (TGeneralFunctions* gf = CallStateOf(structdef)) gf->DoDebug.Msg(text);
}

void TFormNotifications::ProcessFormNotify() {
  Trace("ProcessFormNotify starts...");
  if (ParserObject) Parser = ParserObject;
  try {
    if (!structdef || !structdef->qvprovider || !StoreData)
      throw QvException("The form, its provider or its store is missing");
    // Both "t" and "T" count as active, and createdon sets the order in which messages are
    // prepared and later sent.
    std::unique_ptr<TXDS> q = OpenFormRules(
        *structdef->qvprovider->dbm,
        "select * from QvFormNotify where lower(active) = 't' and stransid = :stransid "
        "order by createdon asc",
        StoreData->TransType(), "ProcessFormNotify SQL Query : ", [this](const std::string& t) { Trace(t); });
    if (!q->eof()) EvaluateAndProcessFormNotify(*q);
    q->close();
  } catch (const std::exception& x) {
    Trace(std::string("Error in ProcessFormNotify ") + x.what());
  }
  Trace("ProcessFormNotify ends.");
}

void TFormNotifications::EvaluateAndProcessFormNotify(TXDS& rules) {
  Trace("EvaluateAndProcessFormNotify starts...");
  try {
    for (; !rules.eof(); rules.next()) {
      const std::string ruleId = rules.fieldbyname("qvformnotifyid").AsString();
      RunRuleApart(*structdef->qvprovider->dbm, "QvFormNotify", ruleId, StoreData->TransType(), [&] {
        const std::string expr = rules.fieldbyname("formula_expr").AsString();
        // A blank formula means the rule applies without a condition. The return below leaves only
        // this rule's lambda.
        if (!IsBlank(expr) && !EvaluateExpr(expr)) {
          Trace("Condition (" + expr + ") not statisfied.");
          return;
        }
        Trace("Condition statisfied,Preparing form notification ");
        const ModeColumns m = ColumnsOf(sQvDataMode);
        const std::string alert = m.alert + structdef->Caption;
        // The default alert steps in only when the table lacks the column; a column that is there
        // but empty gives an empty text. The two message columns have no such default.
        auto optional = [&](const std::string& column) {
          auto f = rules.FindField(column);
          return f ? f->AsString() : alert;
        };
        sQvFormNotifyMailSub = FillDynamicParams(optional(std::string("email_sub_") + m.suffix));
        sQvFormNotifyMailMsg =
            FillDynamicParams(rules.fieldbyname(std::string("email_msg_") + m.suffix).AsString());
        sQvFormNotifyTitle = FillDynamicParams(optional(std::string("notify_sub_") + m.suffix));
        sQvFormNotifyContent =
            FillDynamicParams(rules.fieldbyname(std::string("notify_msg_") + m.suffix).AsString());
        PushSaveDataToQueue(kQueueName, PrepareScriptsAPIRequestPayload(ruleId));
      }, [this](const std::string& t) { Trace(t); });
    }
  } catch (const std::exception& x) {
    Trace(std::string("Error in EvaluateAndProcessFormNotify ") + x.what());
    throw QvException(x.what());
  }
  Trace("EvaluateAndProcessFormNotify ends.");
}

bool TFormNotifications::EvaluateExpr(const std::string& expression) {
  return RuleConditionHolds(Parser, expression, [this](const std::string& t) { Trace(t); });
}

std::string TFormNotifications::FillDynamicParams(const std::string& text) {
  Trace("FillDynamicParams");
  Trace(text);
  if (IsBlank(text) || text.find(':') == std::string::npos) {
    Trace("Exiting from FillDynamicParams.");
    return text;
  }
  // The search runs on work, while result is what is returned. With amount = 100, "Total :amount
  // for :customer" becomes "Total 100 for :customer" in both; the unresolved customer then loses
  // its colon in work alone, so the search moves on while result keeps it as written.
  std::string work = text, result = text;
  // A value naming itself (":x" holding ":x") would refill forever.
  int fills = 0;
  // The search restarts at the front after each fill, so names inside a filled value are filled
  // too: ":ref" holding ":custcode" ends as "C7".
  for (size_t colon = work.find(':'); colon != std::string::npos && fills < kMaxFills;
       colon = work.find(':'), ++fills) {
    size_t end = colon + 1;
    while (end < work.size() && IsNameChar(static_cast<unsigned char>(work[end]))) ++end;
    const std::string name = work.substr(colon + 1, end - colon - 1);
    std::string value;
    if (!name.empty()) {
      if (Parser) value = Parser->GetVarValue(name);
      // An engine variable wins over the field of row 1. An empty value from both counts as
      // unresolved, so a blank field leaves ":name" in the text.
      if (value.empty() && StoreData) value = StoreData->GetFieldValue(name, 1);
    }
    const size_t len = end - colon;
    if (!value.empty()) {
      work.replace(colon, len, value);
      // Both copies are aligned up to here: unresolved names kept their length.
      result.replace(colon, len, value);
    } else {
      // The space takes the colon's place, which keeps the length and thus the positions shared
      // with result. A lone colon, as in "Time: 10", has an empty name and passes the same way.
      work.replace(colon, len, " " + name);
    }
  }
  // Escaping comes last so that quotes and tabs brought in by filled values are handled with those
  // of the template.
  result = EscapeForPayload(result);
  Trace("FillDynamicParams :  RESULT : " + result);
  return result;
}

std::string TFormNotifications::EscapeForPayload(const std::string& text) { return EscapedForQueue(text); }

std::string TFormNotifications::PrepareScriptsAPIRequestPayload(const std::string& ruleId) const {
  Trace("uFormNotifications/PrepareScriptsAPIRequestPayload starts...");
  const TGeneralFunctions* call = CallStateOf(structdef);
  if (!call) throw QvException("The form has no provider");
  const TGeneralFunctions& gf = *call;
  Json api;
  api["qvpapp"] = gf.connectionname;
  api["username"] = gf.username;
  api["apiname"] = "Form Notification";
  api["scriptname"] = "qvpeg_notification";
  api["stype"] = "tstructs";
  api["sname"] = StoreData->TransType();
  api["recordid"] = sQvDataMode == "d" ? std::string("0") : IdText(RecId);
  api["trace"] = gf.DoDebug.Active() ? "True" : "False";
  api["isformnotification"] = "true";
  api["qvformnotifyid"] = ruleId;
  api["datamode"] = sQvDataMode;
  api["creator"] = StoreData->CreatedBy;
  api["mailsub"] = sQvFormNotifyMailSub;
  api["mailmsg"] = sQvFormNotifyMailMsg;
  api["notifytitle"] = sQvFormNotifyTitle;
  api["notifymsg"] = sQvFormNotifyContent;
  Json payload;
  payload["scriptsapi"] = std::move(api);
  payload["varlist"] = {{"row", Json::object()}};
  const std::string text = payload.dump();
  Trace("uFormNotifications/Scripts RequestPayload " + text);
  Trace("uFormNotifications/PrepareScriptsAPIRequestPayload ends.");
  return text;
}

void TFormNotifications::PushSaveDataToQueue(const std::string& queueName,
                                             const std::string& payload) {
  Trace("FormNotifications/PushSaveDataToQueue starts...");
  try {
    auto p = std::make_unique<TPublishToRMQ>(structdef);
    p->bIsPEGV2 = true;
    p->Parser = Parser;
    p->SDEvaluateExpr = nullptr;
    if (Parser) {
      // Both addresses are read while the message is prepared, so a variable changed later does
      // not affect messages already waiting.
      p->sRMQ_APIURL = Parser->GetVarValue("QvRMQAPIURL");
      p->sScripts_APIURL = Parser->GetVarValue("QvScriptsAPIURL");
      p->sNotifyQueueName = queueName;
    }
    // The payload stays UTF-8: letters outside ASCII reach the queue as written.
    p->jsonPayloadRequest =
        std::make_unique<Json>(Json::parse(payload));
    p->bScriptJobs = false;
    // Joining the list is the last step: if parsing the payload throws, the half-built publisher
    // is freed and the list is unchanged.
    PublishMsgObjList.push_back(std::move(p));
  } catch (const std::exception& x) {
    Trace(std::string("FormNotifications/Error in PushSaveDataToQueue : ") + x.what());
  }
  Trace("FormNotifications/PushSaveDataToQueue ends.");
}

void TFormNotifications::PushMessagesToRMQ() {
  Trace("PushMessagesToRMQ starts...");
  try {
    for (const auto& p : PublishMsgObjList) {
      if (!p->jsonPayloadRequest) {
        Trace("PushMessagesToRMQ/Invalid request found.");
        continue;
      }
      const std::string text = p->jsonPayloadRequest->dump();
      Trace("Processing request " + text);
      // The "0" travels as the message's timespandelay.
      p->PushMessageToRMQ(text, "0");
    }
  } catch (const std::exception& x) {
    Trace(std::string("Error in PushMessagesToRMQ :") + x.what());
  }
  Trace("PushMessagesToRMQ ends.");
}

}  // namespace qv
