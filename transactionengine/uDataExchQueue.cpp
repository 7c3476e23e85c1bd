/*
 * Turns a saved form record into a JSON message for each active out-queue rule of the form and
 * hands it to the publisher. ProcessDataOut calls Prepare first, because the later steps rely on
 * Parser and the image locations it sets, and then opens the rules. PushFormDataToQueue walks
 * them: ConvertSDtoRapidSaveInputJSON builds the text from the store's fields, and
 * PushSaveDataToQueue gives it to TPublishToRMQ. Errors in building or publishing a message are
 * traced where they occur, while other errors in a rule end the walk.
 */
#include "transactionengine/uDataExchQueue.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uCommaText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uAfterSaveRules.h"
#include "transactionengine/uAutoPrint.h"
#include "workflow/uPublishToRMQ.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {


// The member of `parent` named `name` as an object, made when missing (or
// when it holds something else).
Json& ObjectMember(Json& parent, const std::string& name) {
  // Indexing adds a null member when the name is absent, so the test below covers both a new
  // member and one of another type. The returned reference points into parent.
  Json& member = parent[name];
  if (!member.is_object()) member = Json::object();
  return member;
}

}  // namespace

TDataExchQueue::TDataExchQueue(TStructDef* pStructDef) : structdef(pStructDef) {}
// Covers copies still present when the object goes away without a conversion having finished.
TDataExchQueue::~TDataExchQueue() { RemoveLocalCopies(); }

TGeneralFunctions& TDataExchQueue::gf() const {
  TGeneralFunctions* g = CallStateOf(structdef);
  if (!g) throw QvException("The form has no provider");
  return *g;
}

void TDataExchQueue::Trace(const std::string& text) const {
  if (TGeneralFunctions* g = CallStateOf(structdef)) g->DoDebug.Msg(text);
}

void TDataExchQueue::Prepare() {
  // ParserObject wins over Parser when both are set.
  if (ParserObject) Parser = ParserObject;
  if (!Parser) throw QvException("The out-queue needs the form's expression engine");
  QvpImgServer = WithTrailingSeparator(Trim(Parser->GetVarValue("QvpImageServer")));
  // Left empty when the structure has its own image path.
  QvpImgPath = structdef->HasImgPath ? std::string() : WithTrailingSeparator(Parser->GetVarValue("QvpImagePath"));
}

void TDataExchQueue::ProcessDataOut() {
  Trace("ProcessDataOut starts...");
  try {
    if (!structdef || !structdef->qvprovider || !StoreData)
      throw QvException("The form, its provider or its store is missing");
    Prepare();
    std::unique_ptr<TXDS> q = OpenFormRules(
        *structdef->qvprovider->dbm,
        "select * from qvoutqueues where lower(active) = 't' and stransid = :stransid "
        "and lower(qvqueuesource) = 'form' order by createdon asc",
        StoreData->TransType(), "ProcessDataOut SQL Query : ", [this](const std::string& t) { Trace(t); });
    if (!q->eof()) PushFormDataToQueue(*q);
    q->close();
  } catch (const std::exception& x) {
    Trace(std::string("Error in ProcessDataOut ") + x.what());
  }
  Trace("ProcessDataOut ends.");
}

void TDataExchQueue::PushFormDataToQueue(TXDS& rules) {
  for (; !rules.eof(); rules.next()) {
    Trace("PushFormDataToQueue starts...");
    try {
      const std::string queue = rules.fieldbyname("qvqueuename").AsString();
      RunRuleApart(*structdef->qvprovider->dbm, "qvoutqueues", queue, StoreData->TransType(), [&] {
        std::string fieldNames, printNames;
        Trace("QueueName : " + queue);
        const bool all = LowerCase(rules.fieldbyname("allfields").AsString()) == "t";
        // Without allfields the rule's list decides. An empty list then selects no named field, so
        // the message carries no field values.
        if (!all) fieldNames = rules.fieldbyname("fieldnames").AsString();
        const bool prints = LowerCase(rules.fieldbyname("printforms").AsString()) == "t";
        if (prints) printNames = rules.fieldbyname("fastprints").AsString();
        const std::string files = rules.fieldbyname("fileattachments").AsString();
        Trace("AllFields : " + std::string(all ? "T" : "F"));
        Trace("FieldNames : " + fieldNames);
        Trace("FastPrints : " + printNames);
        Trace("FileAttachments : " + files);
        // A failed conversion comes back as an empty string, not as an exception, so the push
        // below still runs.
        const std::string payload =
            ConvertSDtoRapidSaveInputJSON(fieldNames, printNames, all, prints, LowerCase(files) == "t");
        PushSaveDataToQueue(queue, payload);
      }, [this](const std::string& t) { Trace(t); });
    } catch (const std::exception& x) {
      Trace(std::string("Error in PushFormDataToQueue ") + x.what());
      // Raised again so that the first failing rule ends the walk; ProcessDataOut traces it and
      // returns normally.
      throw QvException(x.what());
    }
    Trace("PushFormDataToQueue ends.");
  }
}

// Compares whole comma-separated pieces, so qty does not match qtyold. For the list qty,rate the
// first piece is cut at position 3 and the second runs from 4 to the end. Pieces are not trimmed
// here: a blank after a comma stays part of the name.
bool TDataExchQueue::IsFieldInList(const std::string& fieldName, const std::string& names) {
  size_t from = 0;
  while (true) {
    const size_t comma = names.find(',', from);
    if (SameText(names.substr(from, comma == std::string::npos ? std::string::npos : comma - from), fieldName))
      return true;
    if (comma == std::string::npos) return false;
    from = comma + 1;
  }
}

Json TDataExchQueue::FieldMember(const TFieldRec& rec, bool fileAttachments) {
  // With attachments wanted, three kinds of field send their files instead of their value: type i,
  // the grid image field of the record's own frame (dc_2_image in frame 2) and names beginning
  // with qvpfile_. Every other field, and these too when attachments are off, sends its value as
  // text.
  if (fileAttachments) {
    const std::string name = LowerCase(rec.FieldName);
    if (rec.DataType == "i") return FilesToJSON(GetNonGridImage(rec.FieldName));
    if (name == "dc_" + std::to_string(rec.FrameNo) + "_image")
      return FilesToJSON(GetGridAttach(rec.FieldName, rec.RowNo, rec.RecordId));
    if (name.rfind("qvpfile_", 0) == 0) {
      TStringList files;
      SetCommaText(files, rec.Value);
      return FilesToJSON(GetQvpFileAttach(rec.FieldName, rec.RowNo, files));
    }
  }
  return EscapedForQueue(rec.Value);
}

std::string TDataExchQueue::ConvertSDtoRapidSaveInputJSON(const std::string& fieldNames,
                                                          const std::string& printNames, bool allFields,
                                                          bool printForms, bool fileAttachments) {
  Trace("ConvertSDtoRapidSaveInputJSON starts.");
  std::string result;
  try {
    const TGeneralFunctions& g = gf();
    Json submit = Json::object();
    if (!g.connectionname.empty()) submit["project"] = g.connectionname;
    if (!g.username.empty()) submit["username"] = g.username;
    submit["apiname"] = "Outbound";
    submit["trace"] = "";
    if (!StoreData->TransType().empty()) submit["name"] = StoreData->TransType();
    submit["keyfield"] = "";
    submit["primaryfield"] = "";

    Json data = Json::object();
    StoreData->SortForSave();
    bool first = true;
    int frame = -1, row = -1;
    Json* frameObj = nullptr;
    Json* rowObj = nullptr;
    for (const auto& entry : StoreData->FieldList) {
      const TFieldRec& rec = *entry;
      if (!allFields && !IsFieldInList(rec.FieldName, fieldNames)) continue;
      // Objects are looked up only when the frame or row number changes. ObjectMember returns an
      // existing one, so a number that comes up again continues its object instead of replacing
      // it.
      if (rec.FrameNo != frame) {
        frame = rec.FrameNo;
        frameObj = &ObjectMember(data, "dc" + std::to_string(frame));
        // Forces a new row lookup in the new frame. Going from frame 1 row 1 to frame 2 row 1
        // leaves the row number unchanged, and without this reset the field would land in dc1.
        row = -1;
      }
      if (rec.RowNo != row) {
        row = rec.RowNo;
        rowObj = &ObjectMember(*frameObj, "row" + std::to_string(row));
      }
      (*rowObj)[rec.FieldName] = FieldMember(rec, fileAttachments);
      // The record's heading is written together with the first selected field, whose RecordId it
      // uses for an edit; a new record gets 0. When no field is selected, data has no mode,
      // keyvalue or recordid.
      if (first) {
        first = false;
        data["mode"] = StoreData->NewTrans ? "new" : "edit";
        data["keyvalue"] = "";
        data["recordid"] = StoreData->NewTrans ? std::string("0") : IdText(rec.RecordId);
        // The data object may have moved: find the frame and row again.
        frameObj = &ObjectMember(data, "dc" + std::to_string(frame));
        rowObj = &ObjectMember(*frameObj, "row" + std::to_string(row));
      }
    }
    if (printForms && !printNames.empty()) PrepareFastPrint(StoreData->TransType(), printNames, data);
    // data is moved from here on and must not be used again. A field qty in frame 1, row 1 ends up
    // at submitdata, dataarray, data, dc1, row1, qty.
    submit["dataarray"] = Json{{"data", std::move(data)}};
    Json message = Json::object();
    message["submitdata"] = std::move(submit);
    // The replace handler substitutes invalid UTF-8 bytes, where the default handler would raise
    // and lose the whole message.
    result = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    Trace("Storedata/ConvertSDtoRapidSaveInputJSON/ result : " + result);
  } catch (const std::exception& x) {
    Trace(std::string("Storedata/ConvertSDtoRapidSaveInputJSON/ Error : ") + x.what());
    // Empty is the failure signal that PushSaveDataToQueue turns into a null payload.
    result.clear();
  }
  // Reached after success and failure alike, because the catch block does not raise. It must
  // follow the building of the message.
  RemoveLocalCopies();
  return result;
}

void TDataExchQueue::PushSaveDataToQueue(const std::string& queueName, const std::string& payload) {
  Trace("PushSaveDataToQueue starts...");
  try {
    auto p = std::make_unique<TPublishToRMQ>(structdef);
    p->bIsPEGV2 = true;
    p->Parser = Parser;
    p->SDEvaluateExpr = nullptr;
    // The service addresses come from the form's variables, so Parser must already be set.
    p->sRMQ_APIURL = Parser->GetVarValue("QvRMQAPIURL");
    p->sScripts_APIURL = Parser->GetVarValue("QvRapidSaveURL");
    p->sNotifyQueueName = queueName;
    // An empty payload is no message: the publisher keeps none to push.
    p->jsonPayloadRequest = payload.empty() ? nullptr : std::make_unique<Json>(Json::parse(payload));
    p->bScriptJobs = false;
    // Kept inside the save's transaction: its commit sends the message, after
    // the answer; a rollback drops it.
    p->PushMessageToRMQ("", "0");
  } catch (const std::exception& x) {
    // Not raised again: RunRuleApart sees the rule as done and the walk goes on to the next queue.
    Trace(std::string("Error in PushSaveDataToQueue : ") + x.what());
  }
  Trace("PushSaveDataToQueue ends.");
}

}  // namespace qv
