// GetReport: a report's (or list view's) data for a caller of the published
// API, run in the database's pages or whole, with metadata and hidden
// columns on request.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uPublishedApi.h"
#include "session/uNexoCommonObj.h"

namespace qv {

Json TNexoIViewObj::GetReport(const Json& S) {
  const std::string key = "getreport";
  bool failed = false;
  std::string text;
  std::unique_ptr<TDunmereQuery> query;
  try {
    StartPublishedCall(S, key, "GetReport");
    TGeneralFunctions& gf = dbm->gf;
    NexoCommonObj->saverequest = LowerCase(GetJSONValue(S, key, "saverequest"));
    NexoCommonObj->savereponce = LowerCase(GetJSONValue(S, key, "saveresponce"));
    const std::string purpose = LowerCase(GetJSONValue(S, key, "purpose"));
    if (NexoCommonObj->saverequest == "true") NexoCommonObj->requeststring = MaskedJsonText(JsonObject);
    const std::string name = GetJSONValue(S, key, "name");
    NexoCommonObj->structname = name;
    PublishedLanguageAndName(key, name, purpose);
    CheckReportAccess(name);
    MatchCase = true;
    if (Trim(GetJSONValue(S, key, "sqlpagination")) == "true") gf.IViewSQLPagination = true;
    const bool metadata = Trim(GetJSONValue(S, key, "metadata")) == "true";
    const bool hiddenColumns = Trim(GetJSONValue(S, key, "fetchhidcol")) != "false";
    LoadLanguageCaptions(name);

    query = std::make_unique<TDunmereQuery>(QvProvider);
    query->bIsPublishApi = true;
    query->bExportMetaData = metadata;
    query->bExportHiddenColumn = hiddenColumns;
    query->ShowAsJsonForWeb = true;
    OpenReportEngine(*query, name, purpose);
    query->bPerfData = false;
    query->SmartView = true;
    query->firsttime = "yes";
    query->structxml.clear();
    if (gf.IViewSQLPagination) {
      RunIView(*query);
    } else {
      RunPublishedReport(*query, metadata);
    }
    const Json data = query->JsonData ? *query->JsonData : Json::object();
    text = metadata ? RenameJSONKey(data, "headrow", "metadata")
                    : data.dump(-1, ' ', false, Json::error_handler_t::replace);
    Trace("GetReport result :" + text);
  } catch (const std::exception& e) {
    failed = true;
    text = e.what();
    PublishedFailure(text);
  }
  query.reset();  // drops the selection tables the run took over
  DropSelectionTables();
  return EndPublishedCall("GetReport", failed, text, true);
}

void TNexoIViewObj::RunPublishedReport(TDunmereQuery& query, bool metadata) {
  ReadPaging(false);
  PrepareComponents(query);
  BindParams(query, true, true);
  PrepareAndExecute(query);
  if (metadata) AddHeaderFooter(query);
}

}  // namespace qv
