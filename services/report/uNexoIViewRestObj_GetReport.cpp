// GetReport: a report's (or list view's) data for a caller of the published
// API, run in the database's pages or whole, with metadata and hidden
// columns on request.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uClientText.h"
#include "database/uXDS.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uPublishedApi.h"
#include "session/uNexoCommonObj.h"

namespace qv {

rest::RestAnswer TNexoIViewObj::GetReport(const Json& S) {
  const std::string key = "getreport";
  bool failed = false;
  std::string text, kept;
  std::unique_ptr<TDunmereQuery> query;
  try {
    StartPublishedCall(S, key, "GetReport");
    TGeneralFunctions& gf = dbm->gf;
    NexoCommonObj->saverequest = LowerCase(GetJSONValue(S, key, "saverequest"));
    NexoCommonObj->savereponce = LowerCase(GetJSONValue(S, key, "saveresponce"));
    const std::string purpose = LowerCase(GetJSONValue(S, key, "purpose"));
    if (NexoCommonObj->saverequest == "true") NexoCommonObj->requeststring = MaskedJsonText(Request());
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
    // The result goes out as the text the engine wrote its rows into, once,
    // read back as a reader that keeps one member per name reads it (as it
    // always went out); the trace and the call log keep it as it was written.
    TWebJsonForm form;
    form.headrowName = metadata ? "metadata" : "headrow";
    form.names = metadata ? TWebJsonForm::Names::kOnceAtTop : TWebJsonForm::Names::kAsWritten;
    if (Tracing() || NexoCommonObj->savereponce == "true") kept = query->WebJsonText(form);
    if (Tracing()) Trace("GetReport result :" + kept);
    form.names = TWebJsonForm::Names::kOnceEverywhere;
    text = query->TakeWebJsonText(form);
  } catch (const std::exception&) {
    failed = true;
    // A database's own words (a report SQL's error) are the operator's, in
    // the host's failed-call line: the caller is told the call failed there.
    text = CurrentFailureClientText("GetReport");
    PublishedFailure(text);
  }
  query.reset();  // drops the selection tables the run took over
  DropSelectionTables();
  if (failed) return EndPublishedCall("GetReport", true, text, true);
  return EndPublishedCall("GetReport", std::move(text), kept);
}

void TNexoIViewObj::RunPublishedReport(TDunmereQuery& query, bool metadata) {
  ReadPaging(false);
  PrepareComponents(query);
  BindParams(query, true, true);
  PrepareAndExecute(query);
  if (metadata) AddHeaderFooter(query);
}

}  // namespace qv
