// The report engine object and its run driver: creation, the output-form
// switch, ExecuteQuery with the report initialisation, ShowReport and the
// database-side XML path.
#include "reports/uDunmereQuery.h"

#include "base/uJson.h"

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "reports/uWebJsonRows.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}
}  // namespace

TDunmereQuery::TDunmereQuery(TQvProvider* QvPro) : QvProvider(QvPro), webRows_(std::make_unique<TWebJsonRows>()) {
  parser = std::make_unique<TReportParser>(QvPro, QvPro->dbm->gf);
  parser->GrandTotals = &Grandtotals;
  BindParserTotals();
  parser->OnGetLedgerDetails = [this](const std::string& Refno, TDateTime RefDt, const std::string& ChequeNo,
                                      TDateTime ChqDt, const std::string& BnkName, const std::string& t1narr,
                                      double trans1id, const std::string& Mname, std::string& ResultStr) {
    GetLedgerDetails(Refno, RefDt, ChequeNo, ChqDt, BnkName, t1narr, trans1id, Mname, ResultStr);
  };
  parser->OnGetRCell = [this](const std::string& ColName, int RowNo) { return GetRCell(ColName, RowNo); };
  parser->OnGetCell = [this](const std::string& ColName, const std::string& RColName, const std::string& Rvalue) {
    return GetCell(ColName, RColName, Rvalue);
  };
  parser->OnHidecolumn = [this](const std::string& columnname) { HideColumn(columnname); };
  parser->onActivateTotal = [this](const std::string& ordno, const std::string& active) {
    ActivateTotal(ordno, active);
  };
  gf().selectTable.clear();
  selTables.clear();
  SetStringGrid(nullptr);
}

pugi::xml_document& TDunmereQuery::DataDoc() {
  if (!data_) {
    data_ = std::make_unique<pugi::xml_document>();
    data_->append_child("data");
  }
  return *data_;
}

TDunmereQuery::~TDunmereQuery() {
  DelSelTables = true;
  displayParamWin = true;
  DropTempSelTables();
  for (auto& q : QueryList) q->close();
  for (auto& q : PQueryList) q->close();
}

void TDunmereQuery::BindParserTotals() {
  parser->TotalsList.clear();
  for (TStringList& level : TotalsList) parser->TotalsList.push_back(&level);
}

TGeneralFunctions& TDunmereQuery::gf() const { return QvProvider->dbm->gf; }

std::string TDunmereQuery::DbType() const {
  const TConnection* c = QvProvider->dbm->Connection;
  return c ? c->DbType : gf().dbase;
}

bool TDunmereQuery::Tracing() const { return gf().DoDebug.Active(); }

void TDunmereQuery::Trace(const std::string& line) const {
  if (Tracing()) gf().DoDebug.Msg(line);
}

void TDunmereQuery::Trace(std::string_view head, std::string_view text) const {
  if (!Tracing()) return;
  std::string line;
  line.reserve(head.size() + text.size());
  line.append(head).append(text);
  gf().DoDebug.Msg(line);
}

void TDunmereQuery::LogError(const char* routine, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uDunmereQuery\\" + routine + " - " + message);
}

std::string TDunmereQuery::ParserVar(std::string_view name) const {
  return parser->GetVarValue(name);
}

void TDunmereQuery::InitJsonVars() {
  JsonData = std::make_unique<qv::Json>(qv::Json::object());
  JsonArray = std::make_unique<qv::Json>(qv::Json::array());
  webRows_->Clear();
}

void TDunmereQuery::SetStringGrid(TStringGrid* Value) {
  if (Value != nullptr && Value == fStringGrid) return;
  fStringGrid = Value;
  if (ShowAsHtml) {
    CallCopyNewValues = [this] { CopyNewValuesToHtml(); };
    CallDisplayHeader = [this](int n) { DisplayHeaderHtml(n); };
    CallPrintFirstHeading = [this] { PrintFirstHeadingHtml(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotalHtml(); };
    CallAddCol = [this] { AddColHtml(); };
    CallCreateColumns = [this] { CreateColumnsHtml(); };
    CallDisplayFooter = [this](int n) { DisplayFooterHtml(n); };
    CallDispAdvLine = [this](pugi::xml_node n) { DispAdvLineHtml(n); };
  } else if (ShowAsJson) {
    CallCopyNewValues = [this] { CopyNewValuesToJSON(); };
    CallDisplayHeader = [this](int n) { DisplayHeaderXML(n); };
    CallPrintFirstHeading = [this] { PrintFirstHeadingXML(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotalJSON(); };
    CallAddCol = [this] { AddColJSON(); };
    CallCreateColumns = [this] { CreateColumnsJSON(); };
    CallDisplayFooter = [this](int n) { DisplayFooterXML(n); };
    CallDispAdvLine = [this](pugi::xml_node n) { DispAdvLineXML(n); };
  } else if (ShowAsJsonForWeb) {
    CallCopyNewValues = [this] { CopyNewValuesToWebJSON(); };
    CallDisplayHeader = [this](int n) { DisplayHeaderWebJSON(n); };
    CallPrintFirstHeading = [this] { PrintFirstHeadingWebJSON(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotalWebJSON(); };
    CallAddCol = [this] { AddColWebJSON(); };
    CallCreateColumns = [this] { CreateColumnsWebJSON(); };
    CallDisplayFooter = [this](int n) { DisplayFooterWebJSON(n); };
    CallDispAdvLine = [this](pugi::xml_node n) { DispAdvLineWebJSON(n); };
  } else if (Value != nullptr) {
    parser->StringGrid = Value;
    // Through the virtual table, so that a derived grid engine's own versions run.
    CallCopyNewValues = [this] { CopyNewValuesToGrid(); };
    CallDisplayHeader = [this](int n) { DisplayHeader(n); };
    CallPrintFirstHeading = [this] { PrintFirstHeading(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotal(); };
    CallAddCol = [this] { AddCol(); };
    CallCreateColumns = [this] { CreateColumns(); };
    CallDisplayFooter = [this](int n) { DisplayFooter(n); };
    CallDispAdvLine = [this](pugi::xml_node n) { DispAdvLine(n); };
    CallEnterParams = EnterParams ? TCallProc([this] { EnterParams(eNode); }) : TCallProc();
  } else {
    CallCopyNewValues = [this] { CopyNewValuesToXML(); };
    CallDisplayHeader = [this](int n) { DisplayHeaderXML(n); };
    CallPrintFirstHeading = [this] { PrintFirstHeadingXML(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotalXML(); };
    CallAddCol = [this] { AddColXML(); };
    CallCreateColumns = [this] { CreateColumnsXML(); };
    CallDisplayFooter = [this](int n) { DisplayFooterXML(n); };
    CallDispAdvLine = [this](pugi::xml_node n) { DispAdvLineXML(n); };
  }
}

bool TDunmereQuery::ExecuteQuery() {
  const auto start = std::chrono::steady_clock::now();
  TGeneralFunctions& g = gf();
  Cancelled = false;
  headrows.Clear();
  if (HiddenRows) HiddenRows->Clear();
  RecordNo = 0;
  org_pagesize = g.pagination_pagesize;
  if (pagesize != -1 && g.IViewSQLPagination)
    g.pagination_pagesize = pagesize;
  else if (pivot >= 0 && !g.IsService && !g.MobileWSFlag)
    g.pagination_pagesize = 0;

  auto prepare = [&] {
    FillColumnsForRun();
    LinkHyperlinkCols();
    SetUpPivot();
    InitReport();
    PrepareSQLs();
    InitParamVars();
    if (!ParamsGiven) ProcessParams();
  };
  if (g.IsService) {
    prepare();
  } else {
    const std::string paging = Trim(ParserVar("qvp_sqlpagination"));
    if (paging == "false" || paging == "f") g.pagination_pagesize = 0;
    if (!ParamsGiven) prepare();
    GetMultiSelectParamTableForDrillDownIviews();
  }
  // A later run of this engine fills its columns afresh.
  DefinitionKept = false;
  DefinitionText.clear();
  filled_.reset();
  if (bIsPublishApi) ProcessDisplayColumns();
  AssignParamValues();
  ApplyPrimarySQL();
  if (Cancelled) {
    Cancelled = false;
    g.pagination_pagesize = org_pagesize;
    g.pagination_totalrows = 0;
    return false;
  }
  DoEvalExprSet("beforestartreport", "");
  for (const char* name : {"DBRow", "Op_StockQty", "Op_StockValue", "Rec_StockQty",
                           "Rec_StockValue", "Iss_StockQty", "Iss_StockValue"})
    parser->RegisterVar(name, 'n', "0");
  if (OnRefreshHeading && !build) OnRefreshHeading();
  if (CallCreateColumns) CallCreateColumns();
  if (!build) {
    const std::string dbType = DbType();
    if (g.IsService && bPerfData && purpose != "list" && (dbType == "ms sql" || dbType == "oracle"))
      ShowReportDirect();
    else
      ShowReport();
  }
  Trace("Total Time elapsed = " + std::to_string(MsSince(start)));
  return true;
}

void TDunmereQuery::InitReport() {
  TGeneralFunctions& g = gf();
  Trace("Initializing Report");
  OldValues.Clear();
  NewValues.Clear();
  Grandtotals.Clear();
  if (!DirectView) ClearStringGrid();
  if (fStringGrid) ActiveRow = fStringGrid->FixedRows - 1;
  TotalPrinted = false;
  FirstFlag = true;
  RunningGrpValue.clear();
  if (pivot < 0 && !g.IsService) g.IViewSQLPagination = true;
  Factor = TextToInt(XMaster.child("a32").text().get());
  if (Factor == 0) Factor = 1;
  parser->RegisterVar("factor", 'n', std::to_string(Factor));
  for (auto& level : TotalsList) level.Clear();
  RunningTotals.Clear();
  for (auto& q : QueryList) q->close();
  QueryList.clear();
  fieldIndex_.clear();
  AlignmentList.Clear();
  FontColNo = GetColNo("FontColumn");
  NextQueryColNo = GetColNo("NextQuery");
  PageSkipColNo = GetColNo("PageSkip");
  TransidColNo = GetColNo("Transid");
  TotPivotRows = 0;
  QvpSNo = 0;
}

void TDunmereQuery::ShowReport() {
  TGeneralFunctions& g = gf();
  const std::string proceed = ParserVar("ProceedStatus");
  if (!proceed.empty() && LowerCase(proceed) != "t") throw QvException(proceed);
  Errorstr.clear();
  // The failure itself goes on, so that the caller tells a database's
  // refusal (its words the operator's) from the report's own messages.
  std::exception_ptr failure;
  try {
    RunSQLs();
  } catch (const std::exception& e) {
    Errorstr = e.what();
    failure = std::current_exception();
  }
  if (!Errorstr.empty()) {
    Trace("Exception on Show Iview :" + Errorstr);
    g.DoDebug.Log(g.Qvp_logstr + "\\uDunmereQuery\\ShowReport :" + Errorstr);
    if (failure) std::rethrow_exception(failure);
    throw QvException(Errorstr);
  }
  DoEvalExprSet("beforeprintreport", "");
  if (fStringGrid) ClearStringGrid();
  Trace("Copying result to grid");
  const auto start = std::chrono::steady_clock::now();
  TotPivotRows = 0;
  CopyToGrid();
  Trace("Time elapsed = " + std::to_string(MsSince(start)));
}

void TDunmereQuery::ShowReportDirect() {
  TGeneralFunctions& g = gf();
  const auto start = std::chrono::steady_clock::now();
  Errorstr.clear();
  std::exception_ptr failure;  // as in ShowReport
  try {
    RunSQLsForXML();
  } catch (const std::exception& e) {
    Errorstr = e.what();
    failure = std::current_exception();
  }
  if (g.ServiceReconnected) {
    if ((g.pagination_pagesize == 0 || g.pagination_totalrows >= 0) && !QueryList.empty()) {
      try {
        TXDS& q = *QueryList.front();
        q.close();
        q.SetSqlText(QueryChanges_sql);
        q.open();
        Errorstr.clear();
        failure = nullptr;
      } catch (const std::exception& e) {
        Errorstr = e.what();
        failure = std::current_exception();
        Trace("Exception on Show Iview :" + Errorstr);
        g.DoDebug.Log(g.Qvp_logstr + "\\uDunmereQuery\\ShowReport :" + Errorstr);
      }
    }
    g.ServiceReconnected = false;
  }
  if (!Errorstr.empty()) {
    if (failure) std::rethrow_exception(failure);
    throw QvException(Errorstr);
  }
  Errorstr.clear();
  try {
    PopulateXMLData();
    if (!Errorstr.empty()) throw QvException(Errorstr);
  } catch (const std::exception& e) {
    Errorstr = e.what();
    Trace("Exception on populating the XML data :" + Errorstr);
    throw QvException("Exception on populating the XML data :" + Errorstr);
  }
  Trace("Time elapsed = " + std::to_string(MsSince(start)));
}

void TDunmereQuery::InitShowMore() {
  TGeneralFunctions& g = gf();
  Trace("Initializing Report to show more records");
  OldValues.Clear();
  NewValues.Clear();
  Grandtotals.Clear();
  for (auto& level : TotalsList) level.Clear();
  RunningTotals.Clear();
  for (auto& q : QueryList) q->close();
  QueryList.clear();
  fieldIndex_.clear();
  if (pagesize != -1 && g.IViewSQLPagination) g.pagination_pagesize = pagesize;
}

void TDunmereQuery::ShowMore() {
  InitShowMore();
  PrepareSQLs();
  InitParamVars();
  ProcessParams();
  AssignParamValues();
  RunSQLs();
  CopyToGrid();
}

}  // namespace qv
