// TNexoIViewObj: the worker of one call of the report service. The REST
// server class creates one per call, calls exactly one operation and frees
// it. Every operation runs in the same frame: read the request's members,
// OpenProject (session object, request XML, database manager, connection),
// check the session, do the work, CloseCall. Failures are answered as JSON
// objects; no exception leaves an operation. One worker serves one call on
// one thread; not copyable.
//
// The units: uNexoIViewRestObj.cpp (frame), _Convert (request JSON to XML),
// _GetIView (GetIView and the page run), _PageDoc (hidden components,
// selection tables, kept pages), _PageParts (captions, menu, header and
// footer), _Filter (filter and sort rewriting), _ListView and _LViewXml (list
// views), _SaveAsExcel (the Excel export), _GetParams, _DependParams and
// _ParamSteps (parameter operations), _ParamChoices (a parameter's choices),
// _Datasets (rows to JSON and XML), _PubApi, _GetReport and _GetReportParams
// (the published report API).
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "base/uJson.h"
#include "foundation/uSecrets.h"
#include "platform/rest/RestServer.h"
#include "platform/sql/SqlConnection.h"
#include <pugixml.hpp>

namespace qv {

class TDBManager;
struct TConnection;
struct TSqlReading;
class TQvProvider;
struct TLanguageFont;
class TNexoCommonObj;
class TXDS;
class TDunmereQuery;
struct ReportHeadFoot;
class TEVAL;


class TNexoIViewObj {
 public:
  TNexoIViewObj();
  ~TNexoIViewObj();
  TNexoIViewObj(const TNexoIViewObj&) = delete;
  TNexoIViewObj& operator=(const TNexoIViewObj&) = delete;

  // ---- Operations: each answers its JSON object; never raises. The report
  // operations answer a large result as the JSON text they wrote once.

  // One report's rows for the calling user (operation key "getiview").
  rest::RestAnswer GetIView(const Json& S);
  // The probe: "true"; needs no project.
  std::string POSTAvailable(const std::string& s);

  // ---- Parameter choices (uNexoIViewRestObj_ParamChoices.cpp)

  // The rows of one report parameter's choice query whose first column holds
  // the request's "value", as the request's root (without "password") with
  // one child "response" of "row" elements. The request is XML text; a
  // refused session answers the session check's JSON text; any failure
  // answers "<error>message</error>" (the message XML-escaped). Never raises.
  std::string GetParamChoices(const std::string& s);

  // ---- Frame (uNexoIViewRestObj.cpp)

  // Opens project `project`: session object, request document, database
  // manager, connection, per-call trace, provider. Raises on failure; what
  // was set before the failure stays set, so CloseCall still runs.
  // `readNext`: the call's next read, sent with the open's (ReadWithProperties).
  void OpenProject(const std::string& project,
                   std::function<qv::sql::Statement(const std::string& lower)> readNext = nullptr);
  // Closes the project and frees the session object; a closing error is left
  // in close_err. Never raises; nothing without a session object.
  void CloseCall();
  // {"error":{"status":"Failed","msg":"<message>"}}, always valid JSON;
  // records the message and the answer in the session object when there is one.
  std::string FailedJSON(const std::string& message);
  // `text` with every `find` replaced by `replacement`, left to right, never
  // rescanning inserted text; unchanged for an empty `find`.
  static std::string ReplaceAllText(const std::string& text, const std::string& find,
                                    const std::string& replacement);
  // The text of member name1 of object member name0 of obj: "*" for an
  // array, "" for an object, a missing member or any failure.
  static std::string GetJSONValue(const Json& obj, const std::string& name0,
                                  const std::string& name1 = "", const std::string& name2 = "",
                                  const std::string& name3 = "", const std::string& name4 = "");
  // Member `key` of S when it is an object (an operation's), else null; the
  // pointer lives as S does.
  static const Json* OperationOf(const Json& S, const std::string& key);
  // The text of member `name` of the operation object `op`, as GetJSONValue
  // reads it ("" without `op`).
  static std::string MemberValue(const Json* op, const std::string& name);
  // The first member of operation object `key` that names something (a
  // report, column, project, file or session) and holds a control byte; ""
  // when none does. Such a request is refused with ControlByteMessage.
  static std::string NameWithControlByte(const Json& S, const std::string& key);
  static std::string ControlByteMessage(const std::string& member);
  // The paging the request asks for, as the engines read it: page -1 is
  // page 1, and page 0 or a page size below 1 is every row (page size 0).
  // Raises the conversion message of the text read ("'<text>' is not a
  // valid integer value") for a page number or size below -1.
  static void CheckPaging(int& pageno, int& pagesize, const std::string& pagenoText, const std::string& pagesizeText);
  // True when a report ("iviews") or, for viewtype "list", a list view of
  // exactly that name is stored. Raises database errors.
  bool ViewExists(const std::string& name, const std::string& viewtype);
  // A new document parsed from text; raises when it does not parse.
  static std::unique_ptr<pugi::xml_document> LoadXMLText(const std::string& text);
  // A new document of an empty "root" element, as "<root></root>" parses.
  static std::unique_ptr<pugi::xml_document> EmptyRootDocument();
  // Sets the font of `language` in gf and on the "app" node of gf.GlobalProps.
  // Raises database errors.
  void LoadLanguageFont(const std::string& language);
  // Sets a font read for gf.Applanguage as LoadLanguageFont does.
  void SetLanguageFont(const TLanguageFont& font);

  // ---- Request conversion (uNexoIViewRestObj_Convert.cpp)

  // The request document built from `request`, whose four document members
  // ("qvprops", "globalvars", "uservars", "qvapps") are taken out. Null when
  // the request has no operation object; a later failure keeps what was built,
  // but an XML text over the request limits raises. With `propsApart`, the
  // default local properties of a request without its own go there instead
  // of into the document, unless the call traces its request.
  std::shared_ptr<pugi::xml_document> ConvertJSONToXML(
      Json& request, std::shared_ptr<const pugi::xml_document>* propsApart = nullptr);
  // As ConvertJSONToXML, for a request read in place: the document members
  // are taken out of `takenOut` (the request itself; null for a request that
  // holds none, HoldsDocumentMembers false).
  std::shared_ptr<pugi::xml_document> ConvertRequest(const Json& request, Json* takenOut,
                                                     std::shared_ptr<const pugi::xml_document>* propsApart);
  // True when the request holds a member ConvertJSONToXML takes out.
  static bool HoldsDocumentMembers(const Json& request);

  // ---- Report page run (uNexoIViewRestObj_GetIView.cpp)

  // Binds the request's paging, parameters, filter and sort into the prepared
  // engine, runs it and adds the header and footer to its JsonData. Raises.
  void RunIView(TDunmereQuery& query);

  // ---- Page document (uNexoIViewRestObj_PageDoc.cpp)

  // Removes from comps the components that access marks hidden ("a"="h").
  static void RemoveHiddenNodes(const pugi::xml_node& access, pugi::xml_node comps);
  // Creates the one-column selection table `table` and fills it with the
  // "~"-separated values (a repeated value is kept once). Raises when the
  // table cannot be created.
  void CreateSelectionTable(const std::string& table, const std::string& values,
                            const std::string& dataType);
  // The page of gf.pagination_pageno out of a kept report document (whose
  // first two children are headings); raises for a page outside the rows.
  std::unique_ptr<pugi::xml_document> GetTotalRows(pugi::xml_document& kept);
  // A new name for a selection table of this call (uSelectionTables.h):
  // no other call, of this process or any other, ever gets it.
  std::string SelectionTableName(int position);

  // ---- Page parts (uNexoIViewRestObj_PageParts.cpp)

  void ReplaceTextCaptions(TDunmereQuery& query);
  void ApplyLanguageCaptions(pugi::xml_node node);
  pugi::xml_node CreateRuntimeMenu(pugi::xml_node comps, pugi::xml_node actions,
                                   const pugi::xml_document& definition);
  void CreateReportHeaderFooter(pugi::xml_node target, TDunmereQuery& query);
  // The header and footer lines of the query's definition, traced.
  ReportHeadFoot ReadReportHeaderFooter(TDunmereQuery& query);

  // ---- Filter and sort (uNexoIViewRestObj_Filter.cpp)

  // Wraps the report SQL as "select * from (...) ft" with the request's
  // conditions bound as :qvp_searchvalN and its sort; sets filtered_sqltext.
  // Raises for a sort column that is not a whole number, and for a filter it
  // cannot apply: a column the report does not have, an operator it does not
  // know, or (when operators are given) an entry without one.
  void ApplyFilterAndSort(TDunmereQuery& query, const std::string& fcolnm,
                          const std::string& fcolval1, const std::string& fcolval2,
                          const std::string& fcolopr, const std::string& scol,
                          const std::string& sorder);

  // ---- List views and the Excel export (uNexoIViewRestObj_ListView.cpp,
  // _LViewXml.cpp, _SaveAsExcel.cpp)

  // One page of a form's list view (operation key "getlview").
  rest::RestAnswer GetLView(const Json& S);
  // The workbook of a report's kept run or of a list view, from the request
  // XML text: its full path, or an "<error>" text; never raises.
  std::string SaveAsExcel(const std::string& S);
  // Rewrites the list SQL of the definition for the list content, the one
  // filter entry (values bound as :qvp_searchval1/2) and the sort. Raises
  // for a sort column that is not a whole number, an unknown filter column
  // or an unknown operator.
  void ApplyListFilterAndSort(TDunmereQuery& query, const std::string& fcolnm,
                              const std::string& fcolval1, const std::string& fcolval2,
                              const std::string& fcolopr, const std::string& scol,
                              const std::string& sorder);
  // Registers "viewfilter" of the form loadstruct, when it has one; raises
  // when its expression fails.
  void AddListViewCont(TDunmereQuery& query);
  // The list SQL `sql` of form loadstruct kept to the records the user's
  // letter lets him view (its "recordid" column among theirs); `sql` itself
  // for the role "default", a list of no form and a letter that hides
  // nothing. Raises when no role of the user reaches the form, or when a
  // letter hides records of a list that names no "recordid" column.
  // `reading` is how the list's server reads its text.
  std::string WithoutHiddenRecords(const std::string& sql, const TSqlReading& reading);

  // ---- Customised list views (uNexoIViewRestObj_CustomViews.cpp). No REST
  // method reaches them: each takes the request XML text and answers a text
  // ("<error>" + message on failure); never raises.

  // Builds the user's customised view of the form "name" from the request's
  // `customizeview`, stores it when it says save (the settings and the list
  // view committed together with the run) and answers the page's XML.
  std::string SaveCustomizeView(const std::string& S);
  // Deletes the session user's view of that name for the form: "done".
  std::string DeleteCustomizeView(const std::string& S);
  // The view's settings document (the user's, else the shared one), or "<root/>".
  std::string GetCustomizeViews(const std::string& S);
  // A `customizeview` element (in `doc`, made anew) whose text is the comma
  // text of the captions of the form loadstruct's views of the session user
  // and of "all"; no text when there are none. Raises database errors.
  pugi::xml_node GetCustomViewCaptions(pugi::xml_document& doc);
  // True when the session user has a row of `table` whose `column` is
  // `value` (case ignored) for form `form`. Only lviews.name is known.
  bool UserViewNameExists(const std::string& table, const std::string& column, const std::string& value,
                          const std::string& form);

 private:
  // The whole list view `listname` with the request's parameters, filter and
  // sort, written as its XML data document to `filename`. Raises.
  void BuildLViewXML(const std::string& filename, const std::string& listname);
  // The engine settings every list run shares, and its definition read.
  void SetUpListEngine(TDunmereQuery& query, const std::string& listname);
  // Parameters, captions, loadstruct, list content, filter and sort of a list
  // run whose definition is read; the six texts as ApplyListFilterAndSort;
  // `paramsTraced`, when given, is traced once the parameters are in.
  void PrepareListRun(TDunmereQuery& query, const std::string (&filterSort)[6],
                      const std::string& paramsTraced = "");
  // Registers the request's "params" into a list's engine.
  void BindListParams(TDunmereQuery& query);
  // Shared with the report run (_GetIView.cpp): runs a parameter's own SQL,
  // its parameters bound from the parser's variables; with `take`, the first
  // column of a first row becomes value.
  void RunParamSql(TDunmereQuery& query, const std::string& sql, bool take, std::string& value);

 public:
  // ---- Parameter operations (uNexoIViewRestObj_GetParams.cpp, _DependParams.cpp;
  //      their shared steps in _ParamSteps.cpp)

  // A report's parameters: properties, initial values, choices and the
  // parameters that depend on each (operation key "getparams").
  Json GetParams(const Json& S);
  // The parameters named in "depparams" recomputed from the request's values
  // (operation key "getdependparams").
  Json GetDependParamsValues(const Json& S);
  // Registers into `ev` each text element of the request root (rnode) as a
  // client value, typed by the parameter of that name among the children of
  // `definition` (the exact name, or with anyCase its lower- or upper-cased
  // form; "c" when none). Elements that hold elements carry no value and
  // system variables of the session are never taken from a request.
  // Answers the values registered, by lower-cased name. Raises for a value
  // of a numeric parameter that is no number (CheckNumericValue).
  std::map<std::string, std::string> RegisterRequestValues(TEVAL& ev, pugi::xml_node definition,
                                                           bool anyCase);
  // Raises "The value <value> of parameter <name> is not a number" when
  // `type` is "n" and the client's value, not blank, is no number (a sign,
  // digits and one decimal point, grouped by the thousands separator).
  void CheckNumericValue(char type, const std::string& name, const std::string& value) const;
  // The parameter definitions of report `name`: its definition with only
  // the parameter elements left, the root carrying "showparams" (and with
  // withRange the report's "parrange"). Raises for a report without one.
  std::unique_ptr<pugi::xml_document> ParamDefinition(const std::string& name, bool withRange);
  // Resolves the parameters under `root` (of ParamDefinition) with the
  // request's values: each one's value, choices and dependents, added to
  // `answer` as one object per parameter in definition order (codes as
  // member names; "pick list" parameters left out).
  void ResolveParams(pugi::xml_node root, Json& answer);
  // Binds every statement parameter of `x` to the variable of its name in
  // `ev`, typed by the variable ("c" for an empty value).
  void BindParamSql(TXDS& x, TEVAL& ev);
  // Runs the choice SQL of parameter element `p` with the variables of `ev`
  // bound. In mode "accept" a first row's first column becomes `value` (the
  // default when empty), registered and set as attribute "value"; in the
  // other modes the rows are answered and a "response" element is added to
  // `p`; with `requested` (a recomputed dependent) that element holds the
  // rows and `p`'s attribute "value" becomes *requested. A failure is
  // traced; answers [].
  Json RunParamSql(TEVAL& ev, pugi::xml_node p, const std::string& sql, std::string& value,
                   const std::string* requested);
  // "attr" (the element's attributes, null for empty texts) and the twelve
  // property codes of a parameter definition element (null when empty).
  static Json ParamProperties(pugi::xml_node def);
  // Removes from a report definition's root every child that is no parameter.
  static void KeepOnlyParams(pugi::xml_node root);
  // The text of property `code` of a parameter definition element, and the
  // variable type letter of its data type word ("c" when none).
  static std::string ParamCode(pugi::xml_node def, const char* code);
  static char ParamTypeLetter(pugi::xml_node def);

  // ---- Dataset and XML converters (uNexoIViewRestObj_Datasets.cpp)

  // The rows of an open dataset, one object per row with one string member
  // per column: the row number "qvrnum" (any case) left out, a null or empty
  // value as "*", dates in the call's short date format with the long time
  // unless midnight. Traces the record count; the cursor ends past the last
  // row. Raises what reading the rows raises.
  Json DatasetToJSONArray(TXDS& cds);
  // The same rows and texts appended to `node` as "row" elements with one
  // child per column; nothing for no rows. Raises for a column name that is
  // no element name.
  void DatasetToXMLRows(TXDS& cds, pugi::xml_node node);
  // {"root":{<attribute>:<text>,...}}: the document element's attributes in
  // document order; its children are not read.
  static Json XMLToJSON(const pugi::xml_document& doc);
  // The text of column `index` at the current row as the converters write
  // it, but "" for a null or empty value.
  static std::string FieldValueText(const TXDS& cds, size_t index);

  // ---- Published report API (uNexoIViewRestObj_PubApi.cpp, _GetReport.cpp,
  // _GetReportParams.cpp): callers without a session prove themselves with a
  // token, its seed and a user key. Each answers {"status":"success",
  // "result":{...}} or {"status":"failed","result":"<message>"}; never raises.

  Json GetReportParams(const Json& S);
  rest::RestAnswer GetReport(const Json& S);
  // The answer object; kind "jsonobject" parses text as the result object,
  // anything else makes it a string. Line breaks become blanks. Records the
  // answer (and for a failure the message) in the session object.
  Json StatusResultJSON(bool failed, const std::string& text, const std::string& kind);

  // ---- Fields

  // The call as the request names it: trace file, operation,
  // the text of a failed close, language and the form whose list is loaded.
  std::string tfile;
  std::string servicename;
  std::string close_err;
  std::string curlang;
  std::string loadstruct;
  // The request and the definitions read for it.
  std::shared_ptr<pugi::xml_document> XMLDoc;  // shared with the session object
  std::unique_ptr<pugi::xml_document> accxml;
  pugi::xml_node rnode;
  // The call's request where the conversion took members out of a copy, or
  // the object AnswerResult made; null while Request() reads the caller's.
  Json JsonObject;
  // The call's request: JsonObject unless null, else the one that
  // TakeSessionRequest was given (which outlives the call).
  const Json& Request() const { return JsonObject.is_null() && requestView_ ? *requestView_ : JsonObject; }
  // The project the call opened: the session object and what it lends.
  bool openConnect = false;
  TDBManager* dbm = nullptr;             // the session object's
  TQvProvider* QvProvider = nullptr;     // borrowed from the session object
  TConnection* connection = nullptr;     // borrowed from the session object
  std::unique_ptr<TNexoCommonObj> NexoCommonObj;
  // The run's settings: exact-case names, the language's fonts, the session
  // and whether the published API called.
  bool MatchCase = false;
  std::unique_ptr<TXDS> fontCDS;
  std::string SessionId;
  bool isQuvexPublishedApi = false;

 private:
  // The conversion's line of the call's log ("<service name> input xml:
  // <the request document, its secrets masked>"), made only when the request
  // asks for the trace; OpenProject traces it once the trace file is chosen.
  std::string inputXmlLine_;
  // The request TakeSessionRequest was given, read in place unless the
  // conversion takes members out of it.
  const Json* requestView_ = nullptr;
  // True while the call traces: only then are trace lines made.
  bool Tracing() const;
  void Trace(const std::string& text) const;
  // Registers the request parameters of the XML "params" node into the
  // engine (the page run's steps 5 and 6); hiddenDefaults: the whole run's
  // registration of an empty hidden parameter without expression or SQL.
  // outsideVars: the published run's registration of "qvhiddencolumn" and
  // "qvpdynamiccaption", which no definition names.
  void BindParams(TDunmereQuery& query, bool hiddenDefaults, bool outsideVars = false);
  // Hides the components access hides and names the form on "New" and "Delete".
  void PrepareComponents(TDunmereQuery& query);
  // Drops the selection tables still listed in gf.selectTable. Never raises.
  void DropSelectionTables();
  // The page run's steps 7 to 10 after the parameters are bound.
  void PrepareAndExecute(TDunmereQuery& query);
  // The whole run of GetIView: runs the engine and keeps the report file,
  // which replaces the last run's whole once written; a run that fails
  // removes it.
  void RunWholeIView(TDunmereQuery& query, const std::string& reportName);
  // The run and the writing of `file` for RunWholeIView.
  void KeepWholeRun(TDunmereQuery& query, const std::string& file);
  // The file of a kept report: "<report>.xml" in the session folder's
  // folder of the call's connection entry (lower case); raises "Invalid
  // report name <name>" when a name would leave that folder, and the file
  // gate's own refusal (RequestFile) for a name it refuses.
  std::string ReportFile(const std::string& reportName) const;
  // The text of the XML root's child `name`; false when absent.
  bool RequestChild(const std::string& name, std::string& text) const;
  std::string RequestAttr(const std::string& name) const;
  // Session check, failure and report access (uNexoIViewRestObj.cpp): a
  // refused session's failure answer (text and object) and true, false when
  // the session is valid; the failure answer of an operation that raised
  // `message` (recorded as the call's result, traced, the transaction rolled
  // back); and the user's access to report `name` into accxml, raising when
  // refused.
  bool SessionRefused(std::string& answerText, Json& answer);
  // The form's and its list views' access into accxml; raises when the
  // user may not open the form.
  void LoadListAccess(const std::string& name);
  void CallFailed(const std::string& message, std::string& answerText, Json& answer);
  void CheckReportAccess(const std::string& name);
  // The rest of the answer: the session object's response fields, CloseCall,
  // the closing error; `answer` holds the answer text and object.
  Json Finish(std::string answerText, Json answer);
  // Finish for an answer whose text was written once (`written`: answerText
  // is the text to send, `answer` the object it was written from); the API
  // log keeps what LoggedAnswerText keeps of it.
  rest::RestAnswer FinishAnswer(std::string answerText, Json answer, bool written);
  // Rolls back the call's transaction when there is one. Never raises.
  void RollBackCall();
  // Records a failure of the call: its result for the call log (cut between
  // characters to the column), its API error and its line in the host's log
  // (call it inside the handler, which gives the operator's detail).
  void RecordFailure(const std::string& message);
  // Frame of the operations (uNexoIViewRestObj.cpp). TakeSessionRequest takes
  // request S of operation object `key`, its session and trace switch, and
  // answers the refusal (naming `op`) when the session (or user name), the
  // project or the name is missing, else null. TraceCallStart and
  // TraceCallEnd write the opening lines ("Executing <op> webservice",
  // underlined, then `received`) and the closing ones. AnswerResult makes
  // {"result": result} the request object and the answer (text and object).
  // FinishText ends a call answered as text: the response field, CloseCall.
  Json TakeSessionRequest(const Json& S, const std::string& key, const std::string& op);
  void TraceCallStart(const std::string& op, const std::string& received) const;
  void TraceCallEnd(const std::string& op) const;
  void AnswerResult(Json result, std::string& answerText, Json& answer);
  // The engine's JSON data as the answer (text and object), traced after
  // `label`; `written` when answerText is the text to send (false when the
  // object holds bytes that are no UTF-8, which the REST layer replaces).
  void AnswerEngineData(TDunmereQuery& query, const std::string& label, std::string& answerText, Json& answer,
                        bool& written);
  // Closes and frees the language captions.
  void CloseFontCDS();
  std::string FinishText(std::string answer);
  // The frame of the customised-view operations: the request read and its
  // attributes checked, the project opened, the session checked, `work` run
  // on the request root, failures answered "<error>" + message and rolled
  // back, the call closed. `opLower` is the name the messages give.
  std::string CustomViewCall(const std::string& S, const char* op, const char* opLower,
                             const std::function<std::string(pugi::xml_node)>& work);

  // Published report API frame (uNexoIViewRestObj_PubApi.cpp). The checks,
  // the opening and the user check of key's call; raises the refusal.
  void StartPublishedCall(const Json& S, const std::string& key, const std::string& title);
  // The call's language and the existence of report `name`; raises.
  void PublishedLanguageAndName(const std::string& key, const std::string& name,
                                const std::string& purpose);
  // The failure's records: call-log result, host's log line (inside the
  // handler), trace, roll-back.
  void PublishedFailure(const std::string& message);
  // The answer and the end of the call (the operation has freed its engine);
  // keepResponse stores the text for the call log when the request asked for it.
  Json EndPublishedCall(const std::string& title, bool failed, const std::string& text, bool keepResponse);
  // The end of a call whose result the engine has written: the answer
  // {"status":"success","result":<result>} made around it in its buffer;
  // `kept` the text the call log keeps when the request asked for it.
  rest::RestAnswer EndPublishedCall(const std::string& title, std::string result, const std::string& kept);
  // Published calls hold no session: their database is always the server's
  // entry, never one the request brings.
  void DropRequestConnection(const std::string& project);
  // Shared with GetIView (uNexoIViewRestObj_GetIView.cpp): the language
  // captions of the report into fontCDS (none in English), the request's
  // paging into gf, and the header and footer into the engine's web JSON.
  void LoadLanguageCaptions(const std::string& name);
  // Readies an engine whose render mode is set for a JSON run of report (or,
  // for purpose "list", list view) `name`.
  void OpenReportEngine(TDunmereQuery& query, const std::string& name, const std::string& purpose);
  void ReadPaging(bool withTotalRows);
  void AddHeaderFooter(TDunmereQuery& query);
  // GetReport's run without SQL paging (uNexoIViewRestObj_GetReport.cpp).
  void RunPublishedReport(TDunmereQuery& query, bool metadata);

  std::unique_ptr<TEVAL> parentParser_;  // the engine's ParentParser, freed after the engine
  int selectionCount_ = 0;
};


// The remote address of the request this thread serves; the web module sets
// it before dispatch and the worker hands it to the session.
void SetRequestAddress(const std::string& address);
const std::string& RequestAddress();

}  // namespace qv
