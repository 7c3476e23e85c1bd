#include "transactionengine/uAfterSaveRules.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"

namespace qv {

std::unique_ptr<TXDS> OpenFormRules(TDBManager& dbm, const std::string& sql, const std::string& transType,
                                    const std::string& tracePrefix, const TTraceLine& trace) {
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(sql);
  q->parambyname("stransid").SetAsString(transType);
  trace(tracePrefix + q->GetSqlText());
  std::string error;
  if (!dbm.TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
  return q;
}

bool RuleConditionHolds(TDunmereEVAL* parser, const std::string& expression, const TTraceLine& trace) {
  trace("EvaluateExpr starts...");
  if (!parser) {
    trace("Parser is not assigned.");
    return false;
  }
  trace("Evaluating Expression :" + expression);
  parser->Evaluate(expression);
  const std::string result = parser->Value;
  trace("Result of Expression :" + result);
  trace("EvaluateExpr ends.");
  return LowerCase(result) == "t";
}

}  // namespace qv
