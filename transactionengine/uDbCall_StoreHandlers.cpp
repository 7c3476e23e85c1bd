// TDbCall: the store's two handlers of import saves, through which the
// process engine evaluates its expressions and registers its variables in
// the form's expression engine.
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"

namespace qv {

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
    Parser->RegisterVar(pVarname, VarTypeLetter(pVarDType), pVarValue);
  } else {
    Trace("dbcall/Parser is not assigned.");
  }
  Trace("SDRegVarToParser ends.");
}

}  // namespace qv
