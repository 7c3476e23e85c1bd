// TQvPEGActions: the form-save bridge (the task's record loaded, the entered
// values submitted and saved through the form's own transaction engine), its
// request document, the script handlers it wires and its task lookups.
#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uCopyTrans.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "processactions/uQvPEGActions.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

using peg::Text;

namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. from must not be empty: find would match at each position and the loop would
// never end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

// Numbers and booleans become their JSON text, 5 or true. Null, objects and arrays give an empty
// string, so nested JSON does not reach an attribute or a text node.
std::string AsText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  if (v.is_object() || v.is_array()) return {};
  return v.dump();
}

// Restores a field when the scope ends, also on failure.
struct TKeep {
  std::string& field;
  std::string value;
  ~TKeep() { field = value; }
};

}  // namespace

// The replacements run one after another over the whole string, so their order counts. Since &amp;
// is replaced after &lt;, the text &amp;lt; ends as &lt; and is not turned into a bracket.
std::string TQvPEGActions::UnescapeValue(const std::string& text) {
  std::string s = text;
  ReplaceAll(s, "&perc;", "%");
  ReplaceAll(s, "&equalto;", "=");
  ReplaceAll(s, "&gt;", ">");
  ReplaceAll(s, "&lt;", "<");
  ReplaceAll(s, "&amp;", "&");
  ReplaceAll(s, "&apos;", "'");
  ReplaceAll(s, "&quot;", "\"");
  return s;
}

std::string TQvPEGActions::FormatJSONPart(const std::string& text, const std::string& mode) {
  // Split at the first dash: DocNo-A-12 gives ","DocNo":"A-12". The leading quote closes a string
  // value the caller has already opened, as ValidateAndSaveForm does with its message. Without a
  // dash the value is empty.
  if (mode == "1") {
    const size_t dash = text.find('-');
    const std::string name = dash == std::string::npos ? text : text.substr(0, dash);
    const std::string value = dash == std::string::npos ? std::string() : text.substr(dash + 1);
    return "\",\"" + name + "\":\"" + value + "\"";
  }
  if (mode == "2") {
    std::string s = text;
    // The first opening bracket goes, then the first closing one together with the character
    // behind it, if there is one. The text [1,2] comes out as 1,2 followed by a comma.
    if (size_t a = s.find('['); a != std::string::npos) s.erase(a, 1);
    if (size_t b = s.find(']'); b != std::string::npos) s.erase(b, b + 1 < s.size() ? 2 : 1);
    return s + ",";
  }
  if (mode == "3") {
    std::string s;
    for (char c : text) {
      if (c == '"') s += '\\';
      s += c;
    }
    return s;
  }
  // Cuts 7 characters from the front and 8 from the end: a text of 20 keeps 5, from offset 7. The
  // length test comes first because size() - 15 is unsigned and would wrap round for a shorter
  // text.
  if (mode == "4") return text.size() <= 15 ? std::string() : text.substr(7, text.size() - 15);
  return {};
}

// Joins neighbouring objects as text: {"a":1}*$*{"b":2} becomes {"a":1,"b":2}. Nothing is parsed,
// so a name present in both halves stays in twice.
std::string TQvPEGActions::MergeJSONFragments(const std::string& text) {
  std::string s = text;
  ReplaceAll(s, "}*$*{", ",");
  ReplaceAll(s, "}#$#{", ",");
  return s;
}

// ---- payloads

Json TQvPEGActions::GetSaveFormPayLoad(Json payloadObject, const std::string& FormId,
                                       const std::string& RowData) {
  // The object is taken by value, so the caller's own stays unchanged. The form id and rows given
  // here replace the ones it held; a blank RowData leaves no recdata at all.
  if (!payloadObject.is_object()) payloadObject = Json::object();
  payloadObject.erase("transid");
  payloadObject["transid"] = FormId;
  payloadObject.erase("recdata");
  if (!Trim(RowData).empty()) {
    try {
      payloadObject["recdata"] = Json::parse(RowData);
    } catch (const std::exception& e) {
      // An unreadable row text leaves no rows.
      Trace(std::string("The row data is not JSON, no rows sent: ") + e.what());
    }
  }
  Json out = Json::object();
  out["savedata"] = std::move(payloadObject);
  return out;
}

// Tells whether at least one name is a field of Sdef, and changes values on the way: a name with a
// dot loses the part up to the first dot and is lower-cased, and its value becomes text.
// {"Ord.Qty":5} turns into {"qty":"5"}. Names without a dot keep their case. Without Sdef the
// answer is false, but the names are still changed.
bool TQvPEGActions::HasTstructData(Json& values, const std::string&) {
  if (!values.is_object()) return false;
  bool found = false;
  std::vector<std::pair<std::string, std::string>> renamed;
  for (const auto& [name, value] : values.items()) {
    const std::string lower = LowerCase(name);
    const size_t dot = lower.find('.');
    std::string field = lower;
    if (dot != std::string::npos) {
      field = lower.substr(dot + 1);
      renamed.emplace_back(name, field);
    }
    if (!found && Sdef && Sdef->GetField(field)) found = true;
  }
  // Renaming waits for the end of the loop above, since inserting and erasing would disturb its
  // iterators. A renamed value overwrites one already stored under the short name.
  for (const auto& [from, to] : renamed) {
    const Json v = values[from];
    values.erase(from);
    values[to] = v.is_string() ? v : Json(v.dump());
  }
  return found;
}

// Unpacks savedata, sets the record id and packs it again through GetSaveFormPayLoad. The result
// holds savedata alone; other members of payload are not carried over.
Json TQvPEGActions::SetSaveFormPayLoadRecordId(Json payload, const std::string& FormId,
                                               const std::string& RecordId) {
  Json save = payload.is_object() && payload.contains("savedata") && payload["savedata"].is_object()
                  ? payload["savedata"]
                  : Json::object();
  save.erase("recordid");
  save["recordid"] = RecordId;
  // The rows are patched as text, and the pattern relies on dump() writing no blanks between
  // tokens. GetSaveFormPayLoad then parses the text back.
  std::string rows = save.contains("recdata") ? save["recdata"].dump() : std::string();
  // A row not yet saved ("text":"0" between two commas) takes the record's id.
  ReplaceAll(rows, ",\"text\":\"0\",", ",\"text\":\"" + RecordId + "\",");
  return GetSaveFormPayLoad(save, FormId, rows);
}

// qvUserName and qvPassword are copied here, so they must be set before. The recordid "0" means no
// stored record until SetSaveFormPayLoadRecordId puts in another id.
Json TQvPEGActions::BuildActionPayload(const std::string& qvpapp, const Json* userdata) {
  Json p = Json::object();
  p["qvpapp"] = qvpapp;
  p["username"] = qvUserName;
  p["password"] = qvPassword;
  p["seed"] = "";
  p["trace"] = tfile;
  p["recordid"] = "0";
  p["changedrows"] = Json::object();
  (void)userdata;
  return p;
}

// Members of savedata become attributes of the root, further object sections become child
// elements, and the rows go below a data element. The caller owns the document and must keep it
// while a raw pointer to it is in use.
std::unique_ptr<pugi::xml_document> TQvPEGActions::BuildSaveRequestXML(const Json& payload) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("transaction");
  const Json empty = Json::object();
  const Json& save = payload.contains("savedata") ? payload["savedata"] : empty;
  for (const auto& [name, value] : save.items())
    root.append_attribute(name.c_str()).set_value(UnescapeValue(AsText(value)).c_str());
  bool props = false;
  bool first = true;
  for (const auto& [name, value] : payload.items()) {
    // The first member is passed over by position, not by name. In a payload from
    // SetSaveFormPayLoadRecordId it is savedata, which the root's attributes already cover.
    if (first) {
      first = false;
      continue;
    }
    if (!value.is_object()) continue;
    if (name == "qvprops") props = true;
    pugi::xml_node n = root.append_child(name.c_str());
    for (const auto& [k, v] : value.items())
      n.append_child(k.c_str()).text().set(UnescapeValue(AsText(v)).c_str());
  }
  // SaveForm sets servicename to this text before the call. Under another name the document gets
  // no data element and so no rows.
  if (servicename == "Saving data") {
    pugi::xml_node data = root.append_child("data");
    data.append_attribute("transid").set_value(AsText(save.value("transid", Json(""))).c_str());
    data.append_attribute("recordid").set_value(AsText(save.value("recordid", Json(""))).c_str());
    if (save.contains("recdata") && save["recdata"].is_array()) {
      for (const Json& frame : save["recdata"]) {
        if (!frame.is_object()) continue;
        for (const auto& [frameName, rows] : frame.items()) {
          if (!rows.is_array()) continue;
          // Row and column nodes are siblings below data, tied together only by rowno. A frame dc2
          // holding a row with rowno 001, text 15 and a column qty of 5 gives a dc2 node with text
          // 15 and a qty node with text 5, both marked 001.
          for (const Json& row : rows) {
            if (!row.is_object()) continue;
            const std::string rowno = AsText(row.value("rowno", Json("")));
            pugi::xml_node r = data.append_child(frameName.c_str());
            r.append_attribute("rowno").set_value(rowno.c_str());
            r.text().set(AsText(row.value("text", Json(""))).c_str());
            if (!row.contains("columns") || !row["columns"].is_object()) continue;
            for (const auto& [col, v] : row["columns"].items()) {
              pugi::xml_node c = data.append_child(col.c_str());
              c.append_attribute("rowno").set_value(rowno.c_str());
              if (v.is_object()) {
                for (const auto& [attr, av] : v.items())
                  if (attr != "text") c.append_attribute(attr.c_str()).set_value(AsText(av).c_str());
                c.text().set(UnescapeValue(AsText(v.value("text", Json("")))).c_str());
              } else {
                c.text().set(UnescapeValue(AsText(v)).c_str());
              }
            }
          }
        }
      }
    }
  }
  pugi::xml_node changed = root.append_child("changedrows");
  if (save.contains("changedrows") && save["changedrows"].is_object())
    for (const auto& [k, v] : save["changedrows"].items()) changed.append_child(k.c_str()).text().set(AsText(v).c_str());
  if (!props) {
    pugi::xml_node q = root.append_child("qvprops");
    q.append_attribute("getfrom").set_value(" ");
    q.append_attribute("setto").set_value(" ");
    q.append_child("skin").text().set("DarkBlue");
    q.append_child("login").text().set("local");
    q.append_child("lastlogin").text().set("oracleproject");
    q.append_child("lastusername").text().set("admin");
    q.append_child("qvhelp").text().set("true");
  }
  return doc;
}

// ---- the bridge

std::string TQvPEGActions::LocateAndLoad(const std::string& FormId) {
  // Points dbCall at the form's engine, finds the record the request means and loads it if it is
  // stored. The id is returned as text, "0" for none. An engine already serving this form is kept
  // with the values it holds.
  TNexoDataObj& d = *NexoDataObj;
  if (!d.DbCall || LowerCase(d.DbCall->transid()) != LowerCase(FormId)) {
    d.CreateAndSetDbCall(FormId, "", nullptr);
    d.DbCall->CreateMapObjects();
  }
  // Not an owner: the engine belongs to the form data object, so this pointer must be taken anew
  // whenever CreateAndSetDbCall has run.
  dbCall = d.DbCall.get();

  std::string recordId = "0";
  if (bQvSend) {
    recordId = GetRecIDUsingTaskId(Member("qvsend", "taskid"));
  } else {
    // The request's fields sit below its first member, whose name serves as the key for reading
    // them.
    const std::string key = JsonObject && !JsonObject->empty() ? JsonObject->begin().key() : std::string();
    const std::string keyField = Member(key, "keyfield"), keyValue = Member(key, "keyvalue"),
                      process = Member(key, "processname");
    sGlobKeyValue = keyValue;
    if (dbCall->Parser && !keyField.empty()) dbCall->Parser->RegisterVar(keyField, 'c', keyValue);
    if (bIsAmendmentProcess) {
      recordId = sQvRecordId;
    } else {
      recordId = GetRecID(process, FormId, keyValue);
    }
  }
  if (Trim(recordId).empty()) recordId = "0";
  const double rid = gf().strtofloatz(recordId);
  // The record a save is still writing (an approval named by that save) is
  // already in the engine: loading it again would replace the save's values.
  if (rid != 0 && !(dbCall->StoreData && dbCall->StoreData->LastSavedRecordId == rid))
    dbCall->LoadData(rid);
  return recordId;
}

// The steps depend on their order: the record is found and loaded, the request document built, the
// handlers wired and the values submitted before the write permission is asked, and only then is
// the form validated and saved. Missing values and a refused permission are answered as JSON text,
// while a failed validation or save is thrown.
std::string TQvPEGActions::SaveForm(Json payload, const std::string& FormId, const std::string& ActionKey) {
  (void)ActionKey;
  TKeep keep{servicename, servicename};
  servicename = "Saving data";
  if (tcstr.empty()) tcstr = "d";
  TNexoDataObj& d = *NexoDataObj;
  const std::string recordId = LocateAndLoad(FormId);
  Trace("Submitting data to dbcall");
  // Without values of the form nothing is saved and no script runs: the
  // form data object (perhaps the call's own, in the middle of its save) is
  // left as it is.
  if (!bHasTstructData || bIsAmendmentProcess)
    return "{\"result\":{\"msg\":\"Form data not found, so the given values registered into parser and SD.\"}}";
  payload = SetSaveFormPayLoadRecordId(payload, FormId, recordId);

  // The request document, the action engine and the script handlers serve
  // this save only; a handed-in form data object gets its own back after it.
  pugi::xml_document* keptDoc = d.XMLDoc;
  TDunmereEVAL* p = dbCall->Parser.get();
  struct THandlers {
    decltype(p->OnLoadTrans) load;
    decltype(p->OnEndTrans) end;
    decltype(p->OnSaveTrans) save;
    decltype(p->OnCopyTransAndSave) copy;
    decltype(p->OnSendMail) mail;
    decltype(p->OnLoadAndSave) loadSave;
  } kept;
  // Copied out because the lambdas below replace them. Those capture this, so if they stayed on a
  // handed-in object they could be called after this object is gone.
  if (p) kept = {p->OnLoadTrans, p->OnEndTrans, p->OnSaveTrans, p->OnCopyTransAndSave, p->OnSendMail, p->OnLoadAndSave};
  const auto keptSaveTrans = dbCall->SaveTrans;
  // Declared after the values it refers to, so it is destroyed before them. It runs on each way
  // out from here, a refusal or an exception included.
  struct TRestore {
    TQvPEGActions& a;
    TNexoDataObj& d;
    pugi::xml_document* doc;
    TDunmereEVAL* p;
    THandlers& h;
    const std::function<std::string()>& saveTrans;
    ~TRestore() {
      if (a.ownNexoDataObj) return;
      d.XMLDoc = doc;
      if (p) {
        p->OnLoadTrans = h.load;
        p->OnEndTrans = h.end;
        p->OnSaveTrans = h.save;
        p->OnCopyTransAndSave = h.copy;
        p->OnSendMail = h.mail;
        p->OnLoadAndSave = h.loadSave;
      }
      if (a.dbCall) a.dbCall->SaveTrans = saveTrans;
    }
  } restore{*this, d, keptDoc, p, kept, keptSaveTrans};

  // XMLDoc owns the document and d.XMLDoc only points at it. The assignment frees the document
  // held before, so the pointer has to be set again right after it.
  XMLDoc = BuildSaveRequestXML(payload);
  d.XMLDoc = XMLDoc.get();
  if (ownNexoDataObj || !d.act) d.CreateActionObj(FormId, "tstructs");
  dbCall->act = d.act.get();
  if (p) {
    p->OnLoadTrans = [this](const std::string& t, double r) { return LoadTrans(t, r); };
    p->OnEndTrans = [this] { return EndTrans(); };
    p->OnSaveTrans = [this] { return SaveTrans(); };
    p->OnCopyTransAndSave = [this](const std::string& t, double r, const std::string& f) {
      CopyTransAndSave(t, r, f);
    };
    p->OnSendMail = [this](const pugi::xml_node& n) { return SendMailFromScript(n); };
    p->OnLoadAndSave = [&d](const std::string& t, const std::string& r) { return d.LoadAndSave(t, r); };
  }
  dbCall->SaveTrans = [this] { return SaveTrans(); };

  d.RemoveDeletedWebRowsFromStoreDate();
  d.SubmitClientValuesToSDForPEG();
  // The acting user's own transaction-control letter for the form decides,
  // as on every save road: on the values the save writes and, for a stored
  // record, on the record as stored, not on what the engine held before the
  // values came.
  if (!d.WriteRefusal(*dbCall, TNexoDataObj::TWrite::Save).empty())
    return "{\"error\":{\"msg\":\"Access denied for saving this transaction\",\"save\":\"failure\"}}";
  tcstr = d.TransControlLetter().empty() ? "d" : d.TransControlLetter();
  return ValidateAndSaveForm(false);
}

// Validates and saves what dbCall holds in one transaction, then runs a second save for the
// workflow if one is due. dbCall and its StoreData must exist. An error up to the commit is thrown
// as a QvException, so Commit is not reached. With answer false the result is empty and the
// action's messages stay untouched.
std::string TQvPEGActions::ValidateAndSaveForm(bool splitresult, bool answer) {
  TNexoDataObj& d = *NexoDataObj;
  TDbCall& e = *dbCall;
  // Both flags are meant for one save. Clearing them in a destructor covers the exceptions below
  // too, so the next save on the same StoreData does not inherit them.
  struct TClear {
    TStoreData* s;
    ~TClear() {
      if (s) {
        s->bDoNotInitAmendment = false;
        s->bDoNotInitPEG = false;
      }
    }
  } clear{e.StoreData.get()};
  // The join of the record's stored rows takes its lock: what is joined,
  // validated and saved is the record as stored, to the commit.
  TNestedTransaction unit(Dbm(), Dbm().Connection->ConnectionName);
  e.StoreData->TakeFormLock();
  d.CreateChangedRowsList();
  Trace("DB Call Validate and save");
  if (e.Validate) e.Validate->OnWebSave = true;
  const std::string invalid = e.ValidateData();
  if (!invalid.empty()) throw QvException(e.ErrorStr.empty() ? invalid : e.ErrorStr);
  e.StoreData->bDoNotInitAmendment = true;
  // False only for an amendment at its final approval; an amendment still short of that, or an
  // ordinary save, gives true.
  e.StoreData->bDoNotInitPEG = !(bIsAmendmentProcess && bIsFinalApproval);
  e.ClearFields = false;
  e.SaveData();
  if (e.Parser && e.Parser->GetVarValue("qvp_cancel") == "T" && e.act && e.act->CancelDataInAction)
    e.act->CancelDataInAction();
  // SaveData can also report an error through ErrorStr without throwing, so it is checked before
  // the commit.
  if (!e.ErrorStr.empty()) {
    Trace("DB Call error msg : " + e.ErrorStr);
    throw QvException(e.ErrorStr);
  }
  unit.Commit();
  Trace("Transaction commited");
  if (e.CallWorkFlowApproval && e.WorkFlow && e.WorkFlow->ToBeSaved) {
    e.StoreData->SetRecid(e.LastSavedId);
    if (e.MDMap) {
      if (e.MDMap->WorkFlow == "approve" || e.MDMap->WorkFlow == "reject") {
        e.MDMap->SetInitOld = false;
      } else if (e.WorkFlow->Active) {
        e.MDMap->WorkFlow.clear();
        e.MDMap->SetInitOld = true;
      }
    }
    // SaveTrans opens a unit of its own. If it throws, the commit above has already been made.
    SaveTrans();
  }
  if (!answer) return {};
  const std::string caption = e.Struct ? e.Struct->Caption : std::string();
  // Converted to a whole number first, since to_string would write a floating value with decimals,
  // 57.000000 instead of 57.
  const std::string id = std::to_string(static_cast<long long>(e.LastSavedId));
  if (e.act) {
    if (!splitresult) {
      // With caption Order, AutoGenString DocNo-12 and id 57, msg ends up as Order
      // Saved","DocNo":"12","recordid":"57. The text begins and ends inside a quoted JSON value.
      std::string msg = caption + " Saved" + (e.AutoGenString.empty() ? std::string("\"") : FormatJSONPart(e.AutoGenString, "1"));
      msg += ",\"recordid\":\"" + id;
      e.act->msgnode += msg + ",";
    } else {
      // The same values give the plain text Order Saved (DocNo-12),recordid=57.
      const std::string msg = (e.AutoGenString.empty() ? caption + " Saved" : caption + " Saved (" + e.AutoGenString + ")") +
                              ",recordid=" + id;
      e.act->createmsgnode(msg);
    }
    e.act->cmdnode = e.cmdnode;
  }
  return d.GetJSON();
}

// ---- lookups

std::string TQvPEGActions::GetRecIDUsingTaskId(const std::string& TaskId) {
  // Goes from the open task to the make row in the status table with the same key value, process
  // and form, and takes that row's record. No match gives "0", on which LocateAndLoad loads
  // nothing.
  std::string id;
  Guard("Error in GetRecIDUsingTaskId ", [&] {
    id = Scalar("select s.RecordId from QvActiveTaskStatus s join QvActiveTasks t on t.TaskId=:id and "
                "s.KeyValue = t.KeyValue and s.ProcessName = t.ProcessName and s.Transid = t.Transid where " +
                    Lower("s.TaskType") + "='make'",
                {Text("id", TaskId)}, "recordid");
  });
  return id.empty() ? "0" : id;
}

std::unique_ptr<TXDS> TQvPEGActions::GetTaskDataset(const std::string& TaskId, bool AssignedOnly) {
  std::unique_ptr<TXDS> x;
  const bool ok = Guard("Error in GetTaskDataset ", [&] {
    x = Query("select * from QvActiveTasks where TaskId=:id" +
                  std::string(AssignedOnly ? " and (ToUser is not null or ToUser <> '')" : ""),
              {Text("id", LowerCase(TaskId))});
  });
  // Null means the query failed, while an unknown task gives an empty dataset; callers have to
  // tell the two apart.
  return ok ? std::move(x) : nullptr;
}

// ---- script handlers

std::string TQvPEGActions::LoadTrans(const std::string& Transid, double Recordid) {
  // Only one such record can be open at a time: EndTrans has to run before the next LoadTrans.
  if (WithDbCall) throw QvException("Exiting WithTransaction is not yet closed.");
  if (Transid.empty()) throw QvException("Transid is empty in WithTransaction call.");
  if (Recordid == 0) throw QvException("Recordid is 0 in WithTransaction call.");
  try {
    // Built in a local and moved to WithDbCall only after loading and the permission check, so a
    // failure there leaves no half-opened record behind.
    auto e = std::make_unique<TDbCall>();
    e->Dbm = QvProvider->dbm;
    e->qvprovider = QvProvider;
    e->SetTransid(Transid);
    e->LoadData(Recordid);
    // A script reads and saves only a record the user may view.
    if (const std::string refusal = NexoDataObj->ReadRefusal(*e); !refusal.empty()) throw QvException(refusal);
    WithDbCall = std::move(e);
    if (dbCall && dbCall->Parser) dbCall->Parser->SetWithTransStoreData(WithDbCall->StoreData.get());
  } catch (const std::exception& x) {
    Trace(std::string("Error in LoadTrans :") + x.what());
    throw QvException(x.what());
  }
  return {};
}

// Drops the record without saving it, so changes not passed through SaveTrans are lost. The parser
// holds a raw pointer to its StoreData, which must be cleared along with it.
std::string TQvPEGActions::EndTrans() {
  WithDbCall.reset();
  if (dbCall && dbCall->Parser) dbCall->Parser->SetWithTransStoreData(nullptr);
  return {};
}

// Saves the record opened by LoadTrans if there is one, otherwise the form's own engine after
// validating it. A refusal or a validation error is thrown before Commit is reached.
std::string TQvPEGActions::SaveTrans() {
  TNestedTransaction unit(Dbm(), Dbm().Connection->ConnectionName);
  if (WithDbCall) {
    // A script saves only where the user may save, as any save.
    if (const std::string refusal = NexoDataObj->WriteRefusal(*WithDbCall, TNexoDataObj::TWrite::Save);
        !refusal.empty())
      throw QvException(refusal);
    WithDbCall->SaveData();
  } else {
    if (!dbCall) throw QvException("The task action has no form to save.");
    const std::string invalid = dbCall->ValidateData();
    if (!invalid.empty()) throw QvException(dbCall->ErrorStr.empty() ? invalid : dbCall->ErrorStr);
    dbCall->SaveData();
  }
  unit.Commit();
  return {};
}

void TQvPEGActions::CopyTransAndSave(const std::string& SrcTransid, double SrcRecid,
                                     const std::string& FldDets) {
  try {
    // As the services' copies: only of a record the user may view, saved
    // where he may save it.
    TCopyTransRules rules;
    rules.trimDetails = rules.savepoint = true;
    // The qv:: prefix is needed: without it the name would find this member function instead of
    // the free one.
    qv::CopyTransAndSave(Dbm(), *QvProvider, *NexoDataObj, SrcTransid, SrcRecid, FldDets,
                         dbCall ? dbCall->Parser.get() : nullptr, rules);
  } catch (const std::exception& x) {
    Trace(std::string("Error in CopyTransAndSave procedure. ") + x.what());
    throw QvException(x.what());
  }
}

std::string TQvPEGActions::SendMailFromScript(pugi::xml_node mailNode) {
  TDoCoreAction* a = NexoDataObj ? NexoDataObj->act.get() : nullptr;
  if (!a || !a->CoreParser) throw QvException("The task action has no action engine to send mail with.");
  // The action engine's parser is lent the form's values for the mail. This copy of its earlier
  // state is put back both after the mail and on an exception.
  TDunmereEVAL kept(QvProvider);
  kept.Assign(a->CoreParser);
  if (dbCall && dbCall->Parser) a->CoreParser->Assign(dbCall->Parser.get());
  std::string result;
  try {
    result = a->SendMail(mailNode);
  } catch (...) {
    a->CoreParser->Assign(&kept);
    throw;
  }
  a->CoreParser->Assign(&kept);
  return result;
}

}  // namespace qv
