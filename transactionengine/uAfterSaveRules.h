// What the after-save rule tables (automatic prints, form notifications, the
// out-queue) share: reading a form's rule rows inside the save's transaction
// and deciding a rule's condition.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qv {

class TDBManager;
class TDunmereEVAL;
class TXDS;

using TTraceLine = std::function<void(const std::string&)>;

// The rows of `sql` (a buffered query whose ":stransid" takes `transType`),
// opened; the statement is traced after `tracePrefix`. The query runs under
// a savepoint, so that a project without the table does not spoil the save's
// transaction; its failure raises.
std::unique_ptr<TXDS> OpenFormRules(TDBManager& dbm, const std::string& sql, const std::string& transType,
                                    const std::string& tracePrefix, const TTraceLine& trace);

// Which of the after-save rule tables hold rows for form `transType` (of
// any state: a hook still applies its own conditions), read with one query
// under one savepoint instead of one each. When that query fails (a project
// without one of the tables) every hook is answered as having rows, so that
// each reads its table as before. Never raises.
struct TAfterSaveRuleTables {
  bool prints = true, queue = true, notify = true;
};
// The tables that query reads.
inline constexpr const char* kAfterSaveRuleTables[] = {"QvAutoPrints", "qvoutqueues", "QvFormNotify"};
TAfterSaveRuleTables FormAfterSaveRuleTables(TDBManager& dbm, const std::string& transType, const TTraceLine& trace);

// Runs the work of one rule row (its condition and what it does) under a
// savepoint of the save's transaction on every engine that has one, so that
// a statement the database refuses undoes the rule's own work and leaves
// the save's transaction usable. A failure is written to the host's log,
// naming the rule (`table` and `rule`, its id or name) and the form, traced,
// and raised again as a QvException with its message (the caller's walk
// then stops as before); the save stands.
void RunRuleApart(TDBManager& dbm, const std::string& table, const std::string& rule, const std::string& transType,
                  const std::function<void()>& work, const TTraceLine& trace);

// The condition of a rule row: false without an expression engine, else true
// when `expression` yields "t" (any case). Evaluation failures raise.
bool RuleConditionHolds(TDunmereEVAL* parser, const std::string& expression, const TTraceLine& trace);

}  // namespace qv
