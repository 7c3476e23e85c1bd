// TNexoActionObj: the worker of one action-service call. The SOAP class
// creates one per call, runs exactly one operation and frees it. Every
// operation runs in the same frame (RunOperation): parse the request, check
// its required attributes (the operation's entry of Frame), open the project
// (session object, database manager, form data object), check the session,
// do the work, close the project, and add the application session key in the
// operation's form. Every failure of the frame or the work becomes the
// operation's error form; nothing leaves an operation.
//
// Answers are the operation's result alone (no timing fragment). An issued
// key leads a JSON answer as {"appsessionkey":[{"value":"<key>"}]} and "#$#"
// (an empty answer stays empty), or is the root attribute "appsessionkey" of
// an XML answer; no key follows a failure or a refused session.
//
// Ownership: the worker owns the session object and the form data object
// and frees both when it closes; the manager, provider, connection record,
// transaction engine and action engine are borrowed from them. One worker
// serves one call on one thread; not copyable.
//
// The units: uNexoActionObj.cpp (the frame and its routines),
// uNexoActionObj_Later.cpp (the operations not served yet); each operation's
// own work lives in a unit of its own named after it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "services/form/uFormReadAhead.h"

namespace qv {

class TDBManager;
class TDbCall;
class TDunmereEVAL;
class TEVAL;
class TDoCoreAction;
class TNexoCommonObj;
class TNexoDataObj;
class TQvProvider;
struct TConnection;
struct TFld;

class TNexoActionObj {
 public:
  TNexoActionObj();
  ~TNexoActionObj();
  TNexoActionObj(const TNexoActionObj&) = delete;
  TNexoActionObj& operator=(const TNexoActionObj&) = delete;

  // ---- The operations, in the interface's order. Each answers its text
  // and never raises.

  std::string RemoteDoAction(const std::string& S, const std::string& sxml);
  std::string CreatePDF(const std::string& xml);
  std::string CreatePrintForm(const std::string& xml);
  std::string GetDocList(const std::string& S);
  std::string QvpSendMail(const std::string& S);
  std::string GetPrintDocList(const std::string& S);
  std::string CreateFastreport(const std::string& S, const std::string& sxml);
  std::string WriteDefinition(const std::string& S, const std::string& sxml);
  std::string DeleteDefinition(const std::string& S);
  std::string GetMETAdata(const std::string& S);
  std::string UpdateMETAdata(const std::string& S, const std::string& sXML);
  std::string ValidateMailSettings(const std::string& S);
  std::string UpdateStructTables(const std::string& S);
  std::string CopyTableDataToAppDB(const std::string& S);

  // ---- How an operation runs in the frame

  // How an issued application session key joins the answer.
  enum class TKeyForm { Prefix, RootAttribute, Never };
  // A check of the request's root element, in the order of the table.
  struct TRequired {
    enum class TKind { Attribute, NonEmptyAttribute, Child };
    std::string name;
    std::string message;  // the failure a missing (or empty) one raises
    TKind kind = TKind::Attribute;
  };
  struct TOperation {
    std::string name;         // the operation, as the interface names it
    std::string servicename;  // the call-log service name
    std::string traceName;    // "Executing <traceName> webservice"
    // The lists are the operation table's, shared by every call's copy.
    std::shared_ptr<const std::vector<TRequired>> required;
    bool asXML = false;        // the answer and its errors are XML
    bool openConnect = false;  // the manager takes a connect number
    TKeyForm key = TKeyForm::Prefix;
    // Definition operations: a failure while closing never changes the
    // answer.
    bool dropCloseError = false;
    // Right after the session check: refuses a caller who may not call the
    // operation at all (raises the refusal), before anything of his request
    // is judged, so that he learns nothing of what the operation takes.
    std::function<void()> gate;
    // The operation's own attributes, checked once the gate let the caller
    // through.
    std::shared_ptr<const std::vector<TRequired>> requiredAfterGate;
    // Then the call's other parameter (raises the refusal).
    std::function<void()> checkParameters;
    // After the frame's own attributes (trace, scriptpath), before the
    // project opens: the operation's further attributes of the root.
    std::function<void(pugi::xml_node)> readAttributes;
    // Right after the project opened, before the session check.
    std::function<void()> afterOpen;
    // The form whose stored definition the work reads first, as the request's
    // root names it (read after readAttributes, before the project opens).
    std::function<TFormReadAhead(pugi::xml_node)> readFirst;
    // A failure of the work or the frame with its message: the call's answer
    // so far in, the answer out. Without it the answer is FormatError.
    std::function<void(const std::string&, std::string&)> onFailure;
    // After the work, its failure or a refused session, before the project
    // closes: the answer may still change. What it raises is swallowed.
    std::function<void(std::string&)> beforeClose;
  };
  // The frame entry of operation `name` (servicename, required attributes,
  // answer form, connect number, key form); raises for an unknown name.
  static TOperation Frame(const std::string& name);
  // Steps F2 to F11 around `work`, which fills in the answer after the
  // session check (an answer it built before it raised reaches onFailure).
  std::string RunOperation(const TOperation& op, const std::string& request,
                           const std::function<void(std::string&)>& work);

  // ---- The frame's routines (uNexoActionObj.cpp)

  // A new document parsed from `text`; raises with the parser's message.
  static std::shared_ptr<pugi::xml_document> ParseXML(const std::string& text);
  // Opens project `db`: session object, manager, connection, provider, the
  // web application's entry and the data object. Raises; what was made so
  // far is closed by CloseAndGetTimeTaken. `ahead`: the form whose
  // definition the call reads first.
  void OpenProject(const std::string& db, const TFormReadAhead& ahead = {});
  // The request's connection entry `name` of the web application's project
  // leaves the request; under the session's rule for connection entries it
  // becomes the manager's webAppCon (TNexoCommonObj::SetWebAppConnection).
  void SetWebAppConnection(const std::string& name);
  // Closes the project, writing the call-log row, and frees the session and
  // data objects; close_err and appsessionkey are what closing left. Answers
  // "" (this service has no timing fragment). Never raises.
  std::string CloseAndGetTimeTaken();
  // The error form of `message`: <error>text</error> (escaped), or
  // {"error":[{"msg":"text"}]} with double quotes as "^^dq", backslashes and
  // control characters escaped; "<error>" tags of the message go.
  static std::string FormatError(const std::string& message, bool asXml);
  // Every occurrence of find replaced, case-sensitively, left to right,
  // without overlaps; an empty find changes nothing.
  static std::string ReplaceAll(const std::string& source, const std::string& find, const std::string& replacement);
  // The answer with the application session key: doc's root attribute, or
  // the key fragment and "#$#" before a non-empty reply (empty stays empty).
  std::string AddAppSessionKey(pugi::xml_document* doc, const std::string& reply) const;
  // The transaction store's ways into the form's expression engine.
  std::string SDEvaluateExpr(const std::string& sExpression);
  void SDRegVarToParser(const std::string& pVarname, const std::string& pVarDType, const std::string& pVarValue);
  // After a commit: the process engine's queued task messages to the queue
  // API. Only traces its failures.
  void ProcessRMQMessages();
  // One trace line of the call; nothing before the manager exists.
  void Trace(const std::string& text) const;
  // The line `head` and `text`, joined only where a trace line goes
  // somewhere: an answer traced whole is no small copy.
  void Trace(std::string_view head, std::string_view text) const;
  // Whether Trace writes anywhere: a line is built only then.
  bool Traced() const;

  // ---- A form's record for a document or a mail (uNexoActionObj_Print.cpp)

  // Builds the transaction engine of form `transid` (the stored definition,
  // or sxml where the server allows client definitions) as dbCall, for a
  // user whose roles reach the form: raises CheckStructureReach's refusal
  // before the definition is read. The user's letter is kept for
  // LoadReadableRecord.
  void OpenReachableForm(const std::string& transid, const std::string& sxml);
  // Loads record `id` into dbCall (built by OpenReachableForm, or the form
  // of a report's rows); raises "Access denied for this transaction" when
  // the user's letter on the loaded record hides it (ReadRefusal), its
  // values then gone from the store.
  void LoadReadableRecord(double id);

  // ---- The remote action run (uNexoActionObj_Remote.cpp, its report rows
  // in uNexoActionObj_Rows.cpp)

  // The child of `actions` named `name`, without regard to case; none
  // without one (also for a structure without actions).
  static pugi::xml_node FindActionNode(const std::string& name, pugi::xml_node actions);
  // Whether `action` holds a save task, which saves the record the request
  // names.
  static bool SavesTheRecord(pugi::xml_node action);
  // A report's action on the request's rows `varlist` (report structure
  // root `sroot`): one print for all rows, once per row through the form
  // engine dbCall, or once per row or for all rows without a form. True
  // when the action applies to the current row (its row refresh follows).
  // Raises what the action raises.
  bool RunOnRows(const std::string& actname, const std::string& file, int fno, int actrow,
                 pugi::xml_node actions, pugi::xml_node varlist, pugi::xml_node sroot);
  void RunOnSelectedRows(const std::string& file, const std::string& actname, pugi::xml_node actions,
                         pugi::xml_node varlist, pugi::xml_node sroot);
  void RunOnReportRows(const std::string& actname, const std::string& file, pugi::xml_node actions,
                       pugi::xml_node varlist, pugi::xml_node sroot);
  // The values of row rowNo of frame frameNo registered in the form's engine.
  void RegisterActiveRow(int frameNo, int rowNo);
  // The request's "params" registered in `engine`, typed by the report's
  // parameter definitions ("c" for a name it does not define).
  void RegisterParams(pugi::xml_document& request, pugi::xml_node sroot, TEVAL& engine);
  // copytrans(form, record, details) of the form's engine: the copy saved
  // in a transaction of its own, or under a savepoint of the open one.
  // Raises on failure.
  void CopyTransAndSave(const std::string& formId, double recordId, const std::string& fieldSettings);
  // The form action's answer into the data object's reply buffer; nothing
  // without a form engine.
  void ActionJSON();
  // The row refresh of the rows under `rows`, each row with the values its
  // own run left (rowValuesAfterRun); "" for none.
  std::string ActionJSONforIviews(pugi::xml_node rows);
  // Stores the answer under TGeneralFunctions::NotifyKey on the request's
  // Redis server, when
  // redisconns.xml names it (with that entry's password); a request naming
  // none uses the redisconns.xml entry of the server setting sessioncache,
  // else the local machine. Failures are only traced. Never raises.
  void PushResultToRedis(const std::string& answer);

  // ---- Fields, in the design's order

  std::string servicename;
  std::string status;  // not used by the operations
  std::string tfile;
  std::string close_err;
  std::string VisibleDCs;  // not used by the operations
  std::shared_ptr<pugi::xml_document> XMLDoc;
  bool openConnect = false;
  bool trace = false;  // not used by the operations
  TDBManager* dbm = nullptr;
  TQvProvider* QvProvider = nullptr;
  TConnection* connection = nullptr;
  std::unique_ptr<TNexoCommonObj> NexoCommonObj;
  std::unique_ptr<TNexoDataObj> NexoDataObj;
  std::vector<std::unique_ptr<TNexoDataObj>> earlierData_;
  TDbCall* dbCall = nullptr;
  TDoCoreAction* act = nullptr;
  TFld* fld = nullptr;
  std::string ptable;
  // Per report row run once, the engine's values of the row's columns
  // right after its run, in the request's order (the row refresh's).
  std::vector<std::vector<std::string>> rowValuesAfterRun;
  bool SendRecIdsToClient = false;
  std::string appsessionkey;
  bool GenerateSessionAppKey = true;
  bool ValidateSessionAppKey = true;

  // When the call started (the worker's creation).
  std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();

 private:
  // ---- The mail operations (uNexoActionObj_Mail.cpp)

  // The documents a mail about form or report `sname` can carry: "p__<n>"
  // per PDF print form, then, with a record id, "a__<n>" per attachment.
  // Raises for a report or list view without a stored definition.
  std::unique_ptr<pugi::xml_document> BuildDocList(const std::string& stype, const std::string& sname,
                                                   const std::string& recordid);
  // One child of target per child of list's root, named and prefixed by
  // prefix and its position from 0; nothing without a list.
  static void AddPrefixedItems(pugi::xml_document* list, pugi::xml_node target, const std::string& prefix);
  // The stored recipient, subject and body of a signed document into the
  // mail node (when the document is to be mailed); "" when the mail may go,
  // else why not.
  std::string PrepareDSignMail(pugi::xml_node mail, const std::string& form, const std::string& documentName,
                               const std::string& ordno);
  // MailStatus 1 on the signed document's rows.
  void MarkDSignMailSent(const std::string& form, const std::string& documentName, const std::string& ordno);

  // The frame's required checks of the request's root; raises the first.
  static void CheckRequired(const std::shared_ptr<const std::vector<TRequired>>& required, pugi::xml_node root);

  // The remote action run's request values and progress (uNexoActionObj_Remote.cpp).
  struct TRemoteCall;
  void RemoteWork(TRemoteCall& c, std::string& answer);
  void RunWithoutRows(TRemoteCall& c, bool withParams);
  // The form run; a report-with-form run goes on with RunOnRows, whose
  // answer it gives (false otherwise).
  bool RunFormAction(TRemoteCall& c);
  void RemoteFailure(TRemoteCall& c, const std::string& message, std::string& answer);
  // An action that runs again from its request alone: the request read anew
  // from its text, its call values but those of the request's attributes
  // set afresh, and a fresh data object; the attempt before keeps its data
  // object to the call's close (earlierData_).
  void RestartFromRequest(const std::string& request, TRemoteCall& c);
  void RemoteEnd(TRemoteCall& c, const std::string& answer);
  // The request's params join `engine`, whose variables the action engine
  // takes; its RecId is then the "recordid" (or "<ptable>id") they hold.
  void HandOverRowValues(const std::string& actname, pugi::xml_node sroot, TDunmereEVAL& engine);
  // The engines' events of a form run (formRun) or of a report row run.
  void WireFormEvents(bool formRun);
  // The events every run of the call has: the action engine's signature
  // handler and its evaluator's loadandsave.
  void WireCallEvents();
  // Executes action `name` of `actions` on the action engine; raises
  // "Action not find to execute" when there is none.
  void ExecuteAction(const std::string& name, pugi::xml_node actions);
  int timeout_ = 0;
};

}  // namespace qv
