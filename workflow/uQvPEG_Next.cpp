// TQvPEG: next-task selection after the make, level jumps and the checks of
// parallel tasks.
#include <cstdlib>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "workflow/uQvPEG.h"
#include "workflow/uQvPEGRows.h"
#include "workflow/uQvPEGText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;
using peg::Col;
using peg::ColOrEmpty;
using peg::Text;

using peg::Level;
using peg::SameLevel;

bool TQvPEG::SkipLevelsBefore(TXDS* defs, const std::string& Task, long current, long next,
                              const std::function<void()>& skip) {
  bool any = false;
  for (defs->first(); !defs->eof(); defs->next()) {
    const std::string type = LowerCase(Col(defs, "tasktype"));
    if ((type != "make" && type != "approve" && type != "check") || SameText(Col(defs, "taskname"), Task))
      continue;
    const long level = Level(Col(defs, "indexno"));
    if (level <= current) continue;
    any = true;
    if (level >= next) break;
    skip();
  }
  return any;
}

void TQvPEG::PegInit_PEGV2(TXDS* defs) {
  if (!defs) return;
  Trace("PegInit_PEGV2 starts...");
  const std::string indexNo = Col(defs, "indexno"), task = Col(defs, "taskname"),
                    process = Col(defs, "processname");
  const std::string keyValue = FormValue(Col(defs, "keyfield"));
  Level(indexNo);
  if (CanInitiatePEG(process, task, indexNo, keyValue)) GetNextTask_PEGV2(task, process, keyValue, TransType);
  Trace("PegInit_PEGV2 ends.");
}

bool TQvPEG::CanInitiatePEG(const std::string& Process, const std::string& Task,
                            const std::string& LevelText, const std::string& KeyValue) {
  Trace("CanInitiatePEG starts...");
  bool can = true;
  Guard("CanInitiatePEG/ Error ", [&] {
    const Param level{"ix", ParamType::Number, LevelText};
    std::unique_ptr<TXDS> others = Query(
        "SELECT ppm.powner as processowner, ppm.pownerflg as processownerflg, ppm.amendment, pdv.* "
        "FROM qvprocessdefv2 pdv JOIN qvpdef_peg_processmaster ppm ON pdv.processname = ppm.caption "
        "WHERE " + Lower("pdv.processname") + "=:pn and " + Lower("pdv.taskname") + "<>:tn and " +
            Lower("pdv.active") + "='t' and pdv.indexno=:ix and not exists (select 1 from "
            "QvActiveTasks t where t.taskname = pdv.taskname and " + Lower("t.keyvalue") +
            "=:kv and t.indexno = pdv.indexno) order by pdv.indexno",
        {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)), level,
         Text("kv", LowerCase(KeyValue))});
    for (others->first(); !others->eof(); others->next()) AddRecToQvActiveTasks(others.get(), "0", "");
    std::unique_ptr<TXDS> open = Query(
        "select t.taskid from QvActiveTasks t where " + Lower("t.processname") + "=:pn and " +
            Lower("t.keyvalue") + "=:kv and t.indexno=:ix and not exists (select 1 from "
            "QvActiveTaskStatus s where s.taskid = t.taskid)",
        {Text("pn", LowerCase(Process)), Text("kv", LowerCase(KeyValue)), level});
    can = open->isempty();
  });
  Trace("CanInitiatePEG ends.");
  return can;
}

void TQvPEG::GetNextTask_PEGV2(const std::string& Task, const std::string& Process,
                               const std::string& KeyValue, const std::string& Transid) {
  TNextTaskSteps steps;
  // The jump the form asks for in QvPeg_NextLevel: digits only.
  steps.jump = [this](TXDS&) -> std::pair<std::string, long> {
    if (!structdef->GetField("QvPeg_NextLevel")) return {"0", 0};
    const std::string v = FormValue("QvPeg_NextLevel");
    bool digits = !Trim(v).empty();
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    if (!digits) return {"0", 0};
    return {v, std::strtol(v.c_str(), nullptr, 10)};
  };
  steps.atResumeRow = [](TXDS&) {};
  steps.atProcessEnd = [] {};
  steps.skip = [this](TXDS& defs) { AddRecToQvActiveTaskStatus(&defs, "", "skipped"); };
  steps.walk = [&](TXDS& defs, const std::string& priorIndex, const std::string& priorTask) {
    GetTaskParams(Process, Task, KeyValue, Transid);
    EVALProcessSet(&defs, priorIndex, priorTask);
  };
  WalkToNextTask(Task, Process, Transid, steps);
}

void TQvPEG::WalkToNextTask(const std::string& Task, const std::string& Process, const std::string& Transid,
                            const TNextTaskSteps& steps) {
  Trace("GetNextTask_PEGV2 starts...");
  std::unique_ptr<TXDS> defs =
      Query(std::string(peg::kDefsSql) + Lower("pdv.processname") + "=:pn and " + Lower("pdv.active") +
                "='t' order by pdv.indexno, pdv.subindexno",
            {Text("pn", LowerCase(Process))});
  // Moves to the first row for which `match` holds; false (at the end) when none.
  auto seek = [&](const std::function<bool()>& match) {
    for (defs->first(); !defs->eof(); defs->next())
      if (match()) return true;
    return false;
  };
  auto walkFrom = [&](const std::string& priorIndex, const std::string& priorTask) {
    Trace("GetNextTask_PEGV2/Calling EVALProcessSet...");
    steps.walk(*defs, priorIndex, priorTask);
  };
  [&] {
    if (defs->isempty()) {
      Trace("GetNextTask_PEGV2/Process not found for this transaction.");
      return;
    }
    const auto [nextText, next] = steps.jump(*defs);
    Trace("GetNextTask_PEGV2/Value of QvPeg_NextLevel " + nextText);
    if (!seek([&] { return SameText(Col(defs.get(), "taskname"), Task); })) {
      Trace("GetNextTask_PEGV2/Task not found for this transaction.");
      return;
    }
    if (next < 2) {
      std::string group;
      if (IsSameGroupedIndexTaskExistsAndActive(Process, Task, Transid, group)) {
        Trace("GetNextTask_PEGV2/ Parallel taks found and the task is active. So skipping the "
              "GetNextTask process now.");
        return;
      }
      const std::string resume = GetMaxIndexNo(Process, group);
      if (!seek([&] { return SameLevel(Col(defs.get(), "indexno"), resume); })) return;
      steps.atResumeRow(*defs);
      const std::string name = Col(defs.get(), "taskname"), index = Col(defs.get(), "indexno");
      defs->next();
      if (defs->eof()) {
        steps.atProcessEnd();
        return;
      }
      walkFrom(index, name);
      return;
    }
    Trace("GetNextTask_PEGV2/Processsing QvPeg_NextLevel conditional block...");
    const std::string currentText = Col(defs.get(), "indexno"), currentName = Col(defs.get(), "taskname");
    const long current = Level(currentText);
    if (current >= next) {
      Trace("GetNextTask_PEGV2/Next level index (" + nextText +
            ") cannot be less than than current task level index (" + currentText + ").");
      return;
    }
    const bool any = SkipLevelsBefore(defs.get(), Task, current, next, [&] { steps.skip(*defs); });
    if (!any) {
      Trace("GetNextTask_PEGV2/Task not found for this transaction.");
      return;
    }
    if (seek([&] { return SameLevel(Col(defs.get(), "indexno"), nextText); }))
      walkFrom(currentText, currentName);
    else
      Trace("GetNextTask_PEGV2/Task not found for this transaction with index " + nextText);
  }();
  Trace("GetNextTask_PEGV2 ends.");
}

std::string TQvPEG::GetSameGroupedIndexTaskNames(const std::string& Process, const std::string& Task,
                                                 const std::string&, const std::string& Group) {
  std::string names;
  if (Group.empty()) return names;
  Guard("Error in GetSameGroupedIndexTaskNames ", [&] {
    std::unique_ptr<TXDS> x = Query(
        "select taskname from QvActiveTasks where " + Lower("processname") + "=:pn and " +
            Lower("taskname") + "<>:tn and " + Lower("keyvalue") + "=:kv and groupwithpriorindex=:gr",
        {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)),
         Text("kv", LowerCase(sPEGGlobalKeyValue)), Text("gr", Group)});
    std::vector<std::string> list;
    for (x->first(); !x->eof(); x->next()) list.push_back(x->fieldbyname("taskname").AsString());
    names = peg::QuotedNames(list);
  });
  return names;
}

std::string TQvPEG::GetMaxIndexNo(const std::string& Process, const std::string& Group) {
  std::string index = Group;
  Guard("Error in GetMaxIndexNo ", [&] {
    std::unique_ptr<TXDS> x = Query(
        "select indexno from QvActiveTasks where " + Lower("processname") + "=:pn and " +
            Lower("keyvalue") + "=:kv and groupwithpriorindex=:gr order by eventdatetime desc, indexno desc",
        {Text("pn", LowerCase(Process)), Text("kv", LowerCase(sPEGGlobalKeyValue)), Text("gr", Group)});
    if (!x->isempty()) index = x->fieldbyname("indexno").AsString();
  });
  return index;
}

std::string TQvPEG::GetGroupWithPriorIndexNo(const std::string& Process, const std::string& Task,
                                             const std::string& Transid) {
  std::string group;
  Guard("Error in GetGroupWithPriorIndexNo ", [&] {
    group = Scalar("select groupwithpriorindex from QvActiveTasks where " + Lower("processname") +
                       "=:pn and " + Lower("taskname") + "=:tn and " + Lower("transid") + "=:tr and " +
                       Lower("keyvalue") + "=:kv order by eventdatetime desc",
                   {Text("pn", LowerCase(Process)), Text("tn", LowerCase(Task)),
                    Text("tr", LowerCase(Transid)), Text("kv", LowerCase(sPEGGlobalKeyValue))},
                   "groupwithpriorindex");
  });
  return group;
}

bool TQvPEG::IsSameGroupedIndexTaskExistsAndActive(const std::string& Process, const std::string& Task,
                                                   const std::string& Transid, std::string& Group) {
  Group = GetGroupWithPriorIndexNo(Process, Task, Transid);
  Trace("IsSameGroupedIndexTaskExistsAndActive/ GroupWithPriorIndexNo : " + Group);
  const std::string names = GetSameGroupedIndexTaskNames(Process, Task, Transid, Group);
  if (names.empty()) return false;
  bool active = false;
  Guard("Error in IsSameGroupedIndexTaskExistsAndActive ", [&] {
    active = AnyTaskOpen(Process, sPEGGlobalKeyValue, peg::UnquotedNames(names));
  });
  return active;
}

}  // namespace qv
