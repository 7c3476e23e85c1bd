// TQvPEG: the object, the save-time start, the expression bridge and the
// rule walk with its sub-task tests.
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"

#include "base/uStrUtils.h"
#include "database/uCommittedRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "workflow/uPublishToRMQ.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;
using peg::Col;
using peg::ColOrEmpty;
using peg::Text;

TQvPEG::TQvPEG(TStructDef* pStructDef) : TQvPEGBase(pStructDef) {}
TQvPEG::~TQvPEG() = default;

// Registers how a TQvPEG is made, so that code which knows only TQvPEGBase can get one through the
// factory.
void InstallQvPEG() {
  SetQvPEGFactory([](TStructDef* sdef) -> std::unique_ptr<TQvPEGBase> {
    return std::make_unique<TQvPEG>(sdef);
  });
}

// Lets a step that reports itself as not available pass with a trace line under the name `member`.
// Any other exception goes on to the caller.
void TQvPEG::Later(const char* member, const std::function<void()>& work) {
  try {
    work();
  } catch (const QvPEGNotAvailable& x) {
    Trace(std::string(member) + "/ " + x.what());
  }
}

// ---- plumbing

TDBManager& TQvPEG::Dbm() const { return *structdef->qvprovider->dbm; }
TQvProvider& TQvPEG::Provider() const { return *structdef->qvprovider; }
TGeneralFunctions& TQvPEG::gf() const { return Dbm().gf; }
void TQvPEG::Trace(const std::string& text) const { gf().DoDebug.Msg(text); }
void TQvPEG::LogError(const std::string& text) const {
  Trace(text);
  gf().DoDebug.Log(gf().Qvp_logstr + text);
}
// Reads the field in row 1, and answers an empty text when no form callback is set.
std::string TQvPEG::FormValue(const std::string& field) const {
  return GetFieldValue ? GetFieldValue(field, 1) : std::string();
}
// Wraps a column in the database's lower-case function. The queries here pair it with a value put
// through LowerCase, so names match whatever their case; both sides are needed.
std::string TQvPEG::Lower(const std::string& col) const { return gf().SQLLower + "(" + col + ")"; }

// Answers an opened, buffered result that the caller owns. Errors are not caught here, so callers
// that must go on after one run it inside Guard or a savepoint.
std::unique_ptr<TXDS> TQvPEG::Query(const std::string& sql, const qv::sql::Params& params) const {
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->SetBuffered(true);
  x->SetSqlText(sql);
  x->AssignParams(params);
  x->open();
  return x;
}

// Takes the column from the first row only. No row and an empty value look the same to the caller.
std::string TQvPEG::Scalar(const std::string& sql, const qv::sql::Params& params,
                           const std::string& col) const {
  std::unique_ptr<TXDS> x = Query(sql, params);
  return x->isempty() ? std::string() : x->fieldbyname(col).AsString();
}

std::string TQvPEG::NewId() const {
  const double id = Dbm().Gen_id(Dbm().Connection);
  // The generator answers a double, and printing that directly would give "12.000000" for 12; the
  // cast gives "12".
  return std::to_string(static_cast<long long>(id));
}

// Runs `work` under a savepoint and turns its failure into false, a trace line and, if asked for,
// the error text. Callers that ignore the answer set their result beforehand, so a failed query
// leaves that default standing.
bool TQvPEG::Guard(const std::string& prefix, const std::function<void()>& work,
                   std::string* failure) const {
  std::string error;
  if (Dbm().TryUnderSavepoint(work, &error)) return true;
  Trace(prefix + error);
  if (failure) *failure = error;
  return false;
}

// ---- start

void TQvPEG::CheckQvProcessDef() {
  sPEGGlobalKeyValue.clear();
  sPEGTask_EventDateTime.clear();
  CheckQvProcessDef_PEGV2();
}

// Starts each process defined for the form. A process that fails is logged and the next one is
// tried, so the save goes on without it; only a refusal in sStartRefusal ends the loop and is
// raised to the caller.
void TQvPEG::CheckQvProcessDef_PEGV2() {
  Trace("CheckQvProcessDef_PEGV2 starts...");
  sStartRefusal.clear();
  try {
    std::unique_ptr<TXDS> makes = structdef->qvprovider->CheckQvProcessDef(TransType, "v2");
    if (!makes) throw QvException("the form's process definitions could not be read");
    if (makes->isempty()) {
      Trace("CheckQvProcessDef_PEGV2/Process not found for this transaction.");
      return;
    }
    for (makes->first(); !makes->eof(); makes->next()) {
      const std::string process = makes->fieldbyname("processname").AsString();
      // Each process starts under a savepoint of its own, so that a walk that
      // fails part-way leaves nothing of that process and the others go on.
      std::string failure;
      const bool ok = Dbm().TryUnderSavepointEverywhere(
          [&] {
            // A null result means the definitions could not be read, which differs from having no
            // rows. Raising here makes it a failure of this process alone.
            std::unique_ptr<TXDS> defs = GetQvProcessDef(TransType, process);
            if (!defs) throw QvException("the definitions of process " + process + " could not be read");
            defs->first();
            // The walk of the process before may have set this to false after its make. Each
            // process has to begin with its own first make.
            bIsFirstMake = true;
            sWalkFailure.clear();
            EVALProcessSet(defs.get(), "0", "");
            // A failure that was noted and not raised is raised here, still inside the savepoint,
            // so that the process counts as failed and is undone.
            if (!sWalkFailure.empty()) throw QvException(sWalkFailure);
          },
          &failure);
      if (!ok) LogError("\\uQvPEG\\CheckQvProcessDef_PEGV2 - " + process + ": " + failure);
      if (!sStartRefusal.empty()) break;
    }
  } catch (const std::exception& x) {
    LogError(std::string("\\uQvPEG\\CheckQvProcessDef_PEGV2 - ") + x.what());
  }
  Trace("CheckQvProcessDef_PEGV2 ends.");
  // This stands after the catch on purpose: raised inside the try, the refusal would only be
  // logged and the save would go through.
  if (!sStartRefusal.empty()) throw QvException(sStartRefusal);
}

// Reads the active definition rows of a form, for one process or, with an empty name, for all. It
// answers null when the query failed and an empty result when nothing matched, and callers must
// tell the two apart.
std::unique_ptr<TXDS> TQvPEG::GetQvProcessDef(const std::string& Transid,
                                              const std::string& ProcessName) {
  std::string sql =
      "SELECT ppm.powner as processowner, ppm.pownerflg as processownerflg, ppm.amendment, pdv.* "
      "FROM qvprocessdefv2 pdv JOIN qvpdef_peg_processmaster ppm ON pdv.processname = ppm.caption "
      "WHERE " + Lower("pdv.transid") + "=:tr and " + Lower("pdv.active") + "='t'";
  qv::sql::Params params{Text("tr", LowerCase(Transid))};
  if (!ProcessName.empty()) {
    sql += " and " + Lower("pdv.processname") + "=:pn";
    params.push_back(Text("pn", LowerCase(ProcessName)));
  }
  // Processes marked for amendment are chosen only for a form with amendments and no process name.
  // In the other cases they are left out, and a null or empty mark counts as not marked.
  if (structdef->IsAmendmentEnabled && ProcessName.empty())
    sql += " and " + Lower("ppm.amendment") + "='t'";
  else
    sql += " and (ppm.amendment is null or ppm.amendment = '' or " + Lower("ppm.amendment") + "<>'t')";
  // The walk depends on this order: its if and else rows and its groups of tasks have a meaning
  // only in sequence.
  sql += " order by pdv.indexno, pdv.subindexno";
  std::unique_ptr<TXDS> defs;
  std::string error;
  if (!Dbm().TryUnderSavepoint([&] { defs = Query(sql, params); }, &error)) {
    Trace("GetQvProcessDef Error : " + error);
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uQvPEG\\GetQvProcessDef - " + error);
    return nullptr;
  }
  return defs;
}

// The form's own evaluator goes before the parser. With neither, the result is empty, which the
// walk takes as a condition that does not hold.
std::string TQvPEG::EvalExpr(const std::string& sExpression) {
  Trace("EvalExpr starts... ");
  std::string result;
  if (SDEvaluateExpr) {
    result = SDEvaluateExpr(sExpression);
  } else if (Parser) {
    Parser->Evaluate(sExpression);
    result = Parser->Value;
  } else {
    Trace("EvalExpr/unable evaluate Expr " + sExpression);
  }
  Trace("Result of EvalExpr : " + result);
  Trace("EvalExpr ends. ");
  return result;
}

// Prefers the form's callback to the parser, as EvalExpr does, so that a variable lands where the
// expressions using it are evaluated.
void TQvPEG::RegisterToParser(const std::string& pVarname, const std::string& pVarDType,
                              const std::string& pVarValue) {
  Trace("RegisterToParser starts... ");
  if (SDRegVarToParser) {
    SDRegVarToParser(pVarname, pVarDType, pVarValue);
  } else if (Parser) {
    Parser->RegisterVar(pVarname, VarTypeLetter(pVarDType), pVarValue);
  } else {
    Trace("RegisterToParser/unable register variable " + pVarname);
  }
  Trace("RegisterToParser ends. ");
}

// ---- rule walk

void TQvPEG::EVALProcessSet(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask) {
  // No `atEnd` is given, so a walk at save time reports nothing about the process having ended.
  TWalkSteps steps;
  steps.firstMakeCondition = true;
  steps.open = [this](TXDS* rows, const std::string& priorIndex, const std::string& priorTask) {
    return AddRecToQvActiveTasks(rows, priorIndex, priorTask);
  };
  // At save time a row passed over leaves no trace in the tables.
  steps.skip = [](TXDS&) {};
  WalkRules(defs, PriorIndex, PriorTask, steps);
}

// Goes through the rows from where `defs` stands, not from the first, and opens the next task or
// group of tasks through `steps`. It works on members that earlier walks left behind:
// bIsFirstMake, bCurMakeIsSubTask with its parent, and sPEGGlobalKeyValue.
void TQvPEG::WalkRules(TXDS* defs, const std::string& PriorIndex, const std::string& PriorTask,
                       const TWalkSteps& steps) {
  Trace("EVALProcessSet starts...");
  bIsCurrentPEGTask = false;
  // `goesOn`: the walk opened a task, brought a parent back or stopped at a
  // sub task whose sibling is still open; the process has not ended here.
  bool taskOpened = false, goesOn = false, subTasksDone = false, firstRow = true;
  peg::TRuleLines rules;
  bool& stop = rules.stop;
  bool& condition = rules.condition;
  try {
    if (!defs->isempty())
      Trace("EVALProcessSet/ Current Record No : " + std::to_string(defs->Result()->RecNo() + 1));
    for (; !defs->eof() && !stop; defs->next()) {
      const std::string command = LowerCase(defs->fieldbyname("tasktype").AsString());
      if (firstRow) {
        // A walk can begin in the middle of a definition. If its first row is an else, the branch
        // before it counts as the one followed, and this branch must not be taken as well.
        if (command == "else" || command == "else if") rules.branchTaken = true;
        firstRow = false;
      }
      const std::string applicability = defs->fieldbyname("applicability").AsString();
      const std::string grouping = LowerCase(defs->fieldbyname("groupwithprior").AsString());
      const std::string indexNo = defs->fieldbyname("indexno").AsString();
      // A row with no command that begins a new group stands outside the conditions above it, so
      // an earlier false condition does not hold it back.
      if (!taskOpened && Trim(command).empty() && grouping == "f") condition = true;
      Trace("Command : " + command + ".  Condition : " + applicability + ".  Grouping : " + grouping);
      // Passed on as a function, so that an expression is evaluated only if the rule line needs
      // it.
      auto holds = [&] { return LowerCase(EvalExpr(applicability)) == "t"; };
      // The applicability of the opening make decides about the whole process: if it does not
      // hold, the walk ends with nothing opened or written for it.
      if (steps.firstMakeCondition && indexNo == "1" && command == "make" && !Trim(applicability).empty()) {
        Trace("Evaluating condition for first make.");
        condition = holds();
        if (!condition) break;
      }
      if (rules.Step(command, holds)) continue;
      // A task row.
      if (taskOpened && !grouping.empty() && grouping != "t") {
        stop = true;
        continue;
      }
      // Set before any task of the group is opened, so that it names the index of the group's
      // first row while they are.
      if (grouping == "f") sQvGroupWithPriorIndex = indexNo;
      const std::string process = defs->fieldbyname("processname").AsString();
      const std::string task = defs->fieldbyname("taskname").AsString();
      if (Trim(task).empty()) continue;
      const std::string taskType = defs->fieldbyname("tasktype").AsString();
      const std::string parent = defs->fieldbyname("parenttaskname").AsString();
      const bool isSubTask = !Trim(parent).empty();
      const std::string keyField = defs->fieldbyname("keyfield").AsString();
      // In later walks the key value stays as it was set, unless the steps ask for it on each row:
      // the form's field may have changed since the process started.
      if (steps.keyEachRow || bIsFirstMake) sPEGGlobalKeyValue = FormValue(keyField);
      Trace("EVALProcessSet/ProcessName : " + process + ". TaskName : " + task);
      std::string taskId, outcome;
      // Set once a sub task of this walk was found acted on; the sub tasks after it are then
      // passed over, without a call of steps.skip.
      if (isSubTask && subTasksDone) {
        Trace("EVALProcessSet/ Skipping SubTask " + task);
        outcome = "skipped";
      } else if (condition) {
        if (SameText(taskType, "make") && bIsFirstMake) {
          // One record runs a process's instance of a key value; records
          // that start it at once wait for each other here.
          LockProcessInstance(TransType, sPEGGlobalKeyValue);
          if (const std::string other = OtherRecordOfInstance(process, sPEGGlobalKeyValue); !other.empty()) {
            sStartRefusal = "The process " + process + " already runs for record " + other + " with " + keyField +
                            " " + sPEGGlobalKeyValue + "; another record of that " + keyField + " cannot start it.";
            // The text is kept in the member as well as raised, because the savepoint of the
            // caller turns the exception into a logged failure; the member is what tells a refusal
            // from an error.
            throw QvException(sStartRefusal);
          }
          // True only while the make itself is being opened.
          bIsCurrentPEGTask = true;
          // Remembered for the rows and walks that follow: they decide by it whether a row that is
          // no sub task may open, or whether the parent has to come back first.
          bCurMakeIsSubTask = isSubTask;
          sCurMakeTasksParent = parent;
          Trace("EVALProcessSet/ Calling AddRecToQvActiveTasks / PEG init for this transaction.");
          taskId = steps.open(defs, PriorIndex, PriorTask);
          bIsCurrentPEGTask = false;
          outcome = "made";
        } else if (!bCurMakeIsSubTask || isSubTask) {
          // Sub tasks open one at a time; once one of them has been acted on,
          // the walk goes on past them.
          std::string siblings;
          if (HasSubTasks(process, parent, sPEGGlobalKeyValue, siblings)) {
            // Three cases: a sibling still open ends the walk with nothing opened; this task
            // already acted on lets the walk go on past the sub tasks; otherwise it is this task's
            // turn.
            if (HasActiveSubTasks(process, parent, sPEGGlobalKeyValue, siblings))
              stop = goesOn = true;
            else if (HaveSubTasksCompleted(process, task, sPEGGlobalKeyValue))
              subTasksDone = true;
            else
              taskId = steps.open(defs, PriorIndex, PriorTask);
          } else {
            taskId = steps.open(defs, PriorIndex, PriorTask);
          }
        } else {
          // The walk follows a sub task and has left its siblings: the parent
          // task comes back.
          Trace("EVALProcessSet/ Getting parent tasks XDS.");
          // These rows come from the tasks opened earlier for this key value and not from the
          // definitions, so the parent comes back as it was opened.
          std::unique_ptr<TXDS> parentRows =
              GetParentTaskXDSOfSubTask(process, sCurMakeTasksParent, sPEGGlobalKeyValue);
          if (parentRows) parentRows->first();
          bIsParentTask = true;
          struct TParent {
            bool& f;
            // Clears the mark even when opening the parent raises, so that no later task is taken
            // for a returning parent.
            ~TParent() { f = false; }
          } asParent{bIsParentTask};
          taskId = steps.open(parentRows.get(), PriorIndex, PriorTask);
          // The row at hand is not opened now; the parent has to be acted on before the process
          // moves past it.
          stop = goesOn = true;
        }
        if (!taskId.empty()) taskOpened = true;
      } else {
        Trace("EVALProcessSet/ Skipping PEG init for this transaction.");
        outcome = "skipped";
        steps.skip(*defs);
      }
      // The first make gets its status row whether it was made or skipped, and `taskId` is
      // replaced by what that call answers. Only a task that was made goes on to the steps below.
      if (SameText(taskType, "make") && bIsFirstMake) {
        taskId = AddRecToQvActiveTaskStatus(defs, taskId, outcome);
        GetTaskParams(process, task, sPEGGlobalKeyValue, TransType);
        if (outcome == "made") {
          // Cleared before the steps that follow, so that a later make row is not taken for the
          // start of the process again.
          bIsFirstMake = false;
          PegInit_PEGV2(defs);
          AddRecToQvProcess(defs, taskId, "made");
          // An automatic forward that is not available is traced, and the start of the process
          // stands.
          Later("DoAutoForwardForSameUser", [&] { DoAutoForwardForSameUser(taskId); });
          break;
        }
        stop = true;
      }
    }
    Trace("EVALProcessSet ends.");
  } catch (const std::exception& x) {
    Trace(std::string("Error in EVALProcessSet ") + x.what());
    // Raised again so that the savepoint around the walk can undo what was written.
    throw;
  }
  // Reached only by a walk that did not fail. False says that nothing was opened and nothing is
  // waited for, so the process has come to its end.
  if (steps.atEnd) steps.atEnd(taskOpened || goesOn);
}

// Answers whether the parent has active sub tasks and gives their lower-case names in `Siblings`
// as one quoted list, the asking task among them. A row without a parent is answered at once,
// without a query.
bool TQvPEG::HasSubTasks(const std::string& Process, const std::string& Parent,
                         const std::string&, std::string& Siblings) {
  Siblings.clear();
  if (Trim(Parent).empty()) return false;
  bool found = false;
  Guard("Error in HasSubTasks ", [&] {
    std::unique_ptr<TXDS> x = Query(
        "select taskname from qvprocessdefv2 where " + Lower("processname") + "=:pn and " +
            Lower("parenttaskname") + "=:pt and " + Lower("active") + "='t' order by indexno, subindexno",
        {Text("pn", LowerCase(Process)), Text("pt", LowerCase(Parent))});
    if (x->isempty()) return;
    found = true;
    std::vector<std::string> names;
    for (x->first(); !x->eof(); x->next()) names.push_back(LowerCase(x->fieldbyname("taskname").AsString()));
    Siblings = peg::QuotedNames(names);
  });
  return found;
}

// Takes the quoted list made by HasSubTasks apart again, so that the names can be bound as
// parameters. A failed query counts as none open.
bool TQvPEG::HasActiveSubTasks(const std::string& Process, const std::string&,
                               const std::string& KeyValue, const std::string& Siblings) {
  bool open = false;
  Guard("Error in HasActiveSubTasks ", [&] {
    open = AnyTaskOpen(Process, KeyValue, peg::UnquotedNames(Siblings));
  });
  return open;
}

// A task is open while it has a row in QvActiveTasks and no row with its taskid in
// QvActiveTaskStatus.
bool TQvPEG::AnyTaskOpen(const std::string& Process, const std::string& KeyValue,
                         const std::vector<std::string>& names) {
  // Without names the statement would hold "in ()", which is not valid SQL.
  if (names.empty()) return false;
  std::string in;
  qv::sql::Params params{Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue))};
  for (size_t i = 0; i < names.size(); ++i) {
    // Each name gets a parameter of its own: two names give "in (:n0,:n1)", with n0 and n1 bound
    // in the same order.
    const std::string p = "n" + std::to_string(i);
    in += (i ? "," : "") + (":" + p);
    params.push_back(Text(p.c_str(), LowerCase(names[i])));
  }
  const std::string sql = "select t.taskid from QvActiveTasks t where " + Lower("t.processname") + "=:pn and " +
                          Lower("t.taskname") + " in (" + in + ") and " + Lower("t.keyvalue") +
                          "=:kv and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)";
  // Open as this transaction wrote it, or as another action on the process
  // (which waited for the process's lock) committed it.
  if (!Query(sql, params)->isempty()) return true;
  // When the transaction does not keep an older view, the query above has already seen what others
  // committed, and a second one would add nothing.
  if (!KeepsOlderView(Dbm())) return false;
  // This reading does not show the status rows this transaction has yet to commit, so a task acted
  // on here would still look open. ActedOnHere takes those out.
  std::unique_ptr<TXDS> x = QueryNow(sql, params);
  for (x->first(); !x->eof(); x->next())
    if (!ActedOnHere(x->fieldbyname("taskid").AsString())) return true;
  return false;
}

// Looks at this one task, not at its siblings: any status row for it under the key value is
// enough, whatever the status says.
bool TQvPEG::HaveSubTasksCompleted(const std::string& Process, const std::string& Task,
                                   const std::string& KeyValue) {
  bool done = false;
  Guard("Error in HaveSubTasksCompleted ", [&] {
    std::unique_ptr<TXDS> x = Query(
        "select taskid from QvActiveTaskStatus where " + Lower("processname") + "=:pn and " +
            Lower("taskname") + "=:tn and " + Lower("keyvalue") + "=:kv",
        {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)), Text("kv", LowerCase(KeyValue))});
    done = !x->isempty();
  });
  return done;
}

// Answers null when the query failed, and an empty result when the parent was never opened for
// this key value.
std::unique_ptr<TXDS> TQvPEG::GetParentTaskXDSOfSubTask(const std::string& Process,
                                                        const std::string& Parent,
                                                        const std::string& KeyValue) {
  std::unique_ptr<TXDS> rows;
  Guard("Error in GetParentTaskXDSOfSubTask ", [&] {
    rows = Query("select * from QvActiveTasks where " + Lower("processname") + "=:pn and " +
                     Lower("taskname") + "=:tn and " + Lower("keyvalue") +
                     "=:kv order by indexno, subindexno",
                 {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Parent)),
                  Text("kv", LowerCase(KeyValue))});
  });
  return rows;
}

}  // namespace qv
