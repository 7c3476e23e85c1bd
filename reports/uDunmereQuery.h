// TDunmereQuery: the report engine of one report ("iview") or list-view
// ("lview") run. The caller creates it over the call's provider, chooses an
// output form (StringGrid writer), names the report (QueryName writer, which
// reads the definition), hands in the request's values and calls
// ExecuteQuery; the rows leave through nine render hooks that the chosen
// output form implements. Failures are raised as QvException with the text
// the user sees.
//
// One engine serves one call on one thread and is never shared; it changes
// per-call state of its manager's gf (paging fields, selectTable,
// ServiceReconnected). Not copyable.
//
// The engine's topics live in their own units: uDunmereQuery.cpp (object and
// run driver), _Definition (definition loading), _Columns (column model),
// _Helpers (column look-up, captions, number display, advanced lines),
// _Params (parameters), _Sql (SQL preparation and execution), _DirectXml (the
// database-side XML path), _Values (row and column values), _Cells (other
// rows' and columns' cells), _Totals (groups and totals), _Pivot (pivot
// columns), _Voucher (voucher detail lines), _RowLoop (row loop), _Snapshot
// and _Continue (page continuation). The output families: _Display (what the
// XML and JSON writers share), _Grid, _Html with _HtmlBody and _HtmlSave,
// _Xml, _Json, and the web JSON's _WebJson (rows), _WebJsonHead (column
// header) and _WebJsonProps (properties and paging trailer).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/uJsonFwd.h"
#include <pugixml.hpp>

#include "foundation/uSharedTypes.h"
#include "foundation/uStringGrid.h"
#include "foundation/uStringList.h"
#include "expression/uDunmereEval.h"

namespace qv {

struct TStatRound;

class TQvProvider;
class TDBManager;
class TGeneralFunctions;
class TXDS;
class TStructDef;
class TWebJsonRows;
class TColumnCodes;

// The form in which the web JSON result is written as text.
struct TWebJsonForm {
  // Where a name repeated in one object is written once, at its first place
  // with its last value, as a JSON reader that keeps one member per name
  // gives it back: nowhere, in the result object itself, or in every object
  // (the published answer has always been read back so before it was sent).
  enum class Names { kAsWritten, kOnceAtTop, kOnceEverywhere };
  Names names = Names::kAsWritten;
  // The name the top-level "headrow" goes by.
  std::string headrowName = "headrow";
};
// The report's evaluator: the form evaluator, whose grid, total, cell and
// stock functions reach this engine.
using TReportParser = TDunmereEVAL;

struct TTempTableRecord {
  std::string TempTableName;
  std::string ReplacedName;
};
// One node of the report definition, kept in the node lists.
struct TNodeRecord {
  pugi::xml_node TNode;
};
struct TCellFont {
  int col = 0;
  int row = 0;
  std::string FontStr;
};

using TGetParamValue =
    std::function<std::string(const std::string& Paramname, const std::string& ParamType)>;
using TSortIView = std::function<void(const std::string& Columnname, const std::string& SortDirection)>;
using TCallProc = std::function<void()>;
using TDispFooter = std::function<void(int totcnt)>;
using TDispHeader = std::function<void(int totcnt)>;
using TDispAdvLine = std::function<void(pugi::xml_node n)>;

// Copies node's attributes ("@" + value), children and grandchildren into
// the object `target`, as SetCompPropsJSONforWeb does.
void AddNodeProperties(qv::Json& target, pugi::xml_node node);

// What a report's fill of its columns made, never changed once made: shared
// by the run's fill kept and a thread's fill of the same stored text.
struct TFilledColumns {
  TStringList names;
  std::string types;
  std::vector<TColData> cols;
};

class TDunmereQuery {
 public:
  // A new engine over QvPro (borrowed; it and its manager outlive the
  // engine): creates the evaluator, clears gf.selectTable, binds the XML
  // hooks and sets Data to "<data/>".
  explicit TDunmereQuery(TQvProvider* QvPro);
  // Drops the run's temporary selection tables (failures only logged) and
  // frees what the engine owns; JsonData stays the caller's when taken.
  virtual ~TDunmereQuery();
  TDunmereQuery(const TDunmereQuery&) = delete;
  TDunmereQuery& operator=(const TDunmereQuery&) = delete;

  // ---- Output form

  // The output-form switch: binds the nine render hooks to the HTML, JSON,
  // web JSON, grid (a non-null grid) or XML family, first true case wins.
  // The same non-null grid again changes nothing.
  virtual void SetStringGrid(TStringGrid* Value);
  TStringGrid* StringGrid() const { return fStringGrid; }
  // Creates JsonData and JsonArray (the JSON callers call it after creation).
  void InitJsonVars();

  // ---- Voucher detail lines (uDunmereQuery_Voucher.cpp)

  // The handler of the evaluator's getledgerdetails: appends to ResultStr the
  // reference and cheque lines, and, when voucher trans1id has lines of
  // accounts other than Mname, its narration wrapped at 65 characters and
  // one line per such account ("~" ends each line). Mname reaches the SQL
  // as one quoted literal. A failed query raises.
  void GetLedgerDetails(const std::string& Refno, double RefDt, const std::string& ChequeNo,
                        double ChqDt, const std::string& BnkName, const std::string& t1narr,
                        double trans1id, const std::string& Mname, std::string& ResultStr);

  // ---- HTML document (uDunmereQuery_Html.cpp; body rows in _HtmlBody.cpp)
  // Texts from data and definitions are written HTML-escaped; the values of
  // a column whose ctype is "html" are written as they are.

  // The head block of ReportHeaderHtml: title, number-format rules, body
  // tag, caption and report headings.
  void WriteHtmlStyles();
  void WriteHtmlHead();
  // The report footer table, added to HTML.
  void WriteHtmlReportFooter();
  void AddHtmlLine(const std::string& s);
  // The cell style fields from the current column record ColData.
  void SetHtmlCellStyle();
  // The id attribute text (" id=x<c><b><n>dec ") that ties a number cell to
  // its format rule; empty for a blank text.
  std::string GetHtmlNumberId(const std::string& value) const;
  // One wrapped caption cell in rowdataHtml; answers the number of lines.
  int WrapHtmlHeaderCell(std::string caption, int width, bool applyDisplayExpr);
  // The current sub-total's advanced header rows and one closing row.
  void DispAdvHeaderHtml();
  // The document as it is saved: each item of HTML followed by CR LF.
  std::string HtmlDocumentText() const;
  // The lines of a block, each followed by CR LF: how a block enters HTML
  // as one item.
  static std::string HtmlBlock(const TStringList& lines);

  // ---- HTML saved in a table (uDunmereQuery_HtmlSave.cpp)

  // SaveHtmlCodeInTable (declared with the render families) stores the
  // document as one row (JobId, IviewName, HtmlCode) of HtmlTableName,
  // creating the table when missing. All or nothing: a failure leaves no
  // row behind and is raised ("Error in SaveHtmlCodeInTable : " + message),
  // also for a job id that is no whole number of at most 10 digits and for
  // a missing table that this engine cannot create.
  // The column numbers of the sub-total break columns; the engine owns them.
  TStringList& GetTolCols() { return TotCols; }

  // ---- Definition (uDunmereQuery_Definition.cpp)

  // Reads the definition of `Value` unless it is the name already held
  // (exact comparison). Raises for a list view that the store lacks, for a
  // definition without a report master and for codes that must be integers.
  virtual void SetQueryName(const std::string& Value);
  const std::string& QueryName() const { return fQueryName; }
  // Reads the definition pName (caption pCaption) unconditionally.
  void Open(const std::string& pName, const std::string& pCaption);
  void OpenTables();
  void LoadExprSet();
  void ApplyButtonAccess();
  void FillTotCols();
  void ClearNodeLists();

  // ---- Run (this unit)

  // Runs the report once; results in the output fields. Failures raise.
  virtual bool ExecuteQuery();
  // SQL run and row loop. Raises the report's "ProceedStatus" text when it
  // is neither empty nor "t", and the message of a failed SQL run.
  virtual void ShowReport();
  // The database-side XML path (MS SQL and Oracle plain reports).
  void ShowReportDirect();
  // Next records into a grid (desktop only).
  void ShowMore();
  void InitReport();
  void InitShowMore();

  // ---- Shared render helpers (uDunmereQuery_Helpers.cpp)

  // 1-based number of the column (any case), through the parent report's
  // variable of that name when it is no column; -1 when none.
  int GetColNo(std::string_view ColName) const;
  // Caption with its "{...}" placeholders filled ("headercaption",
  // "footercaption" or "columncaption").
  std::string RePlaceCaption(const std::string& Heading, const std::string& Caption);
  // Display form of a number text: Declen decimals (cut, not rounded),
  // thousands separators when ApplyCommas. A text that is no number comes
  // back without separators and one error-log line.
  std::string FormatValue(const std::string& value, int Declen, bool ApplyCommas) const;
  // The parent report's non-empty variable `Name`, else Name itself.
  std::string ResolveParentVar(const std::string& Name) const;
  // "[TC <colour> TC]" of the current sub-total's header ("h") or footer.
  std::string GetFontColorMarker(const std::string& Kind) const;
  // Runs the header ("h") or footer section of the current sub-total's script.
  void EvalAdvExpr(const std::string& Kind);
  void DispAdvHeader();
  void DispAdvFooter();

  // ---- Report parameters (uDunmereQuery_Params.cpp)

  void InitParamVars();
  std::string ProcessParams();
  bool LoadSavedParams();
  void GetMultiSelectParamTableForDrillDownIviews();
  virtual void AssignParamValues();
  void FillDynamicParams(TXDS& DataSet);
  static std::string RemoveDynamicFilter(std::string SQLText);
  TXDS* FindQueryDataSet(std::string_view Name) const;
  std::string GetParamValues(const std::string& paramname);
  std::string GetQryParamValue(const std::string& ParamName) const;
  void AddDefProps(const std::string& tname, pugi::xml_node tnode);
  void SetChangedParamValue();
  // Registers a value that came with the request: it is held as data (a
  // "{name}" placeholder takes it quoted or as a checked number, never as SQL
  // text). A name the engine steers its run by ("Qvp_primarysql",
  // "qvp_sqltimeout", ...) is refused and traced; answers false then.
  bool RegisterRequestVar(const std::string& Name, char Type, const std::string& Value);
  // True for the variables the engine steers its run by, which request data
  // may not set.
  static bool IsEngineVariable(std::string_view Name);

  // ---- SQL preparation and execution (uDunmereQuery_Sql.cpp)

  virtual void PrepareSQLs();
  void SetColumnQIndex(const std::string& SQLName, int Position);
  void AssignQIndex();
  virtual void RunSQLs();
  void RunSQLsForXML();
  void ApplyPrimarySQL();
  void SetIndexPageProperty();
  void DropTempSelTables();
  // The selection-table names of gf.selectTable put into the placeholders
  // "qvpselectionc/n/d" of `sql`, one pass per "select ".
  static std::string ReplaceSelectionTables(const std::string& sql, const std::string& selectTable);

  // ---- Row and column values (uDunmereQuery_Values.cpp)

  virtual void FillRowValues();
  std::string ColumnValue(int Index);
  std::string EvalColumnExpr(int Handle);
  std::string EvaluateDisplayExpression(int Exprid) { return EvalColumnExpr(Exprid); }
  std::string EvalTimeExpr(const std::string& Expr);
  // One time operation on H.MM texts (also H:MM and bare minutes); Op is
  // "+", "-", "*" or "/". Raises for a part that is no integer and for a
  // division by zero minutes.
  static std::string CalcTime(const std::string& A, const std::string& B, const std::string& Op);
  // The report-event hook: no event script runs in this system.
  // No event script runs in this system, so what is passed is never read:
  // the row loops pass the component's name as it is.
  void DoEvalExprSet(std::string_view EventName, std::string_view CompName) {}
  bool NextRow();
  void AlignQueries();
  virtual void NextRecord(TXDS& Query);

  // ---- Groups and totals (uDunmereQuery_Totals.cpp)

  virtual void ResetTotalVars();
  void ResetValueList(TStringList& List, bool ZeroNumbers) const;
  void AdvanceLine(int n);
  void CheckSubTotalBreak();
  // Whether a sub-total column's value differs from the row before's.
  bool TotalColumnChanged() const;
  void ResetBreakValues(int Level);
  virtual void PrintSubTotals(int Level);
  virtual void PrintLastTotals();
  virtual void PrintAllSubTotals(int Level);
  void RegisterGrandTotalVars();
  void UpdateTotals();
  void UpdateRunningTotals();
  void UpdateGrandTotal();
  virtual void FillGroupData();
  std::string CalculateGrpField(int GColNo);
  void SaveRowVariables();
  void RestoreRowVariables();
  void AddtoXTotals(pugi::xml_node xnode);
  void DeleteFromXTotals(pugi::xml_node xnode);
  void RefreshQuery(bool OnlyCompute);

  // ---- Row loop and page continuation (uDunmereQuery_RowLoop.cpp)

  virtual void CopyToGrid();
  void CopyToGridCont();
  virtual void CopytoReport();
  void EvaluateRow();
  void InitValueList(TStringList& List) const;
  void InitTotalsList();
  void SaveOldValues();
  void UpdatePageSkip();
  // The sub-total snapshot of a paged run: one file per page boundary,
  // holding the state at the end of page `boundary` (from 1). Store raises
  // when the file cannot be written; Restore answers false when there is no
  // such file and leaves the state unchanged then.
  void StoreSubTotals(int boundary);
  bool RestoreSubTotals(int boundary);
  // The snapshot file of page `boundary` of this run: private to the report,
  // user and session, and to what decides the run's rows (its SQL texts and
  // bound values, page size, row filters and SnapshotRunKey).
  std::string SubTotalsPath(int boundary, bool createFolders) const;
  // What, besides the SQL, tells this run's rows from another run's (the
  // report service puts the request's parameter values here, which reach
  // multi-select tables rather than the SQL).
  std::string SnapshotRunKey;

  // ---- XML result document (uDunmereQuery_Xml.cpp)

  // The font entry of one cell of the current row (column, font, size, bold,
  // italic, underline, strikeout, colour), from the column's cell-font rules
  // that hold or its own "~" font; empty when none applies. Updates the
  // column's font fields from the rules it applies.
  std::string GetFontDetails(pColData Col);
  // Whether GetFontDetails gives anything for c: it has cell-font rules or a
  // font of its own ("~" first).
  static bool HasFontDetails(const TColData& c) { return c.cellFont || (!c.font.empty() && c.font[0] == '~'); }
  // Copies "desc" and "apply" of the definition's action `actname` onto
  // anode; nothing when the definition has no such action.
  void getActionProps(const std::string& actname, pugi::xml_node anode);

  // ---- JSON output (uDunmereQuery_Json.cpp)

  // Adds "desc" and "apply" (each when not empty) of the action `actname`
  // held in obj's own member "actions"; nothing when obj has none.
  void GetActionPropsJSON(const std::string& actname, qv::Json& obj);

  // ---- Web JSON properties and paging trailer (uDunmereQuery_WebJsonProps.cpp)

  // Copies cnode's attributes ("@" + value), children and grandchildren into
  // the object of JsonData's first member; nothing when that is no object.
  void SetCompPropsJSONforWeb(pugi::xml_node cnode);
  // The paging trailer: {"data": JsonData, "pagesize", "reccount",
  // "actualrows", "pivot"} as compact JSON text. Changes nothing.
  std::string SetTotalRowsJSONforWeb() const;
  // The JSON result of either family (JsonData, its "row" member the run's
  // rows) as compact JSON text in `form`; "{}" without JsonData. Changes nothing.
  std::string WebJsonText(const TWebJsonForm& form = {}) const;
  // The same text, handed over in the buffer the rows were written into:
  // the rows are gone afterwards.
  std::string TakeWebJsonText(const TWebJsonForm& form = {});
  // When the result's texts, rows and all, are UTF-8: `text` set to what
  // TakeWebJsonText() gives, which is what a strict dump of JsonResult()
  // gives, and true. Otherwise false, `text` and the rows left as they were.
  bool TakeWebJsonTextIfUtf8(std::string& text);
  // JsonData with the run's rows standing in it as values (for the readers
  // of the rows' members and for a result that is not all UTF-8).
  qv::Json JsonResult() const;
  // The run's rows as they stand in their buffer when JsonData's "row" is
  // them (else null), for a reader that goes through them once.
  const TWebJsonRows* JsonRunRows() const;

  // ---- Pivot (uDunmereQuery_Pivot.cpp)

  // Appends one generated column per value column for a new pivot value and
  // hands each to CallAddCol.
  void AddPivotColumns(const std::string& PivotValue);
  // Reads the key columns into NewValues; pivotchanged when one differs.
  void CheckPivotChange();
  void UpdatePivotKeyTotals();
  // Adds Value to the grand total and the level sums of column Index (a
  // numeric display-total column). Raises for a value that is no number.
  void AddToPivotTotals(pColData Col, int Index, const std::string& Value);
  // Removes the generated columns (before a new run on the same engine).
  void ResetPivotColumns();

  // ---- Direct database-side XML path (uDunmereQuery_DirectXml.cpp)

  // 1-based position of the last `Str` in `Text` when nothing after it holds
  // "from" or "where"; 0 otherwise.
  static int FindOrderByPos(const std::string& Str, const std::string& Text);

  // ---- Row registration and cell access (uDunmereQuery_Cells.cpp)

  // Puts grid row ARow into the column variables, joining wrapped lines; a
  // row without a data marker, a negative row or no grid does nothing.
  void RegisterRow(int ARow);
  // The same for row ARow of another grid of the same layout, not joined.
  void RegisterRow(int ARow, const TStringGrid& TmpGrid);
  // Rebuilds the grid from the queries already open (nothing without a grid).
  void RefreshView();
  // Column ColName of the RowNo-th data row (from 1) of the grid, the XML
  // result or the web JSON rows, thousands separators removed; empty when
  // there is no such row or column.
  std::string GetRCell(const std::string& ColName, int RowNo);
  // Column ColName of the first data row whose column RColName holds Rvalue
  // (XML: exact after trimming; web JSON: any case); empty when none.
  std::string GetCell(const std::string& ColName, const std::string& RColName,
                      const std::string& Rvalue);
  void HideColumn(const std::string& columnname);
  // Sets "active" on the sub-total whose a13 is ordno; XTotal stays on it
  // (on the last sub-total when none matches).
  void ActivateTotal(const std::string& ordno, const std::string& active);
  // The copy-table dataset of that name, made on first use; owned by the engine.
  TXDS& GetCopyTable(const std::string& Name);

  // ---- Column model (uDunmereQuery_Columns.cpp)

  // Forgets the column model before it is read again.
  void ClearColumns();
  void FillColNames();
  void FillViewColNames();
  // Set by a caller that changes nothing of the definition between opening
  // it (SetQueryName) and the run: the run's own fill of the columns then
  // takes them as the opening's fill made them, where nothing they were
  // made from has moved since, and only empties their variables again.
  bool DefinitionKept = false;
  // The stored text the kept definition was parsed from, set with
  // DefinitionKept before opening: the opening's fill then takes the columns
  // this thread's last fill of that very text made (under the same
  // decimals), where they were made from the text alone. Read by the
  // opening's fill only.
  std::string DefinitionText;
  // The run's fill of the columns: so taken, or filled again.
  void FillColumnsForRun();
  // One column from XCol, whose codes are `codes`.
  void LoadColData(const std::string& ColType, const TColumnCodes& codes);
  pColData GetColData(std::string_view QueryColsName) const;
  void LinkHyperlinkCols();
  bool HasWkidCol() const;
  pugi::xml_node FindHyperlinkNode(std::string_view ColName) const;
  static std::unique_ptr<TStringList> GetColonNames(std::string Text);
  void ProcessDisplayColumns();
  static std::string FindBreakPos(std::string& Text, int Limit);
  int WrapCellText(std::string Text, int ARow, int ACol, int Width, bool EvalDisplay);

  // ---- Collaborators

  TQvProvider* QvProvider;               // borrowed
  TDBManager* dbm = nullptr;             // borrowed; the caller sets it
  std::unique_ptr<TReportParser> parser;  // the report's evaluator
  TEVAL* ParentParser = nullptr;  // borrowed: the request's values
  TXDS* fontCDS = nullptr;                // borrowed: language captions (compname, compcaption)

  // ---- Definition and its nodes
  std::string fQueryName, fQueryCaption, QueryCaption, QueryMasterName, block;
  std::unique_ptr<pugi::xml_document> xml;  // the definition; a caller may preset it
  pugi::xml_node eNode, XMaster, XSQL, XTotal, XParam, XCol, XFontColor, XSplView,
      xRunTimePopup, xNode, pnode, hnode, cnode, actnode, sqlnode, btnaccessnode;
  std::vector<TNodeRecord> XSQLs, XTotals, XBalances, XParams;
  TStringList ExprSetList, NotInView;
  std::string HLinkColColor, rowheight;
  int rfixedrow = 0;
  bool hideFirstCol = false, hideColLines = false, rowseparator = false, GTotal = false,
       AbsCheck = false, displayParamWin = false, Default_displayParamWin = false,
       fetch_fullrec = false;
  std::unique_ptr<TStructDef> sDef;  // list views of mobile calls
  std::string purpose, tname;
  // The call's look at the files it stats (the saved view); none: a look of its own.
  TStatRound* statRound = nullptr;

  // ---- Columns
  std::vector<std::unique_ptr<TColData>> Cols;
  pColData ColData = nullptr;
  TStringList ColNames;
  std::string ColTypes;
  int QColNo = 0, totColWidth = 0, FontColNo = 0, NextQueryColNo = 0, PageSkipColNo = 0,
      TransidColNo = 0, LastDataCol = -1;
  TStringList TotCols, AlignmentList, HiColData;
  bool bGroupHeader = false, calculatetime = false;
  std::unique_ptr<TStringList> QvFldList, QvTxtList;  // handed over by the caller
  std::string QvTextList;
  std::unique_ptr<TStringList> ViewList;

  // ---- Parameters
  pugi::xml_node paramvalues;
  bool ParamsGiven = false, PaginationParamsGiven = false, ProcessParamForHiddenWin = false,
       ParamsAccepted = false;
  TStringList PList;
  TGetParamValue GetParamValue;
  TOnAcceptParams EnterParams;
  std::string DynamicFilterExprn;

  // ---- SQL, paging and records
  std::vector<std::unique_ptr<TXDS>> QueryList, PQueryList;
  TStringList sql_slist;
  std::string QueryChanges_sql, selTables, validquerystr, OldvalidQueryStr, filtered_sqltext;
  int pageno = 1, startingpageno = 0, pagesize = -1, org_pagesize = -1, TotRecCount = 0,
      filterreccount = 0, RecordNo = 0, actualrows = 0, FilterExprn = -1;
  bool filtered_sql = false, DelSelTables = true, printIndexPage = false, IsAppendIndpage = false,
       Endoffile = false, MatchCase = true, bPerfData = true, WkidFound = false;
  TStringList* HiddenRows = nullptr;  // borrowed; a caller may hand one

  // ---- Row loop and values
  int ActiveRow = 0, VActiveRow = 0, LastActiveRow = 0, DbRow = 0, Level = 0;
  TStringList NewValues, OldValues, RelationFields, CopyRecordIds;
  TStringList* LevelList = nullptr;  // borrowed; callers set none
  std::string NoAppend, CopyTablesAtLoad;
  bool ValidRowFlag = false, RefQuery = false;

  // ---- Groups and totals
  TStringList Grandtotals, RunningTotals;
  std::vector<TStringList> TotalsList;  // one value list per sub-total level
  std::string Groupvalue, RunningGrpValue;
  int Subtotalscnt = 0, QvpSNo = 0;
  bool GroupQuery = false, PrintingSubTotal = false, SubTotalPrinted = false,
       TotalPrinted = false, totalontop = false, chkgrandtotal = false, FirstFlag = true;
  std::unique_ptr<TStringList> AdvList;

  // ---- Pivot
  int pivot = -1;
  std::unique_ptr<TStringList> pivotvals, valcols;
  TStringList headrows;
  bool pivotchanged = false;
  int TotPivotRows = 0;

  // ---- Output
  TStringGrid* fStringGrid = nullptr;  // borrowed: the caller's grid
  // The XML output's document (its root "data"), made where it is first
  // used: a run that answers JSON never writes it.
  pugi::xml_document& DataDoc();
  std::unique_ptr<qv::Json> JsonData;  // the caller may take it
  std::unique_ptr<qv::Json> JsonArray;
  std::unique_ptr<pugi::xml_document> dxml;
  pugi::xml_node rownode, colnode;
  int xmlrow = 0, xmlrc = 0, FirstVisibleColNo = 0, Factor = 0;
  bool WordWrap = true, ShowAsHtml = false, ShowAsJson = false, ShowAsJsonForWeb = false,
       DispHeadHtml = false, ToSaveHtmlInTable = false, IsColumnCreation = false;
  std::string colchar = "o";
  std::vector<TCellFont> CellFontList;
  TStringList HTML, ReportHeaderHtml, ReportColHtml, ReportGrpHeadHtml, rowdataHtml;
  std::string htmlfontcolor, htmlfontface, htmlfontsize, htmlfontstyle, htmlSStyle1, htmlSStyle2,
      HtmlDATAAlignMent, htmlFilePath, HtmlJobId, HtmlTableName;
  bool bIsPublishApi = false, bExportMetaData = false, bExportHiddenColumn = true,
       SmartView = false, DirectPrint = false;
  std::string firsttime, structxml = "yes";
  std::string Footer1, Footer2, Footer3, Summary1, Summary2, Summary3;
  TSortIView SortIView;
  TOnLoadtstruct OnLoadtstruct;

  // ---- Run control
  bool Cancelled = false, build = false, DirectView = false;
  std::string Errorstr;
  TCallProc OnRefreshHeading;

  // ---- Render hooks (bound by SetStringGrid)
  TCallProc CallCopyNewValues, CallPrintFirstHeading, CallDisplayGrandTotal, CallAddCol,
      CallCreateColumns, CallEnterParams;
  TDispFooter CallDisplayFooter;
  TDispHeader CallDisplayHeader;
  TDispAdvLine CallDispAdvLine;

  // ---- Render families (one unit per output writer)
  virtual void CreateColumns();
  virtual void DisplayFooter(int totcnt);
  virtual void DisplayHeader(int totcnt);
  virtual void PrintFirstHeading();
  virtual void CopyNewValuesToGrid();
  void DisplayGrandTotal();
  void AddCol();
  void DispAdvLine(pugi::xml_node n);
  void ClearStringGrid();
  void CopyNewValuesToXML();
  void DisplayHeaderXML(int totcnt);
  void PrintFirstHeadingXML();
  void DisplayGrandTotalXML();
  void AddColXML();
  void CreateColumnsXML();
  void DisplayFooterXML(int totcnt);
  void DispAdvLineXML(pugi::xml_node n);
  void CopyNewValuesToHtml();
  void DisplayHeaderHtml(int totcnt);
  void PrintFirstHeadingHtml();
  void DisplayGrandTotalHtml();
  void AddColHtml();
  void CreateColumnsHtml();
  void DisplayFooterHtml(int totcnt);
  void DispAdvLineHtml(pugi::xml_node n);
  void CopyNewValuesToJSON();
  void DisplayGrandTotalJSON();
  void AddColJSON();
  void CreateColumnsJSON();
  void CopyNewValuesToWebJSON();
  void DisplayHeaderWebJSON(int totcnt);
  void PrintFirstHeadingWebJSON();
  void DisplayGrandTotalWebJSON();
  void AddColWebJSON();
  void CreateColumnsWebJSON();
  void DisplayFooterWebJSON(int totcnt);
  void DispAdvLineWebJSON(pugi::xml_node n);
  void DisplayTotalsWebJSON(int Level);
  void FinishHeadRowXML();
  void FinishHeadRowJSON();
  void FinishHeadRowSmartXML();
  void CreateGroupHeadingWebJSON();
  void CloseHtmlDocument();
  void WriteHtmlGroupHeading();
  void SaveHtmlCodeInTable();
  void CopyRecordId(const std::string& Tables);
  void SetUpPivot();
  void PivotRowValues();
  void ChangeSqlForXML(TXDS& Query);
  void PopulateXMLData();

 private:
  TGeneralFunctions& gf() const;
  // The evaluator reads the sub-total lists through pointers; rebound whenever they are made anew.
  void BindParserTotals();
  // The engine of the provider's current connection ("postgre", "ms sql", ...).
  std::string DbType() const;
  // Trace and error-log lines of the engine ("\uDunmereQuery\<routine> - ").
  bool Tracing() const;
  void Trace(const std::string& line) const;
  // `head` and `text` as one line, joined only when the call traces.
  void Trace(std::string_view head, std::string_view text) const;
  void LogError(const char* routine, const std::string& message) const;
  std::string ParserVar(std::string_view name) const;
  // The parser's value of a placeholder name, its parent's first.
  std::string ResolvePlaceholder(const std::string& name, bool& fromRequest);
  // Field positions of each column in its report SQL's result, refreshed
  // after each open so that rows are read without name look-ups.
  void CacheFieldIndexes();
  // The row loop of CopyToGrid and CopyToGridCont: at most maxKept kept rows
  // (0: no bound); answers the count kept.
  int RowLoop(int maxKept, bool performanceStop, bool alwaysAdvance);
  // Whether anything may read the columns' variables (or "DBRow") while the
  // rows run: an expression of a column, its display or its condition, a row
  // filter, sub-totals with their captions, lines and scripts, hyperlinks and
  // their parameters, the report's scripts, cell-font rules, running and time
  // columns, pivots and groups, or values lower-cased for the evaluator.
  bool RowVariablesRead() const;
  // The end of a loop that left the row variables alone: they are set once
  // to what the rows would have left in them.
  void FlushRowVariables();
  // "DBRow" := the row number, or owed to the end of the loop.
  void RegisterRowNumber();
  void ProcessKeptRow();
  void FinishPage(bool continued);
  // The per-page start of CopyToGrid: fresh value, total and sub-total lists.
  void StartPageState();
  // Aligns the report datasets on their first rows; sets Endoffile.
  void StartPageRows();
  // A paged run whose pages continue one another's totals (paged in the
  // database, no pivot, no purpose).
  bool ContinuedPages() const;
  // Whether a page of such a run leaves the next one anything but its row
  // number: sub-total levels and their breaks, groups, running or grand
  // totals, related queries, or something that reads the rows' variables
  // (the row number among them). A run without is continued without its
  // sub-total files.
  bool PagesCarryState() const;
  // The state that ends page `boundary`: its snapshot, or, when that is
  // missing, the pages from the nearest stored one computed again from the
  // database without output (and stored on the way).
  void ContinueAfter(int boundary);
  // Runs page `page` of the run on scratch datasets (its output set aside)
  // from the state in `carried`, then puts its end state there and stores
  // it. Answers false, changing nothing, when the page has no row or stops
  // before its end.
  bool RecomputePage(int page, std::string& carried);
  // The highest boundary below `limit` whose snapshot is stored (0: none).
  int LatestSnapshotBefore(int limit) const;
  // The snapshot's text, and the state read back from one.
  std::string SubTotalsText() const;
  void ReadSubTotalsText(const std::string& text);
  // Deletes this report's snapshots of this user and session: every one, or
  // only those of other runs.
  void DropSubTotals(bool ownRunToo);
  std::string SnapshotPrefix() const;
  // Output members moved aside while earlier pages are computed again.
  struct OutputAside;
  // The field of column `col` (index colIndex) in the current record of
  // report SQL `queryNo` (from 1); false when that SQL has no current record.
  bool QueryField(int queryNo, const TColData& col, size_t colIndex, std::string_view& field) const;
  // ColumnValue of column i into v, whose text it replaces.
  void ReadColumnValue(size_t i, std::string& v);
  // Field of the current record of report SQL `queryNo` (from 1) by name.
  std::string FieldText(int queryNo, const std::string& name) const;
  std::string RelationKey(int queryNo) const;
  bool QueryAtEnd(int queryNo) const;
  void RunScriptNodes(bool readPagingVars);
  // Whether the definition has scripts (SQL nodes of kind "expr").
  bool HasScripts() const;
  void RunAllSQLs(bool forXml);
  // Pages, counts and opens one report dataset and records its row counts.
  void RunReportQuery(TXDS& q, bool forXml);
  // The count of the rows of `sql` with q's bound values, on a dataset of
  // its own.
  std::unique_ptr<TXDS> CountQuery(const TXDS& q, const std::string& sql);
  // The count that dataset answers.
  static int CountedRows(TXDS& count);
  void PageSizeFromMaster();
  void SetColumnVar(const TColData& col, const std::string& value);
  std::string NextSerialNo(bool& first);
  std::string SqlNodeText(pugi::xml_node node) const;
  void DispAdvLines(const char* section, const char* traceLine, const char* marker);
  void ScriptNodeLines(pugi::xml_node node, TStringList& lines) const;

  std::set<std::string> requestVars_;  // lower-case names registered from the request
  // Where each column's variables stand, by the column's place in the last
  // fill: a fill again empties them in place instead of registering anew.
  std::vector<TColumnVarSlots> columnVarSlots_;
  // The columns as the last fill made them, kept where the caller keeps the
  // definition and the fill made them from the definition alone (no
  // expressions to prepare, no field list, language captions or list
  // hyperlinks).
  struct TColumnsFilled {
    pugi::xml_node from, xcol;
    bool view = false;
    int decimal = 0, colNo = 0, width = 0;
    std::shared_ptr<const TFilledColumns> made;
  };
  std::unique_ptr<pugi::xml_document> data_;  // made by DataDoc
  std::unique_ptr<TColumnsFilled> filled_;
  int PlaceColumnVars(const TColData& c, size_t place);
  bool FromDefinitionAlone(const std::vector<TColData>& cols) const;
  // `made`: the fill the columns were copied from, kept without another copy.
  void KeepFilled(bool view, std::shared_ptr<const TFilledColumns> made = nullptr);
  bool TakeFilled();
  // The opening's fill from this thread's fills of the same stored text;
  // `made` is what the columns were copied from.
  bool TakeFilledBefore(const std::string& text, std::shared_ptr<const TFilledColumns>& made);
  void KeepFilledBefore(std::string text) const;
  std::vector<int> grandTotVar_;                // [column] index of "Tot<name>"
  std::vector<std::vector<int>> levelTotVar_;  // [level][column] index of "Tot<n><name>"
  // Whether anything reads the grand totals (the grand-total row, a running
  // column, sub-totals, an expression naming "Tot<column>"); without it the
  // rows are not summed.
  bool grandTotalsRead_ = true;
  // The row loop runs without setting the row variables (nothing reads
  // them), and what it owes them at its end.
  bool deferRowVars_ = false, rowVarsOwed_ = false, dbRowOwed_ = false;
  // Whether the loop's data rows are written whole (WriteWholeRow), found
  // at its first row: the columns written, their names and the cells' room.
  bool wholeRowsChecked_ = false, wholeRows_ = false;
  // A JSON run of one query reads its rows once, front to back: the loop
  // frees the rows it has passed (the answer is made of copies of them).
  bool releasePassedRows_ = false;
  // The page's rows go on from the state the page before ended with (its
  // snapshot read back), not from the start of the run.
  bool pageContinues_ = false;
  std::vector<size_t> wholeRowColumns_;
  std::vector<std::string_view> wholeRowNames_;
  std::vector<std::string> wholeRowCells_;       // a cell's own text where it is not the row's value
  std::vector<std::string_view> wholeRowViews_;  // the cells written
  // Read at the start of each row loop, which alone writes data rows: the
  // definition's line space after each data row (a18), and whether number
  // cells may be worked out on their digits (the user's decimal point is
  // "." and the thousands separator no digit, sign or point).
  bool lineSpaced_ = false, digitsGiveText_ = false;
  bool GrandTotalsRead() const;
  std::vector<std::vector<int>> fieldIndex_;  // [query][column] field position, -1 none
  // The unpaged SQL of each report dataset, and the texts that decide the
  // run's rows (SQL before the selection tables, bound values), which make
  // the run's part of the snapshot names.
  std::vector<std::string> unpagedSql_;
  std::string runKeyText_;
  struct SavedVar {
    std::string name;
    char type;
    std::string value;
  };
  std::vector<SavedVar> savedRowVars_;  // the group's last record (whole values)

  // ---- Voucher, grid and HTML output
  // A number in fixed notation with the user's decimal separator.
  std::string LocalFixed(double value, int decimals) const;
  // Escapes s for the document unless `asMarkup`.
  static std::string HtmlText(const std::string& s, bool asMarkup = false);
  static bool IsHtmlColumn(const TColData& c);
  // The data row in rowdataHtml moves into HTML as one item.
  void MoveHtmlDataRow();
  // The cell style of column c (ColData := c).
  void StyleFor(TColData& c);
  void FlipRowLetter();
  std::string HtmlRowOpen() const;
  int HtmlTableWidth() const;
  // The caption row of a sub-total heading (DisplayHeaderHtml, PrintFirstHeadingHtml).
  void WriteHtmlHeadingCells(const std::string& caption);
  // The grid's marker cell of `row`.
  std::string& GridMarker(int row);
  void SetGridCell(int col, int row, const std::string& text);
  std::string GridCell(int col, int row) const;
  // A heading caption row of the grid (DisplayHeader, PrintFirstHeading).
  void WriteGridHeading(int level, const std::string& caption);
  // The value rules that the grid and HTML families share. `html` picks the
  // HTML family's error lines, which carry no log-string prefix.
  void LogCellError(bool html, const char* routine, const std::string& message) const;
  // A data row's number cell of column c; `noted` is the row's workflow
  // note for an app_desc column; *number receives the value read.
  std::string NumberCellText(TColData& c, const std::string& value, const std::string& noted,
                             bool html, double* number);
  std::string FooterTotalText(TColData& c, const std::string& total, bool html);
  // Registers the column's variable with the scaled grand total.
  std::string GrandTotalText(TColData& c, size_t col, bool html);
  // An advanced line's cell: false for a name that is no column.
  bool AdvLineCell(pugi::xml_node cell, bool html, int& col, std::string& value);
  // The current sub-total's caption `code` (a4 or a5), placeholders filled;
  // `blank` tells one that is empty after trimming.
  std::string SubTotalCaption(const char* code, const char* kind, bool& blank);
  // Every column as a variable holding the current row's value.
  void RegisterRowColumns();
  // The headings of all active sub-totals before the first row.
  void PrintFirstHeadings(bool html);
  void WriteHtmlFirstHeading(int level, const std::string& caption);
  // The start of a sub-total footer: false when nothing is to be printed
  // (suppressed, or a caption that is empty or "0").
  bool BeginFooter(int totcnt, std::string& caption);

  // ---- Output writers (uDunmereQuery_Display.cpp and the family units)

  // The current JSON row object (JsonObj1), by its index in the row array.
  int jsonRow_ = -1;
  // The rows of both JSON families, written as text as they are complete.
  std::unique_ptr<TWebJsonRows> webRows_;
  // Cols.size() when distinctNames_ was found; every change of Cols sets it
  // back to kNamesUnknown.
  static constexpr size_t kNamesUnknown = static_cast<size_t>(-1);
  size_t distinctNamesFor_ = kNamesUnknown;
  bool distinctNames_ = false;
  // Copy-table datasets (CopyTables) and the one prepared last (CopyTable).
  std::vector<std::unique_ptr<TXDS>> copyTables_;
  TXDS* copyTable_ = nullptr;
  // One heading span of the column-group headings.
  struct HeadSpan {
    int sn, snno, en, enno;
    bool grouped;
    size_t col;  // index in Cols of the span's first column
  };
  // Display text of column i of the current row (data rows of the three
  // families); blankAsZero writes "0" back for a blank numeric entry.
  std::string DataCellValue(size_t i, bool blankAsZero);
  // The same as a view: of the row's own value where the cell is that value
  // as it stands (a text, a number in the column's form), else of v, which
  // it fills. A view of the value lasts until the row's values change.
  std::string_view DataCellText(size_t i, bool blankAsZero, std::string& v);
  // The data row of the current record written whole into the rows of the
  // web JSON family (`web`) or of the JSON family, when the loop leaves the
  // row variables alone and nothing of the row waits for a later step
  // (colour or font lists, a text template, headings that totals reach);
  // false, doing nothing, otherwise. The row's cells are those the family
  // writes, under the same names, with the same texts.
  bool WriteWholeRow(bool web);
  // The number cell of column c for the decimal text `text` as
  // FormatValue(FixedText(...)) writes it, worked out on the digits (empty
  // when c leaves zeros out); false where the digits cannot give that text
  // (no plain decimal, too many digits, a factor, another point).
  bool DecimalCellText(std::string_view text, const TColData& c, std::string& out) const;
  // Whether number cells of column c may be worked out on their digits.
  bool DigitsGiveCellText(const TColData& c) const;
  // A pivot's generated cell that no SQL row reached: shown empty (it holds
  // no value, not a 0) by every family.
  bool UnreachedPivotCell(const TColData& c, std::string_view value) const;
  std::string FooterTotalText(size_t i, int level, const char* routine);
  // The grand-total cells of the columns `include` admits, in order.
  std::vector<std::pair<size_t, std::string>> GrandTotalCells(
      const std::function<bool(const TColData&)>& include);
  // The grand-total guard: asked for, not a list, rows read, not suppressed.
  bool GrandTotalShown();
  std::string AdvLineCellValue(pugi::xml_node line, const TColData& target, bool writtenOnly);
  bool IsWritten(const TColData& c) const { return !c.hidden || bExportHiddenColumn; }
  bool IsTemplateOnly(const TColData& c) const;
  // A hyperlink's parameter map: its children's "n=v" pairs joined by ",",
  // or the column mapped to itself ("col=:col") when it has none.
  static std::string HyperlinkMap(pugi::xml_node link, const std::string& column);
  // Calls fn with each hyperlink definition whose source is `column`.
  void ForEachHyperlink(const std::string& column, const std::function<void(pugi::xml_node)>& fn) const;
  // The start every column hook shares: counters and working lists reset.
  void StartColumns();
  // The XML head row's counts and hidden flags; answers its pivotghead when
  // a group heading is to be built (removed, answers none, otherwise).
  pugi::xml_node FinishXmlHeadRow();
  std::vector<HeadSpan> HeadingSpans(const std::function<bool(const TColData&)>& walked,
                                     const std::function<bool(const TColData&)>& counted,
                                     const std::function<bool(const TColData&)>& single,
                                     bool& anyGroup);
  // Rows of the page: the page size, else the row numbers used; shortPage
  // takes the data rows of a page that holds fewer.
  int PageRows(bool shortPage) const;
  void PrepareRowFilter(const std::string& activeCol);
  std::string TranslatedCaption(const std::string& name) const;
  int Scale() const { return Factor == 0 ? 1 : Factor; }
  pugi::xml_node AppendXmlRow(const char* rowType);
  void WriteSubHeadXML(int k, const std::string& caption);
  void AppendEmptyRowWebJSON();
  // Appends a web JSON row ("rowno" = xmlrow) and answers its index; the rows
  // no later step can change are written first.
  size_t NewWebRow();
  // True for a written row that a later step may still change: the pivot
  // row being filled, and the heading rows that sub-totals shown on top
  // still have to reach.
  bool HeldWebRow(size_t row) const;
  // True when no two columns share a name and none is named "rowno"; kept
  // while the columns stay the same (a pivot adds columns as it goes).
  bool ColumnNamesDistinct();
  // What stands in JsonData for the rows (its member "row") once the row
  // loop has attached them.
  static qv::Json WebRowsMark();
  static bool IsWebRowsMark(const qv::Json& value);
  // The text of WebJsonText; `taken`, when given, the rows whose buffer it
  // is. `utf8`, when given, is set to whether every text written outside the
  // rows was UTF-8; when one was not, the text is empty and the rows stay.
  std::string WebJsonTextOf(const TWebJsonForm& form, TWebJsonRows* taken, bool* utf8 = nullptr) const;
};

}  // namespace qv
