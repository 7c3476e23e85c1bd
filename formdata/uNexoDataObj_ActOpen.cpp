// TNexoDataObj: preparing a new record of a form (or of each form of a page)
// that an action is about to open: the supplied values go into the store,
// every other plain field is computed from them, and the computed values
// come back as parser variables, the action engine's field list and the
// handler's answer.
#include <exception>

#include "actions/uDoCoreAction.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

void TNexoDataObj::BindEngineTo(const std::string& form) {
  if (!DbCall) {
    NewDbCall();
    DbCall->SetTransid(form);
    FinishDbCall();
    return;
  }
  // Another form rebuilds the engine's objects; the same form keeps its store.
  DbCall->SetTransid(form);
}

void TNexoDataObj::SupplyValue(const std::string& name, const std::string& variable,
                               TStringList& supplied) {
  const std::string source = !variable.empty() && variable[0] == ':' ? variable.substr(1) : variable;
  const std::string value = act ? act->CoreParser->GetVarValue(source) : std::string();
  if (!DbCall->Struct->GetField(name)) return;  // a name the form does not know
  Trace("Submiting values : " + name + "=" + value);
  DbCall->SubmitValue(name, value, "", 0, 0, 0);
  supplied.Add(name);
}

void TNexoDataObj::ComputeOpenFields(const std::string& prefix, const TStringList& supplied,
                                     std::string& answer) {
  TDbCall& e = *DbCall;
  for (const auto& owned : e.Struct->flds) {
    TFld* f = owned.get();
    if (f->AsGrid || f->ModeofEntry == "select" || supplied.IndexOf(f->FieldName) >= 0) continue;
    const int rows = e.StoreData->GetRowCount(f->FrameNo);
    const int row = rows > 0 ? rows : 1;
    try {
      e.Validate->EnterField(f->FieldName, row);
    } catch (const std::exception&) {
      continue;  // a field that cannot be computed is left out
    }
    const std::string value = e.StoreData->GetFieldValue(f->FieldName, row);
    if (value.empty()) continue;
    e.Parser->RegisterVar(f->FieldName, VarTypeLetter(f->DataType), value);
    Trace("Register Var : " + f->FieldName + "=" + value);
    answer += prefix + f->FieldName + "=" + value + ",";
    if (act) act->flist.Add(prefix + f->FieldName);
  }
}

std::string TNexoDataObj::OpenDataInAction(const std::string& s, pugi::xml_node rnode) {
  Trace("Executing Open TSruct from action");
  Trace("Creating dbcall");
  TStringList supplied;
  BindEngineTo(s);
  CheckForAccess(DbCall->transid());
  for (pugi::xml_node c = rnode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    SupplyValue(c.attribute("n").value(), c.attribute("v").value(), supplied);
  }
  std::string answer;
  ComputeOpenFields("", supplied, answer);
  return answer;
}

std::string TNexoDataObj::PageDataInAction(const std::string& s, pugi::xml_node rnode) {
  Trace("Executing Page Data load from action");
  Trace("Creating dbcall");
  TStringList supplied;  // shared by the page's forms
  std::string answer;
  for (int k = 1;; ++k) {
    const std::string form = TGeneralFunctions::GetNthString(s, k);
    if (form.empty()) break;
    BindEngineTo(form);
    CheckForAccess(form);
    for (pugi::xml_node c = rnode.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const std::string n = c.attribute("n").value();
      const size_t dot = n.find('.');
      const std::string formPart = dot == std::string::npos ? std::string() : n.substr(0, dot);
      Trace("Sname in page : " + formPart);
      if (formPart != form) continue;
      SupplyValue(n.substr(dot + 1), c.attribute("v").value(), supplied);
    }
    ComputeOpenFields(form + ".", supplied, answer);
  }
  return answer;
}

}  // namespace qv
