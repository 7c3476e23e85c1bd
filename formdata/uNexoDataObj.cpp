// TNexoDataObj: life cycle, the three builders of the transaction engine,
// the action engine with its callbacks, and the request's global variables.
#include "formdata/uNexoDataObj.h"

#include <algorithm>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uServerNames.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uGetDependencies.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

TNexoDataObj::TNexoDataObj() = default;

TNexoDataObj::~TNexoDataObj() {
  Trace("Freeing DbCall Resources");
  // A parser still lent to an action engine belongs to an engine freed
  // below: the action engines give theirs back first.
  const auto giveBack = [](TDoCoreAction& a) {
    a.GiveBackParser();
    a.MainValidate = nullptr;
    a.StoreData = nullptr;
    a.SDef = nullptr;
  };
  if (act) giveBack(*act);
  for (const auto& a : retiredActs_) giveBack(*a);
  DbCall.reset();
  dbresave.reset();
  retired_.clear();
  Trace("Freeing Action Obj Resources");
  act.reset();
  retiredActs_.clear();
}

TGeneralFunctions& TNexoDataObj::gf() const {
  if (!dbm) throw QvException("The form data object has no database manager");
  return dbm->gf;
}

void TNexoDataObj::Trace(std::string_view text) const {
  if (dbm) dbm->gf.DoDebug.Line(text);
}

bool TNexoDataObj::Traced() const { return dbm && dbm->gf.DoDebug.Writes(); }

pugi::xml_node TNexoDataObj::RequestRoot() const {
  return XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
}

TDunmereEVAL& TNexoDataObj::Parser() const {
  if (!DbCall || !DbCall->Parser) throw QvException("The form data object has no form");
  return *DbCall->Parser;
}

// ---- Building the transaction engine

TDbCall& TNexoDataObj::NewDbCall() {
  Trace("Creating DbCall");
  if (DbCall) retired_.push_back(std::move(DbCall));
  conditions_.clear();
  accessChecked_ = false;
  DbCall = std::make_unique<TDbCall>();
  DbCall->Dbm = dbm;
  DbCall->qvprovider = QvProvider;
  if (storedDefinition_) {
    DbCall->StoredDefinition = std::move(storedDefinition_);
    DbCall->StoredDefinitionOf = storedDefinitionOf_;
    storedDefinition_.reset();
  }
  DbCall->act = act.get();
  GateEngine(*DbCall);
  return *DbCall;
}

void TNexoDataObj::FinishDbCall() {
  if (DbCall->Validate) DbCall->Validate->FastDataFlag = FastDataFlag;
  NoteServerVariables();
}

void TNexoDataObj::CreateAndSetDbCall(const std::string& transid, const std::string& sxml,
                                      std::shared_ptr<pugi::xml_document> StructXml) {
  // A request's empty form name would leave an engine without a form for
  // every step after this one.
  if (Trim(transid).empty()) throw QvException("transid tag not specified in parameter");
  TDbCall& e = NewDbCall();
  if (StructXml) {
    e.sxml = std::move(StructXml);
  } else if (!sxml.empty()) {
    auto doc = std::make_shared<pugi::xml_document>();
    std::string error;
    if (!LoadXmlWithin(*doc, sxml, RequestXmlLimits(), error)) throw QvException("Invalid structure xml : " + error);
    e.sxml = std::move(doc);
  } else {
    Trace("Structure xml not received from client");
  }
  gf().FastDataFlag = FastDataFlag;
  e.SetTransid(transid);
  FinishDbCall();
}

void TNexoDataObj::CreateAndSetDbCallWithStored(const std::string& transid, const std::string& sxml,
                                                std::shared_ptr<const pugi::xml_document> stored) {
  storedDefinition_ = std::move(stored);
  storedDefinitionOf_ = transid;
  CreateAndSetDbCall(transid, sxml, nullptr);
}

void TNexoDataObj::CreateAndSetDbCall(const std::string& actName, const std::string& transid,
                                      const std::string& fldlist, const std::string& visibleDCs,
                                      const std::string& fglist, const std::string& fillgriddc,
                                      std::shared_ptr<pugi::xml_document> sxml) {
  TDbCall& e = NewDbCall();
  e.sxml = std::move(sxml);
  e.CreateObjects(actName, transid, fldlist, visibleDCs, fglist, fillgriddc);
  FinishDbCall();
}

void TNexoDataObj::CreateAndSetDbCallForAPI(const std::string& transid, const std::string& sxml,
                                            std::shared_ptr<pugi::xml_document> StructXml) {
  if (StructXml || !sxml.empty()) {
    CreateAndSetDbCall(transid, sxml, std::move(StructXml));
    return;
  }
  TDbCall& e = NewDbCall();
  TXmlDoc stored = QvProvider->GetStructure("tstructs", transid, "", "");
  pugi::xml_node top = stored ? stored->document_element() : pugi::xml_node();
  if (!top || (std::string(top.name()) == "root" && !top.first_child()))
    throw QvException("TStructure [" + transid + "] not available...");
  auto doc = std::make_shared<pugi::xml_document>();
  doc->reset(*stored);
  {
    TGetDependencies deps(QvProvider, transid, doc);
    deps.GetDependencies();
  }
  e.sxml = std::move(doc);
  gf().FastDataFlag = FastDataFlag;
  e.SetTransid(transid);
  FinishDbCall();
}

// ---- The action engine

void TNexoDataObj::CreateActionObj(const std::string& transid, const std::string& stype) {
  Trace("Creating Action object");
  // A replaced action engine stays alive: engines built before still borrow it.
  if (act) retiredActs_.push_back(std::move(act));
  act = std::make_unique<TDoCoreAction>(QvProvider);
  TDoCoreAction& a = *act;
  a.qvp = QvProvider;
  a.stype = stype;
  a.sName = transid;
  a.transid = transid;
  a.iviewtable.clear();
  if (XMLDoc) {
    a.NoteRequest(*XMLDoc);
    a.tmpxml = XMLDoc;
  }
  a.SaveFromAction = [this] { return SaveFromAction(); };
  a.LoadDataInAction = [this](const std::string& s, pugi::xml_node n) {
    return LoadDataInAction(s, n);
  };
  a.OpenDataInAction = [this](const std::string& s, pugi::xml_node n) {
    return OpenDataInAction(s, n);
  };
  a.PageDataInAction = [this](const std::string& s, pugi::xml_node n) {
    return PageDataInAction(s, n);
  };
  a.SetValueInAction = [this](pugi::xml_node n) { SetValueInAction(n); };
  a.DoFillInAction = [this](pugi::xml_node n) { DoFillInAction(n); };
  a.DeleteDataInAction = [this] { return DeleteDataInAction(); };
  a.CancelDataInAction = [this] { return CancelDataInAction(); };
  a.PostIviewFromAction = [this](pugi::xml_node n) { return PostIviewFromAction(n); };
  a.CopyCSVToDCInAction = [this](const std::string& f, const std::string& t,
                                 const std::string& h, const std::string& s,
                                 const TStringList& l) { CopyCSVToDCInAction(f, t, h, s, l); };
  a.SetValueForScript = [this](const std::string& v) { return SetValueForScript(v); };
  a.CancelDataForScript = [this](const std::string& t, const std::string& r,
                                 const std::string& m) { return CancelDataForScript(t, r, m); };
  a.CancelDataForAction = [this](const std::string& r) { return CancelDataForAction(r); };
  a.LoadDataInScript = [this](const std::string& s, const std::string& v) {
    return LoadDataInScript(s, v);
  };
  a.DeleteDataInScript = [this](const std::string& t, const std::string& r,
                                const std::string& s) { return DeleteDataInScript(t, r, s); };
  a.SaveRefusal = [this](TDbCall& e) { return WriteRefusal(e, TWrite::Save); };
  a.ViewRefusal = [this](TDbCall& e) { return ReadRefusal(e); };
  a.StoredViewRefusal = [this](const std::string& form, const std::string& recordId) {
    return StoredAttachmentRefusal(form, recordId);
  };
  if (DbCall) {
    a.MainValidate = DbCall->Validate;
    a.StoreData = DbCall->StoreData.get();
    DbCall->act = act.get();
  }
}

// ---- Variables from the request

void TNexoDataObj::NoteServerVariables() const {
  // Before any request value arrives, the engine holds what the server set:
  // the session, application and system variables (form fields aside). Names
  // only join a table, so its first names and their positions tell them.
  serverNames_.mark = 0;
  serverNames_.count = 0;
  serverNames_.notServer.clear();
  if (!DbCall || !DbCall->Parser) return;
  const TDunmereEVAL& parser = *DbCall->Parser;
  TStructDef* sd = DbCall->Struct.get();
  // The evaluator's names are lower case already and each stands once.
  const std::vector<std::string>& names = parser.Varlist;
  std::vector<char>& notServer = serverNames_.notServer;
  notServer.assign(names.size(), 0);
  if (sd && sd->flds.size() < names.size()) {
    // Looked up from the smaller side: a form usually has far fewer fields
    // than its evaluator has names.
    for (const auto& f : sd->flds)
      if (const int at = parser.VarIndex(f->FieldName); at >= 0) notServer[static_cast<size_t>(at)] = 1;
  } else if (sd) {
    for (size_t i = 0; i < names.size(); ++i) notServer[i] = sd->GetFieldIndex(names[i]) >= 0;
  }
  serverNames_.mark = parser.NamesMark();
  serverNames_.count = names.size();
}

void TNexoDataObj::NoteServerVariablesAgain() const {
  NoteServerVariables();
  // Noted on an engine already at work: the values the request gave it are
  // the request's, not the server's.
  const TDunmereEVAL& parser = *DbCall->Parser;
  for (size_t i = 0; i < serverNames_.count; ++i)
    if (!serverNames_.notServer[i] && parser.IsOutsideValue(parser.Varlist[i])) serverNames_.notServer[i] = 1;
}

bool TNexoDataObj::ServerVariable(const std::string& name) const {
  const std::string lower = LowerCase(Trim(name));
  if (IsServerName(lower)) return true;
  if (DbCall && DbCall->Parser) {
    const TDunmereEVAL& parser = *DbCall->Parser;
    // The engine was rebuilt in place (another form on the same engine) or
    // another one stands in for it since the names were noted: the notes
    // are of the engine in use, as a fresh one would have them.
    if (parser.NamesMark() != serverNames_.mark) NoteServerVariablesAgain();
    const int at = parser.VarIndex(lower);
    if (at >= 0 && static_cast<size_t>(at) < serverNames_.count && !serverNames_.notServer[static_cast<size_t>(at)])
      return true;
  }
  if (!dbm) return false;
  const TGeneralFunctions& g = dbm->gf;
  if (g.AppVars)
    for (size_t i = 0; i < g.AppVars->Count(); ++i)
      if (SameText(g.AppVars->Names(i), lower)) return true;
  if (g.UserVars)
    for (const std::string& entry : g.UserVars->Items())
      if (SameText(entry.substr(0, entry.find('=')), lower)) return true;
  return false;
}

void TNexoDataObj::RegisterRequestVar(const std::string& name, char type,
                                      const std::string& value) {
  if (ServerVariable(name)) {
    Trace("Request variable ignored, the server sets it : " + name);
    return;
  }
  Parser().RegisterOutsideVar(name, type, value);
}

void TNexoDataObj::RegisterGlobalVars() {
  Trace("Registering Global variables data ");
  if (pugi::xml_node globals = RequestRoot().child("globalvars")) {
    for (pugi::xml_node n = globals.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      const std::string dt = n.attribute("dt").value();
      const std::string value = n.text().get();
      RegisterRequestVar(n.name(), VarTypeLetter(dt), value);
      if (Traced()) Trace(std::string("Register Global Var : ") + n.name() + "=" + value);
    }
  }
  Trace("Registering Global variables data over");
}

}  // namespace qv
