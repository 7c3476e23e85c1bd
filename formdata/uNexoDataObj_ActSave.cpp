// TNexoDataObj: saving and loading for actions and scripts — the save task's
// handler with its report-parameter scan, the loads of a record found by
// field values (in place, or only its id for another form), and the script
// built-in that loads a record of any form and saves it again.
#include <exception>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "definitions/uReportParamTypes.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uErrorField.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

// ---- Engines of another form and the access state around them

std::unique_ptr<TDbCall> TNexoDataObj::EngineFor(const std::string& form, bool scriptStructure) {
  auto e = std::make_unique<TDbCall>();
  e->Dbm = dbm;
  e->qvprovider = QvProvider;
  // A borrowed engine's event actions run on an action engine of their own,
  // so that the call's action engine never points at a form freed here.
  e->act = nullptr;
  GateEngine(*e);
  if (scriptStructure) {
    TXmlDoc doc = QvProvider->GetStructureForScript("tstructs", form, "", "");
    if (doc) e->sxml = std::shared_ptr<pugi::xml_document>(std::move(doc));
  }
  e->SetTransid(form);
  return e;
}

TNexoDataObj::TEngineSwap::TEngineSwap(TNexoDataObj& d, std::unique_ptr<TDbCall> temporary)
    : d_(d),
      kept_(std::move(d.DbCall)),
      conditions_(d.conditions_),
      letter_(d.TransAccess),
      checked_(d.accessChecked_) {
  d_.DbCall = std::move(temporary);
  d_.conditions_.clear();
  d_.accessChecked_ = false;
}

TNexoDataObj::TEngineSwap::~TEngineSwap() {
  d_.DbCall = std::move(kept_);
  d_.conditions_ = std::move(conditions_);
  d_.TransAccess = std::move(letter_);
  d_.accessChecked_ = checked_;
}

// ---- Record finders

std::string TNexoDataObj::FinderField(const std::string& form, const std::string& name) const {
  TDbCall& e = *DbCall;
  if (SameText(name, "recordid")) return e.Struct->PrimaryTable + "id";
  // The name becomes a column of the statement: only the form's own fields.
  if (!e.Struct->GetField(name))
    throw QvException(name + " is not a field of " + form);
  return name;
}

void TNexoDataObj::AddFinderItem(const std::string& form, std::string name, std::string value,
                                 std::vector<TFinderItem>& items) {
  if (const size_t dot = name.find('.'); dot != std::string::npos) {
    // Another form's field is not this form's condition.
    if (name.substr(0, dot) != form) return;
    name = name.substr(dot + 1);
  }
  char type = 'c';
  if (!value.empty() && value[0] == ':') {
    value = act->CoreParser->GetVarValue(value.substr(1));
    type = VarTypeLetter(act->CoreParser->LastVarType);
  }
  if (value.empty()) return;
  items.push_back({FinderField(form, name), value, type});
}

std::string TNexoDataObj::FindRecord(const std::vector<TFinderItem>& items, bool lowerCaseKey) {
  TDbCall& e = *DbCall;
  const std::string table = e.Struct->PrimaryTable;
  std::string condition, types;
  std::vector<std::string> values;
  for (const TFinderItem& item : items) {
    condition += " and " + item.column + " = :p" + std::to_string(values.size() + 1);
    values.push_back(item.value);
    types += item.type;
  }
  if (!items.empty() || !condition.empty()) Trace("Where Condition : " + condition);
  if (condition.empty()) return {};
  const std::string sql =
      "select " + table + "id from " + table + " where " + condition.substr(5);
  Trace("SQL : " + sql);
  TXmlDoc rows;
  try {
    rows = QvProvider->GetOneRecord(sql, values, types, "");
  } catch (const std::exception&) {
    // Values stay bound: only the comparisons become pattern matches.
    rows = QvProvider->GetOneRecord(TGeneralFunctions::FindAndReplace(sql, "=", "like"), values,
                                    types, "");
  }
  std::string answer;
  const pugi::xml_node row = rows ? rows->document_element().child("row") : pugi::xml_node();
  if (row) {
    const std::string key = table + "id";
    pugi::xml_node v = row.child(UpperCase(key).c_str());
    if (!v && lowerCaseKey) v = row.child(LowerCase(key).c_str());
    if (!v) v = row.child(key.c_str());
    answer = v.text().get();
  }
  Trace("Record to load : " + answer);
  return answer;
}

std::string TNexoDataObj::FindRecordForAction(const std::string& form, pugi::xml_node n) {
  Trace("Load Data Function");
  std::vector<TFinderItem> items;
  bool any = false;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    any = true;
    AddFinderItem(form, c.attribute("n").value(), c.attribute("v").value(), items);
  }
  if (any && items.empty()) Trace("Where Condition : ");
  return FindRecord(items, true);
}

std::string TNexoDataObj::FindRecordForScript(const std::string& form,
                                              const std::string& fieldValues) {
  Trace("Load Data in Script Function");
  std::vector<TFinderItem> items;
  bool any = false;
  for (const std::string& entry : SplitAt(fieldValues, '~')) {
    if (entry.empty()) continue;
    any = true;
    const size_t eq = entry.find('=');
    AddFinderItem(form, entry.substr(0, eq),
                  eq == std::string::npos ? std::string() : Trim(entry.substr(eq + 1)), items);
  }
  if (any && items.empty()) Trace("Where Condition : ");
  return FindRecord(items, false);
}

// ---- Loads

std::string TNexoDataObj::LoadForAction(const std::string& s,
                                        const std::function<std::string()>& find,
                                        bool scriptStructure) {
  Trace("Executing load from action");
  const std::string before = DbCall ? DbCall->transid() : std::string();
  std::unique_ptr<TEngineSwap> swap;
  if (DbCall && before != s) {
    swap = std::make_unique<TEngineSwap>(*this, EngineFor(s, scriptStructure));
    if (act) act->Moved_To_Other_Page = true;
  } else if (!DbCall) {
    TDbCall& e = NewDbCall();
    e.SetTransid(s);
    FinishDbCall();
  }
  // The record found is judged as it is stored, below.
  CheckForAccess(s);
  const std::string id = find();
  if (act && act->CoreParser) act->CoreParser->RegisterVar("recordid", 'c', id);
  const bool moved = act && act->Moved_To_Other_Page;
  TDbCall& e = *DbCall;
  const double recordId = gf().strtofloatz(id);
  // The record found is the user's only where his letter on its own values
  // lets him view it: loaded, nothing of it is answered or used; published
  // for the client to open, its id is not handed on.
  const auto refuse = [](const std::string& refusal) {
    if (!refusal.empty()) throw QvException(refusal);
  };
  if (!moved && actStructType != "iviews" && !id.empty()) {
    Trace("Loading data from " + id);
    // A save task after it writes what is loaded: inside the action's
    // transaction it is read under its lock.
    e.StoreData->LockToLoad(recordId);
    if (e.Struct->quickload) e.LoadDataForWeb(recordId);
    else e.LoadData(recordId);
    refuse(ReadRefusal(e));
    if (e.Struct->quickload) {
      if (act) act->RecId = id;
      LoadDataByAction = true;
    }
  } else {
    refuse(StoredReadRefusal(e, recordId));
  }
  if (swap) {
    swap.reset();
    Trace("dbcall reassigned");
  }
  Trace("Executing load from action over");
  return before;
}

std::string TNexoDataObj::LoadDataInAction(const std::string& s, pugi::xml_node n) {
  return LoadForAction(s, [&] { return FindRecordForAction(s, n); }, false);
}

std::string TNexoDataObj::LoadDataInScript(const std::string& s,
                                           const std::string& pFieldValues) {
  return LoadForAction(s, [&] { return FindRecordForScript(s, pFieldValues); }, true);
}

// ---- The report-parameter scan

std::string TNexoDataObj::ReportParamTypes(const std::string& report, const std::string& sql) {
  std::vector<std::string> names;
  for (const std::string& item : SplitAt(Parser().ExtractQueryParams(sql), ','))
    if (!Trim(item).empty()) names.push_back(Trim(item));
  return qv::ReportParamTypes(*dbm, report, names);
}

bool TNexoDataObj::ScanReportParams() {
  const pugi::xml_node row = RequestRoot().child("varlist").child("row");
  if (!row) return false;
  if (const pugi::xml_node params = row.child("iviewparams")) {
    ivParamList = params.text().get();
    return true;
  }
  if (const pugi::xml_node sql = row.child("SQL_editor_paramsql")) {
    ivParamList = ReportParamTypes(row.child("iname").text().get(), sql.text().get());
    return true;
  }
  return false;
}

// ---- Save

std::string TNexoDataObj::SaveFromAction() {
  Trace("Executing save from action");
  if (!DbCall) throw QvException("DBCalll not assigned for save action");
  Trace("DBCalll assigned for save action");
  TDbCall& e = *DbCall;
  if (const std::string refusal = WriteRefusal(e, TWrite::Save); !refusal.empty()) throw QvException(refusal);

  Trace("Starting database transaction for validating & saving");
  TStoreData& store = *e.StoreData;
  const bool notify = store.ClientNotify;
  store.ClientNotify = false;
  std::unique_ptr<TNestedTransaction> work;
  try {
    e.XMLData = XMLDoc;
    e.ClearFields = false;
    TValidate& v = *e.Validate;
    v.OnWebSave = true;
    Trace("DB Call Validate and save");
    v.ForIviewDef = ScanReportParams();
    if (v.ForIviewDef) {
      v.ivParamList.Clear();
      for (const std::string& item : SplitAt(ivParamList, ','))
        if (!item.empty()) v.ivParamList.Add(item);
    }
    if (e.ValidateData().empty()) {
      QvProvider->DeleteFromTransCheck();
      e.ReadAfterSaveRulesAhead();
      work = std::make_unique<TNestedTransaction>(*dbm, connection->ConnectionName);
      e.StoreData->TakeFormLock();
      e.SaveData();
    }
    if (!e.ErrorStr.empty()) {
      act->ValidationErrorInAction = true;
      throw QvException(e.ErrorStr);
    }
    const std::string id = IdText(e.LastSavedId);
    if (Traced()) {
      Trace("FNAme  " + e.Struct->PrimaryTable + "id");
      Trace("Value  " + id);
      Trace("Record ID " + id);
    }
    if (act->StoreData) act->StoreData->LastSavedRecordId = e.LastSavedId;
    act->RecId = id;
    // The caller that runs the action commits; a savepoint of an earlier
    // task's transaction is released into it.
    if (work) work->Keep();
    store.ClientNotify = notify;

    act->createcmdnode("action", "save");
    act->cmdnode += "},";
    act->createcmdnode("recid", id);
    act->cmdnode += "},";
    if (FromScripts) {
      const std::string opening = TDoCoreAction::kCommandOpening;
      SaveNodeFromScripts += act->cmdnode.substr(opening.size());
      act->cmdnode = opening;
    }
    std::string message = e.Struct->Caption;
    message += e.AutoGenString.empty() ? " Saved" : " Saved (" + e.AutoGenString + ")";
    act->createmsgnode(message + ",recordid=" + id);
    act->SavedFromAction = true;
    return id + "Transaction commited";
  } catch (const std::exception& x) {
    store.ClientNotify = notify;
    std::string m = x.what();
    Trace("Action Save");
    Trace("uNexoDataObj\\SaveFromAction\\ Exception " + m);
    const auto* refusal = dynamic_cast<const qv::sql::SqlError*>(&x);
    const bool refused = refusal != nullptr;
    // A deadlock's victim refused no value: the whole action is rolled back
    // and answered for the client to send again.
    if (!refused || !refusal->DeadlockVictim()) {
      act->ValidationErrorInAction = true;
      act->errorinactionsave = true;
    }
    Trace("uNexoDataObj\\SaveFromAction\\ Checking InTransaction ");
    if (work && dbm->InTransaction()) {
      Trace("uNexoDataObj\\SaveFromAction\\ InTransaction - True ");
      Trace("uNexoDataObj\\SaveFromAction\\ RollBack ");
      work->Rollback();
      m = dbm->ClientTextOfFailure(x, "The save of " + e.transid());
    } else if (refused) {
      m = dbm->ClientTextOfFailure(x, "The save of " + e.transid());
    } else if (e.Validate && !e.Validate->error_fieldname.empty()) {
      m = WithErrorField(m, e.Validate->error_fieldname, e.Validate->error_row);
    }
    Trace(m);
    throw QvException(m);
  }
}

// ---- Load and save again

std::string TNexoDataObj::LoadAndSave(const std::string& pTransid, const std::string& pRecordId) {
  if (dbTransid != pTransid && dbresave) dbresave.reset();
  if (!dbresave) {
    dbresave = std::make_unique<TDbCall>();
    dbresave->Dbm = QvProvider->dbm;
    dbresave->qvprovider = QvProvider;
  }
  std::unique_ptr<TNestedTransaction> work;
  try {
    QvProvider->DeleteFromTransCheck();
    TDbCall& e = *dbresave;
    e.SetTransid(pTransid);
    dbTransid = pTransid;
    // Inside a transaction already open, a failure takes back only this
    // save. The record is read under its lock, held to the commit.
    work = std::make_unique<TNestedTransaction>(*dbm, gf().connectionname);
    const double id = gf().strtofloatz(pRecordId);
    e.StoreData->TakeFormLock();
    e.StoreData->TakeRecordLock(id);
    e.LoadData(id);
    if (const std::string refusal = WriteRefusal(e, TWrite::Save); !refusal.empty()) throw QvException(refusal);
    for (size_t i = 0; i < e.NewMaxRows.Count(); ++i)
      if (e.NewMaxRows[i] != "*")
        e.NewMaxRows[i] = std::to_string(e.StoreData->GetRowCount(static_cast<int>(i) + 1));
    const std::string invalid = e.ValidateData();
    if (!invalid.empty()) {
      Trace("LoadAndSave Validate error msg : " + invalid);
      throw QvException(invalid);
    }
    const std::string result = e.SaveData();
    work->Commit();
    dbresave.reset();
    return result;
  } catch (const std::exception& x) {
    if (work) work->Rollback();
    gf().ErrorInActionExecution = x.what();
    dbresave.reset();
    throw QvException(x.what());
  }
}

}  // namespace qv
