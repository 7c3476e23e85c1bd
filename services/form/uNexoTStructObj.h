// TNexoTStructObj: the worker of one form-service call. The SOAP class
// creates one per call, runs exactly one operation and frees it. Every
// operation runs in the same frame (RunOperation): parse the request, check
// its required attributes, open the project (session object, database
// manager, form data object), check the session, do the work, close the
// project with the timing fragment, and put the application session key in
// front of the answer. Failures inside the frame become the operation's
// error form; only a client structure XML that is no XML, or whose document
// element has no child, leaves an operation (the SOAP layer faults it).
//
// What runs is the server's: every form is built from the stored definition
// of "transid" (the transaction engine takes the client's structure XML only
// when it is that definition, or when the server's qvprops.xml sets
// allowclientdefinitions); of the client's copy the worker reads the
// quick-path header alone.
//
// Ownership: the worker owns the session object and the form data object
// and frees both when it closes; everything else is borrowed from them. A
// with-transaction record still open when the call closes is released then.
// One worker serves one call on one thread; not copyable.
//
// The units: uNexoTStructObj.cpp (frame and shared routines),
// _Handlers.cpp (saving inside a transaction, the evaluator's and the store's
// events), _FillGrid.cpp (fill-grid runner, pop-grid writer), _FormLoad.cpp
// (DoFormLoad and its writers and action runners), _LoadData.cpp (LoadData),
// _QuickLoad.cpp (the quick form load), _QuickData.cpp (the quick load data),
// _QuickDepend.cpp (the quick dependents),
// _Save.cpp (SaveData), _SqlPick.cpp (the SQL-based pick lists),
// _GridRefresh.cpp (RefreshGridDependents), _QuickGrids.cpp (the quick DC
// load, grid rows and fill grid), _ExcelImport.cpp (DoExcelImportValues),
// _Workflow.cpp (the workflow operations), _DataFiles.cpp (ExportData and
// ImportData) and _Later.cpp (the fast twins).
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "services/form/uFormReadAhead.h"

namespace qv {

class TDBManager;
class TDbCall;
class TDoCoreAction;
class TDunmereEVAL;
class TPrintDocs;
class TEVAL;
class TNexoCommonObj;
class TNexoDataObj;
class TQvProvider;
class TStoreData;
class TStringList;
class TStructDef;
class TValidate;
class TWorkflowRuntime;
class TXDS;
struct TConnection;
struct TFg;
struct TFieldRec;
struct TFld;
struct TFrm;

class TNexoTStructObj {
 public:
  TNexoTStructObj();
  ~TNexoTStructObj();
  TNexoTStructObj(const TNexoTStructObj&) = delete;
  TNexoTStructObj& operator=(const TNexoTStructObj&) = delete;

  // ---- The operations, in the interface's order

  std::string DoFormLoad(const std::string& xml, const std::string& sxml);
  std::string GetDepentendFieldValues(const std::string& xml, const std::string& sxml);
  std::string LoadData(const std::string& s, const std::string& sxml);
  std::string LoadDataFromHTML(const std::string& s, const std::string& sxml);
  std::string SaveData(const std::string& xml, const std::string& sxml);
  std::string DeleteData(const std::string& S);
  std::string GetFillGridValues(const std::string& xml, const std::string& sxml);
  std::string DoFillGridValues(const std::string& xml, const std::string& sxml);
  std::string GetFieldChoices(const std::string& s, const std::string& sxml);
  std::string AddGridRowValues(const std::string& xml, const std::string& sxml);
  std::string DeleteGridRowValues(const std::string& xml, const std::string& sxml);
  std::string LoadDCCombos(const std::string& xml, const std::string& sxml);
  std::string SetAtachments(const std::string& S, const std::string& sxml);
  std::string ViewAtachments(const std::string& S, const std::string& sxml);
  std::string RemoveAtachments(const std::string& S, const std::string& sxml);
  std::string GetHistoryData(const std::string& S, const std::string& sxml);
  std::string GetSearchResult(const std::string& s, const std::string& sxml);
  std::string AutoGetSearchResult(const std::string& s, const std::string& sxml);
  std::string AutoGetSearchResultNew(const std::string& s, const std::string& sxml);
  std::string WorkFlowAction(const std::string& xml);
  std::string ViewComments(const std::string& xml);
  std::string GetSearchVal(const std::string& s, const std::string& sxml);
  std::string GetRecordId(const std::string& xml);
  std::string DeleteRows(const std::string& S);
  std::string RefreshGridDependents(const std::string& xml, const std::string& sxml);
  std::string GetSubGridDropDown(const std::string& xml, const std::string& sxml);
  std::string RefreshDC(const std::string& xml, const std::string& sxml);
  std::string ExportData(const std::string& S);
  std::string ImportData(const std::string& S);
  std::string GetWFButtons(const std::string& xml);
  std::string StartWFAction(const std::string& xml);
  std::string UnlockTstructsRecord(const std::string& xml);
  std::string GetMultiSelectValues(const std::string& s, const std::string& sxml);
  std::string GetQvMemLoadVars(const std::string& xml);
  std::string DoExcelImportValues(const std::string& xml, const std::string& sxml);
  // The fast twins: FastDataFlag on, then the plain operation.
  std::string FastDoFormLoad(const std::string& xml, const std::string& sxml);
  std::string FastLoadData(const std::string& xml, const std::string& sxml);
  std::string FastGetDepentendFieldValues(const std::string& xml, const std::string& sxml);
  std::string FastLoadDCCombos(const std::string& xml, const std::string& sxml);
  std::string FastDoFillGridValues(const std::string& xml, const std::string& sxml);
  std::string FastGetSearchResult(const std::string& xml, const std::string& sxml);
  std::string FastFieldChoices(const std::string& xml, const std::string& sxml);

  // ---- The frame (uNexoTStructObj.cpp)

  // A new document parsed from `text`; raises QvException with the parser's
  // message when the text is no well-formed XML.
  static std::shared_ptr<pugi::xml_document> ParseXML(const std::string& text);
  // Opens project `db`: session object, manager, connection, provider and
  // the form data object. Raises to the operation's guard; what was made so
  // far is closed by CloseAndGetTimeTaken. `ahead`: the form whose
  // definition the call reads first.
  void OpenProject(const std::string& db, const TFormReadAhead& ahead = {});
  // Records the web application's connection element `name` of the request.
  void SetWebAppConnection(const std::string& name);
  // Closes the project; the timing fragment, or "" without a session object.
  std::string CloseAndGetTimeTaken();
  // The error form of `message`: <error>text</error> (text escaped) or
  // {"error":[{"msg":"text"}]} (double quotes as "^^dq", backslashes and
  // control characters escaped). Either way "<error>" tags in the message go.
  static std::string FormatError(const std::string& message, bool asXML);
  // The answer with the application session key: an attribute of doc's
  // document element, else the key fragment and "#$#" before the reply.
  std::string AddAppSessionKey(pugi::xml_document* doc, const std::string& reply) const;
  // Every occurrence of find replaced, left to right, never searching text
  // already replaced; an empty find changes nothing.
  static std::string ReplaceText(const std::string& source, const std::string& find,
                                 const std::string& replacement);
  // "dc1,dc3" as "'dc1','dc3'", up to the first empty item.
  static std::string QuoteListItems(const std::string& list);
  // One "row" element per row of q under node, columns as child elements
  // (with the form field's caption and number format when there is a form);
  // "qvrnum" is left out.
  void DataSetToXMLRows(TXDS& q, pugi::xml_node node);

  // ---- Saving inside a transaction and the event handlers (_Handlers.cpp)

  // savetrans(): saves the with-transaction record, else the current form,
  // inside the open transaction or one of its own. "" or raises.
  std::string SaveTrans();
  // Workflow operations: the data element's values submitted and validated;
  // the refusal or error text, "" when valid. Never raises.
  std::string SubmitAndValidate();
  // Workflow operations: saves inside the caller's transaction; the error
  // text, "" when saved. Never raises.
  std::string SaveDataInWFAction();
  // After a commit: the process engine's and the form notifications' queue
  // messages. Only traces its failures.
  void ProcessRMQMessages();
  // withtransaction(form, record) and endwith(). Raises the refusal for a
  // record the user's letter hides.
  std::string LoadTrans(const std::string& Transid, double Recordid);
  std::string EndTrans();
  // copytrans(form, record, field details): a copy of the record saved as a
  // new record of the same form. Raises on failure.
  void CopyTransAndSave(const std::string& SrcTransid, double SrcRecid, const std::string& FldDets);
  std::string SendMail(pugi::xml_node mailNode);
  // The store's and the process engine's way into the form's evaluator.
  std::string SDEvaluateExpr(const std::string& sExpression);
  void SDRegVarToParser(const std::string& pVarname, const std::string& pVarDType,
                        const std::string& pVarValue);
  // Points the current form's evaluator at the handlers above (savetrans,
  // withtransaction, endwith, copytrans, loadandsave, sendmail) and the
  // engine's SaveTrans.
  void WireEvaluatorHandlers();
  // The evaluator's transaction events alone: withtransaction, endwith,
  // savetrans, copytrans with a record and loadandsave.
  void WireTransactionHandlers(TDunmereEVAL& p);
  // Points the store's events at SDEvaluateExpr and SDRegVarToParser.
  void WireStoreHandlers();

  // ---- Fill grids and pop grids (_FillGrid.cpp)

  // Runs the first fill grid of DC FrameNo (mode 1: of that name) when the
  // mode's rules let it; the fill grid that ran, else nullptr.
  TFg* RunFillGrid(int FrameNo, int Mode, const std::string& FgName);
  bool FillGridParamsBound(TFg* fg);
  // The pop-grid DCs with rows under grid DC ParentFrameNo, and their rows.
  void PopGridsOfDCToJSON(int ParentFrameNo, int RowCount);

  // ---- Form load (_FormLoad.cpp)

  // The record the key elements of node name; 0 when none. `forLoad`: its
  // LoadData follows at once (TDbCall::GetRecordIdForLoad).
  double GetRecordIdFromKeys(pugi::xml_node node, bool forLoad = false);
  void FormLoadToJSON();
  void LoadDataToJSON();
  // The field whose drop-down list is LoadDataToJSON's first read; null
  // where a field before it may read first (a grid, an image) or none does.
  TFld* FirstLoadedList();
  void RunFormLoadActions();
  void RunDataLoadActions();

  // ---- The quick form load (_QuickLoad.cpp)

  std::string QuickDoFormLoad(const std::string& xml, const std::string& sxml, const std::string& wsflds);
  // Builds the "fill" fields whose link field is `name`; "," and the name of
  // each.
  std::string AddLinkedFillFields(pugi::xml_document& xml, const std::string& name);
  void QuickFormLoadToJSON(std::string list);
  // Item n (from 1) of a comma list, untrimmed; "" when there is none.
  static std::string GetNthListItem(const std::string& text, int n);
  // The application variables the written queries used, as JSON items.
  std::string GlobalVarsInSqlParamsToJSON();

  // ---- The quick load data (_QuickData.cpp)

  std::string QuickLoadData(const std::string& s, const std::string& sxml, const std::string& nonsaveflds);
  // The frames of the named fields (built on demand) join the store's
  // NoSaveFldDcs; unknown names are skipped.
  void MarkNoSaveFldDcs(const std::string& list);
  // After a load, row by row in the frames of NoSaveFldDcs (all when none
  // is marked): "old" fields take the loaded value of their field, fields
  // not saved are prepared, empty or whole-number calculated fields are
  // evaluated again. Failures raise.
  void RefreshNonSaveFlds();
  // The loaded record into the data object's JSON, with the process and
  // amendment nodes.
  void QuickLoadDataToJSON();

  // ---- The quick grid operations (_GridRefresh.cpp, _QuickGrids.cpp,
  // _ExcelImport.cpp)

  // The four "~" parts of the quick-path descriptor: the first three are
  // each the text before the next "~" ("" when no "~" follows), the DC field
  // list is the rest.
  struct TQuickParts {
    std::string flag, fldlist, fglist, dcfldlist;
  };
  static TQuickParts SplitQuickParts(const std::string& wsflds);
  // The field names of the DC field list's items ("dc<n>`field") of DC
  // dcName, each followed by ",".
  static std::string FieldsOfDC(const std::string& dcfldlist, const std::string& dcName);
  // The field names of the items of DCs after DC dcno, comma joined. An
  // item whose DC number is no whole number raises the conversion message.
  static std::string FieldsAfterDC(const std::string& dcfldlist, int dcno);
  std::string QuickRefreshGridDependents(const std::string& xml, const std::string& sxml, const std::string& wsflds);
  std::string QuickLoadDCCombos(const std::string& xml, const std::string& sxml, const std::string& wsflds);
  void QuickLoadDCJSON(int FrameNo, bool NoFill);
  std::string QuickAddGridRowValues(const std::string& xml, const std::string& sxml, const std::string& wsflds);
  void QuickAddGridRowJSON(int DCNumber, int RowNo);
  std::string QuickDeleteGridRowValues(const std::string& xml, const std::string& sxml, const std::string& wsflds);
  std::string QuickDoFillGridValues(const std::string& xml, const std::string& sxml, const std::string& wsflds);
  // Grid DC frameno after picked rows or an import, on the quick path: its
  // rows, dependents (empty and zero values too) and pop grids.
  std::string QuickFilledGridToJSON(int frameno);

  // ---- Save data (_Save.cpp)

  // Reshapes a reply text: "1" ","<before>":"<after>" around the first "-";
  // "2" without the first "[" and the "]" and character after it, then ",";
  // "3" quotes as backslash-quote; "4" unwrapped from <error>...</error>;
  // any other mode unchanged.
  static std::string ShapeReplyText(const std::string& text, const std::string& mode);
  // Every DC of the form with its rows' record ids into the data part.
  void AllDCsToJSON();
  // After a save of form qvglo: its field values into the session's
  // application variables, stored with the session. "" or the failure.
  std::string UpdateSessionAppVars();
  // The save's steps after the commit and its failure forms.
  std::string AfterCommit(bool split, bool rowIds, const std::string& caption,
                          const std::string& application, std::unique_ptr<TPrintDocs>& printDocs);
  void AfterCommitFailure(const std::string& step, const std::string& message);
  // The answer to a save that failed with `failure`, rolled back and logged;
  // a database's own text is the operator's (TDBManager::ClientTextOfFailure).
  // Call it inside the handler of `failure`: the host's failed-call line
  // takes its cause from it.
  std::string SaveFailed(const std::exception& failure, bool split);
  static std::string SaveFailureAnswer(const std::string& text, bool split);
  // The refusal of a save the user's letter does not allow, with its line
  // in the host's log.
  std::string SaveDenied();
  // A save or delete that runs again from its request alone: the request
  // read anew from its text and a fresh data object over it; the attempt
  // before keeps its data object to the call's close (earlierData_), since
  // what it built may still be borrowed.
  void RestartFromRequest(const std::string& request);

  // ---- Pick-list query and pick-list JSON (_PickList.cpp)

  // The operator in lower case when admitted ("", "starts with", "ends
  // with", "contains", "between", =, <>, !=, <, <=, >, >=); raises otherwise.
  static std::string SearchOperator(const std::string& op);
  // S with each "{dynamicfilter ...}" placeholder as a condition on the
  // bound variable qvp_dynamicfilter (and qvp_dynamicfilter1 for between).
  std::string ApplyDynamicFilter(const std::string& S, const std::string& value, const TStringList* pickfields,
                                 int position, const std::string& op, const std::string& value1);
  // The same on `parser`; without a condition word the filter is the
  // lower-cased value in "%" when lowerContains, else by the pick-list mode.
  std::string ApplyDynamicFilterOn(TEVAL& parser, bool lowerContains, const std::string& S,
                                   const std::string& value, const TStringList* pickfields, int position,
                                   const std::string& op, const std::string& value1);
  // The field's statement with the search applied, opened paged through the
  // validator; the total in gf.pagination_totalrows. Database errors raise.
  void OpenPickListQuery(TFld* fd, const std::string& searchColumn, const std::string& value,
                         const std::string& op, const std::string& value1);
  // {"pickdata":[...]} of the field's query for value; the Reuse variant
  // opens the query only when it is not open. The query is left on its last row.
  std::string PickDataToJSON(TFld* fd, const std::string& name, const std::string& value,
                             const std::string& idUpdate, TXDS* q);
  std::string PickDataToJSONReuse(TFld* fd, const std::string& name, const std::string& value,
                                  const std::string& idUpdate, TXDS* q);
  std::string PickRowsToJSON(TFld* fd, TXDS& q, int column);
  // The shared writer: idUpdate null leaves "idupdate" out of the head (the
  // search answer), op is the search's condition word.
  std::string PickDataJSON(TFld* fd, std::string name, const std::string& value, const std::string* idUpdate,
                           TXDS* q, bool reuse, const std::string& op = {});

  // ---- Pick-list search (_Search.cpp)

  // The search answer {"pickdata":[...]} of the field's query for value and op.
  std::string SearchPickDataToJSON(TFld* fd, const std::string& name, const std::string& value,
                                   const std::string& op, TXDS* q);
  // The form's fill fields of fd, in dependent order, and the query columns
  // they take their values from.
  void GetFillFieldColumns(TFld* fd, TXDS& q, std::vector<std::string>& names, std::vector<std::string>& columns);
  // The required attributes of the pick-list searches and their messages,
  // naming the operation `name`, in the order they are checked.
  static std::vector<std::pair<std::string, std::string>> PickListRequired(const std::string& name);
  // GetSearchResult and AutoGetSearchResult: the form built, the search run.
  std::string FormSearch(const std::string& s, const std::string& sxml, const std::string& name);

  // ---- Record change history (_History.cpp)

  // The marker text of the record's field-by-field history (newest first)
  // into list, "<end>" last; the record id is bound as a number.
  void ReadTrackedChanges(TStringList& list, const std::string& prefix, const std::string& recordid);
  // The history document of marker text; caption gives a field's caption.
  static std::unique_ptr<pugi::xml_document> MarkersToHistoryXML(
      const TStringList& list, const std::function<std::string(const std::string&)>& caption);
  // The trimmed text as a number's text; raises unless it reads as a number.
  static std::string CheckedRecordNumber(const std::string& text);

  // ---- SQL-based pick lists (_SqlPick.cpp). The statement is the select
  // field's own in the form's definition (StructXml holds the definition
  // that runs); the client's "sqltext" must be that statement.

  // AutoGetSearchResultNew (multi false) and GetMultiSelectValues.
  std::string SqlPickSearch(const std::string& s, const std::string& sxml, bool multi);
  std::string AutoPickDataToJSON(const std::string& name, const std::string& value, const std::string& op,
                                 TXDS& q, TValidate& v);
  std::string MultiSelectDataToJSON(const std::string& name, const std::string& value, const std::string& op,
                                    TXDS& q, TValidate& v);
  // Puts the search into q's statement (dynamic filter, placeholders) and
  // opens it through the validator, paged when a column list was read.
  void OpenAutoPickListQuery(const std::string& name, const std::string& value, const std::string& op, TXDS& q,
                             TValidate& v);
  std::string AutoPickRowsToJSON(const std::string& name, TXDS& q, int column, bool key);
  std::string MultiSelectRowsToJSON(const std::string& name, TXDS& q, int column, bool key);
  // The fill dependents ("f" items of deps) linked to field name whose
  // source column q has, and those columns.
  void GetXMLFillFieldColumns(const std::string& name, TXDS& q, const TStringList& deps,
                              std::vector<std::string>& names, std::vector<std::string>& columns);
  // The column lists of sql's dynamic-filter placeholders into lists (none
  // when the field's statement is not marked for typed search); the
  // captions as lines.
  std::string ParseDynamicFilter(const std::string& name, const std::string& sql, TStringList& lists);
  // "{name}", "{name*}", then "(:name)" filled with the validator's values
  // as data.
  std::string FillSQLPlaceholders(const std::string& sql, TValidate& v);
  std::string FillSQLListParams(const std::string& sql, TValidate& v);

  // ---- Dependent field values (_Depend.cpp)

  // Writes what depends on field FieldName in row RowNo into the data part.
  void RefreshDependents(const std::string& FieldName, int RowNo);
  // Recomputes the columns of fld's grid row that depend on fld.
  void RefreshGridRow(TFld* fld, int RowNo);
  // Recomputes the columns of dep's grid that depend on fld, in every row;
  // the markers of the pop-up DCs written.
  std::string RefreshDependentsInGrid(TFld* fld, TFld* dep);
  // Index in popgrids of the pop grid hanging at fld; -1 when none.
  int FindPopGrid(TFld* fld);
  std::string RefreshPopupFields(int PopIndex, TFld* fld, int RowNo);
  // Fills pop-up DC FrameNo for parent row RowNo and writes it: ",<n>," or "".
  std::string RefreshPopup(int FrameNo, int RowNo);
  // Fills grid DC FrameNo again from its fill grid and writes it.
  std::string FillDependentGrid(int FrameNo);
  // The same with the quick writers when quickDeps is given (the changed
  // field's dependents, whose grid dependents are not written again).
  std::string FillDependentGridWith(int FrameNo, const TStringList* quickDeps);
  // An image dependent: from its table, or from the image its expression names.
  void DependentImageToJSON(TFld& dep);
  // Writes f's DC node once per call (done holds the written DCs).
  void FrameNode(TFld& f, std::string& done, int gridRow);
  void RegisterValue(TFld& f, const std::string& value);
  // A whole number of a request attribute or a dependency entry; raises the
  // conversion message otherwise.
  static int WholeNumber(const std::string& text);
  // A non-empty "dcname" list becomes the DCs the client shows.
  void ShowDCs(const std::string& dcname);

  // The done list's marker of a frame: ",<n>,".
  static std::string Marker(int frame);
  // True when x is among the dependents of `of`.
  static bool IsDependent(const TFld& of, const TFld& x);

  // The request attributes GetDepentendFieldValues requires on either road,
  // with their messages, in the order they are checked.
  static const std::vector<std::pair<std::string, std::string>>& DependentsRequired();
  // The changed row of the request: "activerow", 1 when absent or 0; a
  // "prow" given is registered as "activeprow" (0 when empty).
  int ActiveRowOf(pugi::xml_node root);

  // ---- The quick dependents (_QuickDepend.cpp)

  std::string QuickGetDepentendFieldValues(const std::string& xml, const std::string& sxml,
                                           const std::string& wsflds);
  // The fields the call needs, from the client's copy of `field`'s node
  // alone: fldlist gets the dependents and parents put in front, fglist
  // loses the fill grids before the field's DC. Raises "No Dependant field
  // to refresh..." when nothing depends on it.
  std::string QuickDependentsFieldList(const std::string& field, const std::string& dcfldlist, std::string& fldlist,
                                       std::string& fglist);
  void QuickRefreshDependents(int RowNo, TFld* fld);
  void QuickRefreshGridRow(TFld* fld, int RowNo);
  // The grid's markers and those of its pop-up DCs, "" when no fill grid ran.
  std::string QuickFillDependentGrid(int FrameNo, const TStringList& deps);
  std::string QuickRefreshDependentsInGrid(TFld* fld, TFld* dep);
  // FrameNode, except for a DC whose JSON the call already holds.
  void QuickFrameNode(TFld& f, std::string& done, int gridRow);
  // Writes x emptied in RowNo, stores and registers the empty value.
  void ClearDependent(TFld& x, int RowNo);

  // ---- Delete and cancel (_Delete.cpp)

  // True when the form's active workflow keeps record recordid from being
  // cancelled or deleted (its approval bar says allowcancel false).
  bool WorkflowRefusesCancel(double recordid);
  std::string DeleteWork(const std::string& S);
  std::string DeleteFailed(const std::exception& failure);

  // ---- Field choices (_Choices.cpp)

  // Fills q's "{name}" and "{name*}" placeholders through the expression
  // engine's outside-value rule and binds its parameters from the
  // variables; false when a placeholder got no value. "Invalid SQL" for a
  // "{" without "}".
  bool AssignQueryParams(TXDS& q);
  // S with the condition first in its own where, in every union branch.
  static std::string InsertSearchCondition(const std::string& S, const std::string& condition);
  // The rows of q under response: the main, linked and pick columns, or
  // with allColumns every column.
  void ChoiceRowsToXML(TXDS& q, pugi::xml_node response, bool dynamicFilter, const std::string& colmap,
                       bool allColumns);
  void SearchTableAndColumn(const std::string& S, std::string& T, std::string& C, bool& dynamicFilter);
  void ChoicesByCondition(TXDS& q, const std::string& S, const std::string& T, const std::string& C,
                          const std::string& value, const std::string& cond, const std::string& value1,
                          pugi::xml_node response);
  std::string ChoiceColumnName(TXDS& q, size_t column, const std::string& colmap) const;
  TFld* LinkedFieldOf(const std::string& column);
  // "source=field" of the fill fields the select field's a58 names.
  std::string FillMap();
  static void SetAttribute(pugi::xml_node node, const char* name, const std::string& value);

  // ---- DC combos, refresh DC, sub-grid drop-downs (_DCCombos.cpp)

  // The JSON of DC n: after its automatic fill grid (a new record, unless
  // noFill) its grid, dependents and pop grids, else its fields.
  void LoadDCJSON(int n, bool noFill);
  // The JSON of sub-grid DC n, one row prepared.
  void LoadSubGridJSON(int n);

  // ---- Fill grids offered and run for the client (_FillGridOps.cpp)

  // The fill grid's stored window and column sizes: "FormSize~Colsize", ""
  // when the form has no row for it. Database errors raise.
  std::string GetFillGridSize(const std::string& transid, const std::string& fgName);

  // ---- Grid rows (_GridRows.cpp)

  // The prepared fields of row RowNo of grid DC DcNo and the grid's
  // dependents.
  void NewGridRowToJSON(int DcNo, int RowNo);

  // ---- Fields, in the design's order

  std::string servicename;
  std::string tfile;
  std::string close_err;
  std::string tcstr;
  std::string VisibleDCs;
  std::shared_ptr<pugi::xml_document> XMLDoc;
  // The request text XMLDoc was parsed from by a check before RunOperation,
  // which then takes that parse instead of parsing the text again.
  const std::string* checkedRequest_ = nullptr;
  // A save's request came with a structure of the client's.
  bool clientStructure_ = false;
  std::shared_ptr<pugi::xml_document> StructXml;
  pugi::xml_node xnode;
  bool openConnect = false;
  TDBManager* dbm = nullptr;
  TQvProvider* QvProvider = nullptr;
  TConnection* connection = nullptr;
  std::unique_ptr<TNexoCommonObj> NexoCommonObj;
  std::unique_ptr<TNexoDataObj> NexoDataObj;
  std::vector<std::unique_ptr<TNexoDataObj>> earlierData_;
  TDoCoreAction* act = nullptr;
  TDbCall* dbCall = nullptr;
  std::unique_ptr<TDbCall> WithDbCall;
  TFld* fld = nullptr;
  std::unique_ptr<TStructDef> Sdef;
  bool FastDataFlag = false;
  std::string appsessionkey;
  bool GenerateSessionAppKey = true;
  bool ValidateSessionAppKey = true;
  bool SetDefaultValues = true;
  bool GetServerDT = true;
  // The timing fragment of the last close, also for operations whose
  // answer leaves it out.
  std::string LastTiming;

 private:
  // How an operation runs in the frame.
  struct TOperation {
    std::string servicename;
    // Required attributes of the document element and their messages, in
    // the order they are checked.
    std::vector<std::pair<std::string, std::string>> required;
    // Checks of the request's nodes after the attributes, before the project
    // opens; raises the refusal.
    std::function<void(pugi::xml_node)> checkNodes;
    bool asXML = false;
    bool timing = false;
    std::string timingSeparator = "*$*";  // between the timing fragment and the result
    std::string completion;  // the completion trace line
    // After the frame answered a failure, with the message (the project may
    // be open).
    std::function<void(const std::string&)> onFailure;
    // The failure's message as the answer writes it, when it adds to it.
    std::function<std::string(const std::string&)> decorate;
    // The answer of a failure for an operation with an answer form of its
    // own (else the error form).
    std::function<std::string(const std::string&)> failureAnswer;
    // False: the close's error is not answered; the operation's answer stands.
    bool answerCloseError = true;
  };
  // The skeleton every operation follows; `work` is the operation's own part
  // after the project is open and answers the result.
  std::string RunOperation(const TOperation& op, const std::string& request,
                           const std::function<std::string()>& work);
  // The session step with the operation's start lines before it.
  void CheckSession(std::initializer_list<std::string_view> startLines);
  // The form whose stored definition operation `servicename` reads first,
  // as request `root` names it; none for the others.
  TFormReadAhead FormReadFirst(const std::string& servicename, pugi::xml_node root) const;
  // The quick-path marker of the client's structure: "wsflds" of the first
  // child of its document element, after parsing it into StructXml. Raises
  // for a structure that is no XML or whose document element has no child.
  std::string QuickPathMarker(const std::string& sxml);
  // The request text with its password attributes left out, for traces;
  // "" while the call is not traced, so that an untraced call builds nothing.
  std::string TraceableRequest(const std::string& request) const;
  void RunLoadActions(const std::string& apply, const std::string& event, bool formLoad);
  // The amendment and process-engine nodes after a loaded record's JSON.
  void AppendProcessNodes();
  // Orders the definition's fields by frame, then order number.
  void SortFieldsByFrame();
  // True when application variable `variable` lists transid between commas.
  bool FormNamedIn(const char* variable, const std::string& transid);
  // A quick call's "imagefromdb" (a boolean when present and non-empty)
  // and the DCs of its "dcname".
  void TakeImageFlagAndDCs(pugi::xml_node root);
  // LoadData's error-log row of a failure after the project opened.
  void LoadDataErrorLog(const std::string& message);
  static TFrm* FrameOf(TStructDef& sd, int n);
  // True when DC n is among the DCs the client shows (all when none named).
  bool Shown(int n) const;
  // The image node of an image field without a value record: from its
  // table, or from the image its expression names.
  void ImageToJSON(TFld& f);
  // Saves the images of the saved record; raises on the first failure.
  void SaveImages(TDbCall& form);
  TStructDef& Struct() const;
  void Trace(std::string_view text) const;
  // Whether Trace writes: a line is built only then.
  bool Traced() const;
  // The line `head` and `text`, joined only where a trace line goes
  // somewhere: an answer traced whole is no small copy.
  void Trace(std::string_view head, std::string_view text) const;
  // Milliseconds since `from`.
  static long long Since(std::chrono::steady_clock::time_point from);

  // ---- The form service's DC, fill-grid, grid-row, attachment, HTML-load
  // and memory-load operations (their own units)
  std::string RunDCOperation(const std::string& opName, const std::string& service, bool timing,
                             const std::string& xml, const std::string& sxml,
                             const std::function<std::string(int)>& write);
  // n of "dc<n>"; raises unless it is a DC of the form.
  int DCNumber(const std::string& dcname);
  // DC n of the form; raises "DC <n> is not a DC of this form" without one.
  TFrm& CheckedDC(int n);
  // The form objects of form transid for the call's user, who must have
  // access to it: the transaction engine (the stored definition), the
  // action engine when asked, and the client's values submitted.
  void BuildCallForm(const std::string& transid, const std::string& sxml, bool withActions);
  // Its first step: the transaction engine of the stored definition and the
  // user's access letter; raises for a user without access.
  void BuildAccessibleForm(const std::string& transid, const std::string& sxml);
  // Raises the refusal of the user's letter when he may not view record id
  // of the call's form as it is stored (TNexoDataObj::StoredReadRefusal):
  // an operation on a record by its id asks what its load asks.
  void RefuseHiddenRecord(double id);
  // The record a request's record id names: its number, 0 when the trimmed
  // text reads as none (the operation's own read refuses such a text).
  static double NamedRecord(const std::string& recordid);
  // Set (0), view (1) or remove (2) the attachments the request names.
  std::string RunAttachmentOperation(int kind, const std::string& S);
  // "true", "false" in any case, or a whole number (non-zero is true);
  // empty is true. Anything else fails with the conversion message.
  static bool BooleanText(const std::string& text);
  // The form of a record call (LoadData, LoadDataFromHTML) built for the
  // user, with "dataval", "dcname" and the client's values taken; answers
  // the request's record id text.
  std::string BuildRecordForm(const std::string& sxml);
  // The request's global variables, then the variables of its data node,
  // registered in engine as outside values.
  void RegisterRequestVars(TEVAL& engine);
  void RegisterRequestGlobalVars(TEVAL& engine);
  // The pick window's header and rows of fill-grid query q.
  void FillGridRowsToXML(TXDS& q, pugi::xml_node response, pugi::xml_node fgNode, const std::string& FormSize,
                         const std::string& Colsize);
  // The end of a filled grid's answer: the grid's dependents, the pop grids
  // of its `rows` rows, the data part closed.
  std::string FilledGridAnswer(int frameno, int rows);
  // Grid DC frameno after a fill: its rows, dependents and pop grids.
  std::string FillGridToJSON(int frameno);
  // The required attributes of the DC operations (LoadDCCombos, RefreshDC,
  // GetSubGridDropDown), named in their messages as `op`.
  static std::vector<std::pair<std::string, std::string>> DCRequired(const std::string& op);
  // The required attributes of the fill-grid and import operations.
  static std::vector<std::pair<std::string, std::string>> FillGridRequired();
  // The answer of the dependents of grid frame fm: they are recomputed and
  // written, the data part closed.
  std::string GridDependentsAnswer(TFrm& fm);
  // Before picked rows are written into grid DC frameno by fill grid fg:
  // the grid emptied or kept by the fill grid's rule; false when the rule
  // says that nothing is filled.
  bool PrepareGridForPickedRows(TFg& fg, int frameno);
  // A quick operation: the descriptor split inside the frame's guard (an
  // empty flag fails with `invalid`, answered like a missing attribute),
  // beforeOpen on the checked request before the project opens (what it
  // raises is answered alone too), then the frame with `work`.
  std::string RunQuickOperation(const TOperation& op, const std::string& xml, const std::string& wsflds,
                                const std::string& invalid, TQuickParts& parts,
                                const std::function<std::string()>& work,
                                const std::function<void(pugi::xml_node)>& beforeOpen = nullptr);
  // The quick build of grid DC dcName for the call's user, who must have
  // access to the form: action `action` on the stored definition with the
  // field and fill-grid lists given, and the action engine.
  void BuildQuickGridForm(const std::string& action, const std::string& transid, const std::string& fldlist,
                          const std::string& fglist, const std::string& dcName);

  // ---- The workflow operations (_Workflow.cpp)

  // The form objects of a workflow operation: the engine for the stored
  // definition of transid, for a user whose roles reach it, and the call's
  // action engine.
  void BuildWorkflowForm(const std::string& transid);
  // The message a failed workflow operation answers: the constraint message
  // when one matches; rolls back an open transaction when asked.
  std::string WorkflowFailure(const std::string& message, bool rollback);
  // A mail-link request's link checked against the request and the stored
  // workflow; raises the refusal. CheckMailLinkRecord then checks that the
  // record is in the link's workflow. Inside the action's transaction,
  // CheckMailLinkStep locks the record and refuses a link whose step the
  // record's workflow has passed: a link acts once.
  void VerifyMailLink();
  void CheckMailLinkRecord(const std::string& recordid);
  void CheckMailLinkStep(const std::string& recordid);
  // After a commit: the workflow mail of the step, with the print runner it
  // attaches through (kept in printDocs until the call ends).
  void SendWorkflowMail(TWorkflowRuntime& wf, const std::string& application,
                        std::unique_ptr<TPrintDocs>& printDocs);
  // After a committed save whose workflow step asked for another: that save.
  void WorkflowSecondSave(TWorkflowRuntime& wf);
  std::string mailLinkWorkflow_, mailLinkStep_;

  std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
};

}  // namespace qv
