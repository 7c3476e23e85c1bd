// TDoCoreAction: the save-as of a form or a report under a new id, with the
// duplicate check before it and the read of the new definition after it.
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructure.h"
#include "formpublishing/uCreateStructure.h"
#include "expression/uDunmereEval.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uAppSchemaCopies.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// Columns of the new report's dwb_iviews row taken from the old one.
constexpr const char* kCarriedReportColumns[] = {
    "fcharcheck", "validchk", "stype", "type", "task", "cat", "sname", "ddldatatype", "paramscal",
    "paramscount", "def_table_params", "iviewparamscal", "pagecreate", "isacoretrans"};

// A parser function's failure answer, as the definition reads give it.
bool FailureAnswer(const std::string& answer) { return answer.rfind("@error*", 0) == 0; }

}  // namespace

std::string TDoCoreAction::DoSaveAsStructure(const std::string& sType, const std::string& OldTransId,
                                             const std::string& NewTransId, const std::string& NewTransCaption) {
  const std::string type = LowerCase(Trim(sType));
  const bool form = type == "tstruct";
  if (!form && type != "iview") return {};
  Trace("DoSaveAsStructure method starts");
  // The new id goes on to name tables, pages and elements.
  if (!IsPlainIdentifier(NewTransId))
    throw QvException(std::string(form ? "Invalid transid '" : "Invalid report name '") + NewTransId + "'");
  if (form ? !IsNew("qvpdef_tstruct", "ntransid", NewTransId) : !IsNew("dwb_iviews", "name", NewTransId))
    throw QvException(form ? "Transid can not be duplicate..!" : "Iview name can not be duplicate..!");

  // The copy and the read of the copy stand or fall together, the
  // application schema's rows with them.
  TNestedTransaction unit(*qvp->dbm, gf().connectionname);
  const TAppSchemaCopies copies(*qvp);
  std::string failure, answer;
  if (form) {
    {
      TCreateStructure builder(qvp);
      failure = builder.SaveAsTstruct(OldTransId, NewTransId, NewTransCaption);
    }
    if (!Trim(failure).empty()) throw QvException(failure);
    // The read takes the new id from the variable; a failed read leaves it
    // as it was, since the copy goes back too.
    const std::string before = CoreParser->GetVarValue("saveastransid");
    CoreParser->RegisterVar("saveastransid", 'c', NewTransId);
    try {
      answer = ReadTStructDef("saveastransid");
    } catch (...) {
      CoreParser->RegisterVar("saveastransid", 'c', before);
      throw;
    }
    if (FailureAnswer(answer)) CoreParser->RegisterVar("saveastransid", 'c', before);
  } else {
    std::string params;
    const std::string sql = SubmitAndGetDataForIview(OldTransId, NewTransId, NewTransCaption, params);
    {
      TCreateIview builder(qvp);
      // Parameters the designer's text leaves out are bound as the source
      // report defines them, so that its SQL runs to learn the columns.
      builder.paramTypesFrom = OldTransId;
      builder.CreateIview(NewTransId, NewTransCaption, sql, params);
    }
    {
      TCreateIviewStructure copier(qvp);
      failure = copier.SaveAsIview(OldTransId, NewTransId, NewTransCaption);
    }
    if (!Trim(failure).empty()) throw QvException(failure);
    answer = ReadIviewDef(NewTransId);
  }
  if (FailureAnswer(answer)) {
    unit.Rollback();
  } else {
    unit.Commit();
  }
  Trace("DoSaveAsStructure method ends");
  return answer;
}

bool TDoCoreAction::IsNew(const std::string& table, const std::string& column, const std::string& id) {
  std::unique_ptr<TXDS> ds = qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  try {
    ds->SetSqlText("select " + column + " from " + table + " where " + gf().SQLLower + "(" + column + ")= :id");
    ds->AssignParams({TextParam("id", LowerCase(id))});
    ds->open();
  } catch (const std::exception& e) {
    const std::string message = "Error in IsNew - " + std::string(e.what());
    Trace(message);
    throw QvException(message);
  }
  const bool isNew = ds->isempty();
  ds->close();
  return isNew;
}

std::string TDoCoreAction::SubmitAndGetDataForIview(const std::string& oldName, const std::string& newName,
                                                    const std::string& caption, std::string& params) {
  params.clear();
  std::unique_ptr<TXDS> old = qvp->dbm->GetXDS();
  std::unique_ptr<TXDS> row = qvp->dbm->GetXDS();
  old->SetBuffered(true);
  std::string sql;
  try {
    old->SetSqlText("select * from dwb_iviews where " + gf().SQLLower + "(name)= :name");
    old->AssignParams({TextParam("name", LowerCase(oldName))});
    old->open();
    if (old->isempty()) return {};
    old->first();
    params = old->fieldbyname("iviewparams").AsString();
    sql = old->fieldbyname("sql_editor_iviewsql").AsString();
    row->ClearEdit();
    row->Submit("name", newName, "c");
    row->Submit("replacechar", newName, "c");
    row->Submit("caption", caption, "c");
    row->Submit("menuposition", "Default", "c");
    row->Submit("captitle", caption + "(" + newName + ")", "c");
    row->Submit("iviewparams", params, "c");
    row->Submit("sql_editor_iviewsql", sql, "c");
    for (const char* column : kCarriedReportColumns) row->Submit(column, old->fieldbyname(column).AsString(), "c");
    row->Submit("xmlgeneratedon", old->fieldbyname("xmlgeneratedon").AsString(), "d");
    row->Submit("dwb_iviewsid", FloatToFixedText(qvp->dbm->Gen_id(qvp->dbm->Connection)), "n");
    const std::string now = FormatDateTime("dd/mm/yyyy hh:nn:ss", qvp->dbm->GetServerDateTime());
    row->Submit("username", gf().username, "c");
    row->Submit("createdby", gf().username, "c");
    row->Submit("createdon", now, "d");
    row->Submit("modifiedon", now, "d");
    row->Submit("cancel", "F", "c");
    for (const char* column : {"app_level", "app_desc"}) row->Submit(column, "1", "n");
    for (const char* column : {"app_slevel", "sourceid", "recid"}) row->Submit(column, "0", "n");
    row->AddOrEdit("dwb_iviews", "name = :name", {TextParam("name", newName)});
  } catch (const std::exception& e) {
    params.clear();
    const std::string message = "Error in SubmitAndGetDataForIview - " + std::string(e.what());
    Trace(message);
    throw QvException(message);
  }
  return sql;
}

}  // namespace qv
