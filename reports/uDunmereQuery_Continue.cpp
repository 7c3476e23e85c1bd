// Page continuation of a paged run: the state at the end of the page before
// the requested one, read from its snapshot or, when that is missing (pages
// fetched out of order, or by a call whose snapshots were dropped), computed
// again from the database page by page, with the pages' output set aside.
#include "base/uJson.h"

#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "reports/uWebJsonRows.h"

namespace qv {

// Everything the render hooks write, moved aside for scratch copies while
// earlier pages run again, and put back whole afterwards, so that the
// requested page's output holds nothing of theirs.
struct TDunmereQuery::OutputAside {
  explicit OutputAside(TDunmereQuery& q) : q_(q) {
    // One never made stays so: the scratch pages make their own.
    data_ = std::move(q.data_);
    if (data_) {
      q.data_ = std::make_unique<pugi::xml_document>();
      q.data_->reset(*data_);
    }
    jsonData_ = std::move(q.JsonData);
    if (jsonData_) q.JsonData = std::make_unique<qv::Json>(*jsonData_);
    jsonArray_ = std::move(q.JsonArray);
    if (jsonArray_) q.JsonArray = std::make_unique<qv::Json>(qv::Json::array());
    webRows_ = std::move(q.webRows_);
    q.webRows_ = std::make_unique<TWebJsonRows>();
    grid_ = q.fStringGrid;
    if (grid_) {
      scratchGrid_ = *grid_;
      q.fStringGrid = &scratchGrid_;
      q.parser->StringGrid = &scratchGrid_;
    }
    rownode_ = q.rownode;
    colnode_ = q.colnode;
    counters_ = {q.xmlrow, q.xmlrc, q.jsonRow_, q.ActiveRow, q.VActiveRow, q.LastActiveRow, q.QvpSNo, q.RecordNo};
    flags_ = {q.FirstFlag, q.TotalPrinted, q.totalontop, q.SubTotalPrinted, q.Endoffile};
    headrows_ = q.headrows;
    html_ = {q.HTML, q.ReportHeaderHtml, q.ReportColHtml, q.ReportGrpHeadHtml, q.rowdataHtml};
    fonts_ = q.CellFontList;
    validquerystr_ = q.validquerystr;
    xtotal_ = q.XTotal;
  }
  ~OutputAside() {
    TDunmereQuery& q = q_;
    q.data_ = std::move(data_);
    q.JsonData = std::move(jsonData_);
    q.JsonArray = std::move(jsonArray_);
    q.webRows_ = std::move(webRows_);
    if (grid_) {
      q.fStringGrid = grid_;
      q.parser->StringGrid = grid_;
    }
    q.rownode = rownode_;
    q.colnode = colnode_;
    std::tie(q.xmlrow, q.xmlrc, q.jsonRow_, q.ActiveRow, q.VActiveRow, q.LastActiveRow, q.QvpSNo, q.RecordNo) =
        counters_;
    std::tie(q.FirstFlag, q.TotalPrinted, q.totalontop, q.SubTotalPrinted, q.Endoffile) = flags_;
    q.headrows = std::move(headrows_);
    std::tie(q.HTML, q.ReportHeaderHtml, q.ReportColHtml, q.ReportGrpHeadHtml, q.rowdataHtml) = std::move(html_);
    q.CellFontList = std::move(fonts_);
    q.validquerystr = std::move(validquerystr_);
    q.XTotal = xtotal_;
  }
  OutputAside(const OutputAside&) = delete;
  OutputAside& operator=(const OutputAside&) = delete;

 private:
  TDunmereQuery& q_;
  std::unique_ptr<pugi::xml_document> data_;
  std::unique_ptr<qv::Json> jsonData_, jsonArray_;
  std::unique_ptr<TWebJsonRows> webRows_;
  TStringGrid* grid_ = nullptr;
  TStringGrid scratchGrid_;
  pugi::xml_node rownode_, colnode_, xtotal_;
  std::tuple<int, int, int, int, int, int, int, int> counters_;
  std::tuple<bool, bool, bool, bool, bool> flags_;
  TStringList headrows_;
  std::tuple<TStringList, TStringList, TStringList, TStringList, TStringList> html_;
  std::vector<TCellFont> fonts_;
  std::string validquerystr_;
};

void TDunmereQuery::ContinueAfter(int boundary) {
  if (RestoreSubTotals(boundary)) return;
  // The nearest earlier snapshot, or the start of the run; its text is read
  // once, so that a call dropping the files meanwhile changes nothing here.
  int from = LatestSnapshotBefore(boundary);
  std::string carried;
  if (from > 0) {
    StartPageState();
    if (RestoreSubTotals(from))
      carried = SubTotalsText();
    else
      from = 0;
  }
  Trace("Computing the totals of pages " + std::to_string(from + 1) + " to " + std::to_string(boundary));
  {
    OutputAside aside(*this);
    for (int page = from + 1; page <= boundary; ++page)
      if (!RecomputePage(page, carried)) break;  // the rows end before the requested page
  }
  StartPageState();
  DbRow = 1;
  RunningGrpValue.clear();
  if (!carried.empty()) ReadSubTotalsText(carried);
}

bool TDunmereQuery::RecomputePage(int page, std::string& carried) {
  TDBManager& db = *QvProvider->dbm;
  std::vector<std::unique_ptr<TXDS>> scratch;
  bool anyRow = false;
  for (size_t i = 0; i < QueryList.size() && i < unpagedSql_.size(); ++i) {
    TXDS& own = *QueryList[i];
    auto ds = std::make_unique<TXDS>(own.Name, own.Connection(), &db.gf);
    ds->SetBuffered(true);
    ds->SetSqlText(PagedSql(DbType(), unpagedSql_[i], false, page, db.gf.pagination_pagesize));
    ds->AssignParams(own.BoundParams());
    ds->open();
    if (ds->RecordCount() > 0) {
      ds->first();
      anyRow = true;
    }
    scratch.push_back(std::move(ds));
  }
  if (!anyRow || scratch.size() != QueryList.size()) return false;
  // The page's datasets stand in for the requested page's, which stay open
  // on their first row; they go back whatever happens.
  QueryList.swap(scratch);
  struct PutBack {
    std::vector<std::unique_ptr<TXDS>>& list;
    std::vector<std::unique_ptr<TXDS>>& own;
    ~PutBack() { list.swap(own); }
  } putBack{QueryList, scratch};

  // As a call for this page would start: a new engine's flags, then the
  // state that ended the page before.
  if (parser->valuestock) parser->valuestock->InitStock();
  StartPageState();
  FirstFlag = true;
  RecordNo = 0;
  DbRow = 1;
  RunningGrpValue.clear();
  if (!carried.empty()) ReadSubTotalsText(carried);
  StartPageRows();
  RowLoop(0, true, false);
  ResetValueList(NewValues, true);
  // A page left at the performance stop stores nothing either.
  if (!Endoffile) return false;
  PrintLastTotals();
  carried = SubTotalsText();
  try {
    StoreSubTotals(page);
  } catch (const std::exception& e) {
    // Only a later call's shortcut is lost; the requested page's own
    // snapshot is written (or fails) at its end.
    LogError("RecomputePage", e.what());
  }
  return true;
}

}  // namespace qv
