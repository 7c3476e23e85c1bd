/*
 * Reads a form's after-save rule rows and runs the work of each row apart from the save around it.
 * A caller opens the rows with OpenFormRules, walks them and passes each row's work to
 * RunRuleApart; that work tests the row's condition through RuleConditionHolds before it acts.
 * FormAfterSaveRuleTables tells beforehand which of the tables hold rows for the form. All of it
 * shares the save's transaction, which is why a query that may fail goes under a savepoint.
 */
#include "transactionengine/uAfterSaveRules.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "base/uServiceScope.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uHostLog.h"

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

TAfterSaveRuleTables FormAfterSaveRuleTables(TDBManager& dbm, const std::string& transType, const TTraceLine& trace) {
  TAfterSaveRuleTables found;
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(
      "select 'p' as qvrule from QvAutoPrints where stransid = :s1 union all "
      "select 'q' as qvrule from qvoutqueues where stransid = :s2 union all "
      "select 'n' as qvrule from QvFormNotify where stransid = :s3");
  for (const char* name : {"s1", "s2", "s3"}) q->parambyname(name).SetAsString(transType);
  // Where the call's definition read found the three tables, the query
  // cannot fail for a missing one and needs no savepoint.
  bool known = true;
  // One table whose fact is anything but Present is enough to take the savepoint path below.
  for (const char* table : kAfterSaveRuleTables)
    known = known && dbm.SchemaFacts.Fact(table, dbm.SchemaChanges()) == TSchemaFacts::TFact::Present;
  std::string error;
  if (known) {
    q->open();
  } else if (!dbm.TryUnderSavepoint([&] { q->open(); }, &error)) {
    trace("After-save rule tables not read together : " + error);
    return found;
  }
  // The defaults may turn false only once the query has opened; from here a flag is true just when
  // a row proves it. Rows p, p, n give prints and notify true and queue false.
  found = {false, false, false};
  for (q->first(); !q->eof(); q->next()) {
    const std::string kind = q->Fields(0).AsString();
    if (kind == "p") found.prints = true;
    if (kind == "q") found.queue = true;
    if (kind == "n") found.notify = true;
  }
  return found;
}

void RunRuleApart(TDBManager& dbm, const std::string& table, const std::string& rule, const std::string& transType,
                  const std::function<void()>& work, const TTraceLine& trace) {
  std::string error;
  // A refusal arrives either as a false return with error filled or as an exception; both leave
  // the text in error and share the reporting below.
  try {
    if (dbm.TryUnderSavepointEverywhere(work, &error)) return;
  } catch (const std::exception& x) {
    error = x.what();
  }
  TFailureLine line;
  const TServiceScope* scope = CurrentServiceScope();
  line.service = scope ? scope->name : std::string();
  line.operation = "After-save rule " + table + " " + rule + " of form " + transType;
  line.project = dbm.gf.connectionname;
  line.user = dbm.gf.username;
  line.message = "The rule failed; the save is kept";
  line.detail = error;
  WriteFailureLine(line);
  trace("After-save rule " + table + " " + rule + " failed: " + error);
  throw QvException(error);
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
  // Only t or T passes; a result such as true, 1 or an empty string counts as not met.
  return LowerCase(result) == "t";
}

}  // namespace qv
