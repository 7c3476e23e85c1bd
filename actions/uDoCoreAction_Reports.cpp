// TDoCoreAction: the report definition operations. A report is made from an
// SQL text into its design rows, published from them, read and written as
// definition XML, and removed as a published report or as design rows. The
// builders do the building; these operations set them up, pass the
// request's order flags on and shape the answer. The publishing and reading
// builds keep the "actions" and "dtasks" nodes of the stored definition.
#include <memory>
#include <optional>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructure.h"
#include "definitions/uIViewTables.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The value of attribute `name` of `root`; none when it is absent.
std::optional<std::string> AttributeOf(pugi::xml_node root, const char* name) {
  const pugi::xml_attribute attribute = root.attribute(name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

// A table a report's delete clears: the column that names the report and
// what else picks the report's rows there.
struct TReportTable {
  const char* table;
  const char* column;
  const char* also;
};

// What the design road of DeleteIviewDef clears, besides the conditional
// formats' detail rows that hang on dwb_iviewcformat.
constexpr TReportTable kReportDesignTables[] = {
    {"dwb_iviewbuttons", "iname", ""},   {"dwb_iviewcformat", "iname", ""},
    {"dwb_iviewcols", "iname", ""},      {"dwb_iviewcomps", "iname", ""},
    {"dwb_iviewhypparval", "hiname", ""}, {"dwb_iviewhyplink", "iname", ""},
    {"dwb_iviewmain", "iname", ""},      {"dwb_iviewparams", "iname", ""},
    {"dwb_iviews", "name", ""},          {"dwb_iviewsql", "iname", ""},
    {"dwb_iviewsubtotals", "iname", ""}, {"qvtoolbar", "name", "stype = 'iview'"},
    {"dwb_iviewscripts", "iname", ""},   {"dwb_iviewsubtotalshdrs", "hiname", ""},
    {"dwb_iviewcformatdtl", "hiname", ""},
};

// What its published road clears by the report's name.
constexpr TReportTable kPublishedReportTables[] = {
    {"iviews", "name", ""},   {"qvuseraccess", "sname", "stype = 'i'"}, {"qvscripts", "sname", "stype = 'iview'"},
    {"dwb_iviews", "name", ""}, {"templates", "iviewid", "type='Iview'"},
};

}  // namespace

bool TDoCoreAction::ReportDefinitionExists(const std::string& id, bool published) {
  // A report made by the built-ins has design rows but no dwb_iviews row.
  const auto any = [&](const auto& tables) {
    for (const TReportTable& t : tables)
      if (DefinitionRowExists(t.table, t.column, id, t.also)) return true;
    return false;
  };
  if (!published) return any(kReportDesignTables);
  return any(kPublishedReportTables) || DefinitionRowExists("qvpages", "name", "PageIv" + id) ||
         DefinitionRowExists("qvpages", "name", "iv_" + id) ||
         DefinitionRowExists("qvp_smartviews_config", "ivname", id,
                             "(username = " + QuotedId("all") + " or username = " + QuotedId(gf().username) + ")");
}

void TDoCoreAction::PrepareReportBuilder(TCreateIviewStructure& builder, std::unique_ptr<pugi::xml_document>& stored,
                                         const std::string& name, bool withParamOrder) {
  try {
    stored = qvp->GetStructure("iviews", name, "", "");
  } catch (const std::exception&) {
    // Without a readable stored definition the report is built without
    // its stored actions and tasks.
    stored.reset();
  }
  if (stored && stored->document_element()) {
    builder.actnode = stored->document_element().child("actions");
    builder.dtasknode = stored->document_element().child("dtasks");
  }
  builder.ChangedColumnOrder = RequestColumnOrder.has_value();
  if (RequestColumnOrder) builder.ColumnOrder = *RequestColumnOrder;
  if (withParamOrder) {
    builder.ChangedParamOrder = RequestParamOrder.has_value();
    if (RequestParamOrder) builder.ParamOrder = *RequestParamOrder;
  }
  builder.TblPrefix = "dwb_";
}

void TDoCoreAction::NoteRequest(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  RequestColumnOrder = AttributeOf(root, "changedColumnOrder");
  RequestParamOrder = AttributeOf(root, "changedParamOrder");
}

void TDoCoreAction::LogReportFailure(const char* unitAndRoutine, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + unitAndRoutine + message);
}

std::string TDoCoreAction::CreateIview(const std::string& ivName, const std::string& ivCap,
                                       const std::string& sqltext, const std::string& paramtext) {
  std::string answer;
  const std::string recordId = CoreParser->GetVarValue("recordid");
  try {
    TCreateIview builder(qvp);
    if (!recordId.empty()) builder.recid = recordId;
    answer = builder.CreateIview(ivName, ivCap, sqltext, paramtext);
  } catch (...) {
    answer = CurrentFailureText();
    if (answer.empty()) answer = "CreateIview failed";
    LogReportFailure("\\uDunmereEval\\CreateIview - ", answer);
    Trace("\\uDunmereEval\\CreateIview - ", answer);
  }
  // An ordinary failure of the script line: gf.ErrorInActionExecution stays.
  if (!answer.empty()) throw QvException(answer);
  return answer;
}

std::string TDoCoreAction::SaveIview(const std::string& ivname, const std::string& defaultPage) {
  Trace("SaveIview Method Starts");
  std::string answer;
  try {
    TCreateIviewStructure builder(qvp);
    std::unique_ptr<pugi::xml_document> stored;
    PrepareReportBuilder(builder, stored, ivname, false);
    builder.servicename = "CreateStruct_dwb";
    builder.CreateAndSaveIviewStructure(ivname, defaultPage);
    Trace("Error message - ", builder.errormsg);
    if (!builder.errormsg.empty()) throw QvException(builder.errormsg);
    Trace("CreateIview Method Ends");
  } catch (...) {
    answer = CurrentFailureText();
    if (answer.empty()) answer = "SaveIview failed";
    LogReportFailure("\\uCreateStructXMLForm\\CreateIview - ", answer);
  }
  if (!answer.empty()) throw QvException(answer);
  return answer;
}

std::string TDoCoreAction::DeleteIview(const std::string& ivName) {
  Trace("DeleteIview module starts");
  std::string answer;
  deleteFailures_.clear();
  try {
    qvp->DeleteStructure("iviews", ivName);
    RemoveUserAccess(ivName);
    RemoveFromQvScripts(ivName);
    RemovePages("iview", ivName);
    TIViewTables tables(qvp);
    tables.iname = ivName;
    try {
      tables.DeleteRecordsInIviewTables();
    } catch (const QvException& e) {
      LogDatabaseRefusal("DeleteIview", e.Detail(), "");
      deleteFailures_.push_back(e.Message());
    }
    // A refused statement other than a missing table fails the delete once
    // the rest ran, as the form deletes do.
    RaiseDeleteFailures();
  } catch (...) {
    answer = CurrentFailureText();
    if (answer.empty()) answer = "DeleteIview failed";
    LogReportFailure("\\uDoAction\\DeleteIview - ", answer);
    Trace("\\uDoAction\\DeleteIview - ", answer);
  }
  deleteFailures_.clear();
  Trace("DeleteIview module ends");
  return answer;
}

std::string TDoCoreAction::ReadIviewDef(const std::string& sTransid) {
  return RunDefinitionOperation("ReadIviewDef", [&] {
    Trace("ReadIviewDef method starts...");
    const std::string id = IdOrVariable(sTransid);
    if (id.empty()) throw QvException(kEmptyIdMessage);
    TCreateIviewStructure builder(qvp);
    std::unique_ptr<pugi::xml_document> stored;
    PrepareReportBuilder(builder, stored, id, true);
    builder.servicename = "ReadIviewDef";
    const std::string answer = builder.ReadIviewDef(id);
    if (!builder.errormsg.empty()) {
      Trace("Error message - ", builder.errormsg);
      throw QvException(builder.errormsg);
    }
    AddMessagePairs("Success", {{"transid", id, false}, {"structxml", Trim(EscapeForJSON(answer)), true}});
    Trace("ReadIviewDef method ends.");
    return answer;
  });
}

std::string TDoCoreAction::WriteIviewDef(const std::string& sTransid, const std::string& defaultPage,
                                         const std::string& sXML) {
  return RunDefinitionOperation("WriteIviewDef", [&] {
    Trace("WriteIviewDef method starts...");
    // A report stored under an empty name could never be read or removed.
    if (Trim(sTransid).empty()) throw QvException(kEmptyIdMessage);
    TCreateIviewStructure builder(qvp);
    Trace("Error message - ", builder.errormsg);
    builder.servicename = "WriteIviewDef";
    builder.TblPrefix = "dwb_";
    builder.WriteIviewDef(sTransid, defaultPage, UnescapeFromJSON(sXML));
    if (!builder.errormsg.empty()) {
      Trace("Error message - ", builder.errormsg);
      throw QvException(builder.errormsg);
    }
    const std::string answer = "Iview created successfully...!";
    Trace(answer);
    createmsgnode(answer);
    Trace("WriteIviewDef method ends.");
    return answer;
  });
}

std::string TDoCoreAction::DeleteIviewDef(const std::string& sTransid, bool bIsAppSchema) {
  return RunDefinitionOperation("DeleteIviewDef", [&] {
    Trace("DeleteIviewDef method starts");
    deleteFailures_.clear();
    const std::string id = IdOrVariable(sTransid);
    if (id.empty()) throw QvException(kEmptyIdDeleteMessage);
    if (!ReportDefinitionExists(id, bIsAppSchema)) throw QvException("Iview " + id + " does not exist");
    const std::string q = QuotedId(id);
    std::string message;
    if (bIsAppSchema) {
      qvp->DeleteStructure("iviews", id);
      RemoveUserAccess(id);
      RemoveFromQvScripts(id);
      RemovePages("iview", id);
      for (const std::string& statement :
           {"delete from dwb_iviews where name = " + q, "delete from templates where type='Iview' and iviewid = " + q,
            "delete from qvp_smartviews_config where (username = " + QuotedId("all") +
                " or username = " + QuotedId(gf().username) + ") and ivname = " + q})
        DeleteFromCoreStruct(statement);
      message = "Iview removed successfully...!";
    } else {
      // Detail rows before the rows they hang on.
      DeleteFromCoreStruct("delete from dwb_iviewcformatdtl where dwb_iviewcformatid  in (select dwb_iviewcformatid "
                           "from dwb_iviewcformat where iname = " + q + ")");
      for (const TReportTable& t : kReportDesignTables)
        DeleteFromCoreStruct(std::string("delete from ") + t.table + " where " + t.column + " = " + q +
                             (*t.also ? std::string(" and ") + t.also : std::string()));
      message = "DWB core definition tables cleared successfully for Iview " + id + ".";
    }
    RaiseDeleteFailures();
    AddMessagePairs(message, {{"transid", id, false}});
    Trace("DeleteIviewDef method ends");
    return message;
  });
}

}  // namespace qv
