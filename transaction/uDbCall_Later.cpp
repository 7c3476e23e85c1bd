// TDbCall: the members that later work fills: the application-schema mirror.
// Until then a member that would change data fails with
// "TDbCall.<member> is not available yet". The two store handlers of import
// saves are whole.
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uDbCall.h"

namespace qv {

namespace {

std::string NotAvailable(const char* member) {
  return std::string("TDbCall.") + member + " is not available yet";
}

[[noreturn]] void RaiseNotAvailable(const char* member) { throw QvException(NotAvailable(member)); }

}  // namespace

// ---- The store's handlers of import saves

std::string TDbCall::SDEvaluateExpr(const std::string& sExpression) {
  std::string result;
  Trace("SDEvaluateExpr starts...");
  if (Parser) {
    Trace("Evaluating Expression :" + sExpression);
    Parser->Evaluate(sExpression);
    result = Parser->Value;
    Trace("Result of Expression :" + result);
  } else {
    Trace("dbcall/Parser is not assigned.");
  }
  Trace("SDEvaluateExpr ends.");
  return result;
}

void TDbCall::SDRegVarToParser(const std::string& pVarname, const std::string& pVarDType,
                               const std::string& pVarValue) {
  Trace("SDRegVarToParser starts...");
  if (Parser) {
    Trace("Variablename :" + pVarname);
    Trace("Variablevalue :" + pVarValue);
    Parser->RegisterVar(pVarname, pVarDType.empty() ? 'c' : pVarDType[0], pVarValue);
  } else {
    Trace("dbcall/Parser is not assigned.");
  }
  Trace("SDRegVarToParser ends.");
}

// ---- The application schema

void TDbCall::SaveDataToAppDB(const std::string&, double, const std::string&) {
  RaiseNotAvailable("SaveDataToAppDB");
}

bool TDbCall::CreateAndSaveAppProps() { RaiseNotAvailable("CreateAndSaveAppProps"); }

void TDbCall::DeleteDataFromAppDB(const std::string&, double, const std::string&) {
  RaiseNotAvailable("DeleteDataFromAppDB");
}

}  // namespace qv
