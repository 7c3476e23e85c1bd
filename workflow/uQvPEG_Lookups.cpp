// TQvPEG: assignment lookups and display texts.
#include <sstream>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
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

std::string TQvPEG::FillDynamicParams(const std::string& text) {
  if (Trim(text).empty() || text.find(':') == std::string::npos) {
    Trace("Exit from FillDynamicParams.");
    return text;
  }
  return peg::FillDynamicParams(text, [&](const std::string& name) {
    std::string value = Parser ? Parser->GetVarValue(name) : std::string();
    if (value.empty()) value = FormValue(name);
    if (value.empty()) value = EvalExpr(name);
    return value;
  });
}

void TQvPEG::WriteStream(const std::string& Column, const std::string& Table,
                         const std::string& KeyColumn, const std::string& KeyValue,
                         const std::string& text) {
  Trace("WriteStream/ update " + Table + " set " + Column + " where " + KeyColumn + " = " + KeyValue);
  std::istringstream stream(text);
  std::unique_ptr<TXDS> x = Dbm().GetXDS();
  x->WriteStream(Column, Table, KeyColumn + " = :kv", stream, false, {Text("kv", KeyValue)});
}

std::string TQvPEG::GetReportingManager(const std::string& User) {
  std::unique_ptr<TXDS> x = Query(
      "select reportingto from qvusers where " + Lower("username") + "=:un", {Text("un", LowerCase(User))});
  if (x->isempty()) {
    Trace("GetReportingManager/ reportingto not found for the user " + User);
    return {};
  }
  return x->fieldbyname("reportingto").AsString();
}

std::string TQvPEG::GetSkipLevelRM(const std::string& User) {
  std::unique_ptr<TXDS> inner = Query(
      "select reportingto from qvusers where " + Lower("username") + "=:un", {Text("un", LowerCase(User))});
  if (inner->RecordCount() > 1)
    throw QvException("GetSkipLevelRM: more than one user is named " + User);
  std::unique_ptr<TXDS> x;
  if (!inner->isempty())
    x = Query("select reportingto from qvusers where username=:rm",
              {Text("rm", inner->fieldbyname("reportingto").AsString())});
  if (!x || x->isempty()) {
    Trace("GetSkipLevelRM/ reportingto not found for the user " + User);
    return {};
  }
  return x->fieldbyname("reportingto").AsString();
}

std::string TQvPEG::getDisplayData() {
  if (!structdef) {
    Trace("getDisplayData/structdef object is not assigned.");
    return {};
  }
  std::string out;
  bool first = true;
  for (const auto& f : structdef->flds) {
    if (f->FrameNo > 1) break;
    if (f->hidden) continue;
    out += (first ? "" : ",") + FormValue(f->FieldName);
    first = false;
  }
  return out;
}

std::string TQvPEG::GetActorFilter(const std::string& Actor) {
  // The field references are taken from the data-group texts here, the same
  // way on every engine.
  std::unique_ptr<TXDS> x = Query(
      "select g.tbl_datagrp from qvpdef_peg_grpfilter g join qvpdef_peg_actor a on "
      "g.qvpdef_peg_actorid = a.qvpdef_peg_actorid where a.actorname=:an and a.assignmodecnd=3",
      {Text("an", Actor)});
  std::vector<std::string> entries;
  for (x->first(); !x->eof(); x->next()) {
    for (const std::string& ref : peg::DataGroupFieldRefs(x->fieldbyname("tbl_datagrp").AsString())) {
      const size_t dot = ref.find('.');
      if (dot == std::string::npos) continue;
      std::string value;
      if (SameText(ref.substr(0, dot), TransType) && dot + 2 <= ref.size())
        value = FormValue(ref.substr(dot + 2));
      if (value.empty()) value = EvalExpr(ref);
      entries.push_back(ref + "=" + value);
    }
  }
  return peg::JoinActorFilter(entries);
}

std::string TQvPEG::GetInitiator(const std::string& Process, const std::string& Task,
                                 const std::string& Transid, const std::string& KeyValue) {
  Trace("GetInitiator/ task " + Task);
  std::string initiator;
  std::unique_ptr<TXDS> x;
  const bool ok = Guard("Error in GetInitiator ", [&] {
    x = Query("select Initiator from QvActiveTasks where " + Lower("ProcessName") + "=:pn and " +
                  Lower("Transid") + "=:tr and " + Lower("Keyvalue") + "=:kv and " +
                  Lower("Tasktype") + "='make' order by IndexNo, eventdatetime desc",
              {Text("pn", LowerCase(Process)), Text("tr", LowerCase(Transid)),
               Text("kv", LowerCase(KeyValue))});
  });
  if (!ok) return {};
  return x->isempty() ? gf().username : x->fieldbyname("initiator").AsString();
}

std::string TQvPEG::GetParentTaskUser(const std::string& TaskId) {
  std::string user;
  Guard("Error in GetParentTaskUser ", [&] {
    user = Scalar("select username from QvActiveTaskStatus where taskid=:id order by eventdatetime",
                  {Text("id", TaskId)}, "username");
  });
  return user;
}

std::string TQvPEG::GetRecID(const std::string& Process, const std::string& Transid,
                             const std::string& KeyValue) {
  std::unique_ptr<TXDS> x = Query(
      "select RecordId from QvActiveTaskStatus where KeyValue=:kv and " + Lower("TaskType") +
          "='make' and " + Lower("ProcessName") + "=:pn and " + Lower("Transid") + "=:tr",
      {Text("kv", KeyValue), Text("pn", LowerCase(Process)), Text("tr", LowerCase(Transid))});
  const std::string id = x->isempty() ? "0" : x->fieldbyname("recordid").AsString();
  Trace("recordid " + id);
  return id;
}

}  // namespace qv
