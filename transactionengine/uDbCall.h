// TDbCall: the transaction engine of one form in one call. For a form id it
// builds and owns the form's structure definition, store, expression engine,
// validator, posting objects (master-detail and generation maps, the tree
// writer) and workflow runtime, wires their events to its own handlers, and
// loads, validates, saves, cancels and deletes one record of the form with
// its event actions, history, attachments and images.
//
// The engine never opens, commits or rolls back a database transaction: every
// save, delete and cancel runs inside its caller's transaction of the
// project connection, and a refusal raises QvException (validation problems
// are no exceptions but a message in ErrorStr) so that the caller rolls back.
// A save whose connection lost its transaction fails with "Error in posting
// data. Please resave the transaction.".
//
// What runs is the server's: the form is read from its stored definition; a
// structure document sent by the client is used only when it is that
// definition or the server's allowclientdefinitions setting (off by
// default) allows it (see CreateObjects).
//
// The operations live in topic units: uDbCall.cpp (objects, wiring, life
// cycle), uDbCall_Save.cpp, uDbCall_Load.cpp, uDbCall_Delete.cpp,
// uDbCall_Lookup.cpp (values, record lookups, XML posting),
// uDbCall_Events.cpp (event actions and posting callbacks),
// uDbCall_Details.cpp (history, attachments, images, deferred numbers,
// detail rows), uDbCall_Grids.cpp (grid dependents, pop-grids, refreshes),
// uDbCall_Fill.cpp (fill grids), uDbCall_AfterSave.cpp (the after-save
// hooks), uDbCall_StoreHandlers.cpp (the store's handlers of import saves),
// uDbCall_Copy.cpp and uDbCall_Packets.cpp (record copy, data packets),
// uDbCall_AppSchema.cpp and uDbCall_AppProps.cpp (the application schema,
// its properties and variables). The action engine and the
// record importer build on this library; the engine reaches them through
// uDbCallHooks.h.
//
// One engine belongs to one call and one thread; not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uSharedTypes.h"
#include "foundation/uStringList.h"
#include "transactionengine/uAfterSaveRules.h"

namespace qv {

struct TConnection;
class TDBManager;
class TDoCoreAction;
class TDunmereEVAL;
class TFormNotifications;
class TGeneralFunctions;
class TMDMap;
class TProvideLink;
class TQvProvider;
class TStoreData;
class TStructDef;
class TTreeObj;
class TValidate;
class TVarSpot;
class TWorkflowRuntime;
class TXDS;
struct TFieldRec;
struct TFld;
struct TFg;
struct TFrm;
struct TPopgrid;
namespace kept_forms {
class TKeptForm;
}

// One entry of the detail structures: a record of the same form held as a
// detail row (row number from 1; -1 is not saved), its values and its id.
struct TDetailEntry {
  TDetailEntry();
  ~TDetailEntry();
  int RowNo = 0;
  std::vector<std::unique_ptr<TFieldRec>> Fields;
  double RecordId = 0;
};

class TDbCall {
 public:
  // An engine without a form; the creator sets Dbm and qvprovider (borrowed),
  // optionally the settings below, then transid or the quick-path CreateObjects.
  TDbCall();
  // Frees the owned objects in the order that keeps every borrower valid.
  ~TDbCall();
  TDbCall(const TDbCall&) = delete;
  TDbCall& operator=(const TDbCall&) = delete;

  // ---- Objects and life cycle (uDbCall.cpp)

  const std::string& transid() const { return fTransid; }
  // The key of the kept build of form `transid` for a call of `g` on `c`
  // (null for none): everything of the call a whole build reads apart from
  // the user, whose tracking is read again on each copy. The stored bytes
  // are compared beside it.
  static std::string KeptFormKeyOf(const std::string& transid, const TGeneralFunctions& g, const TConnection* c);
  // A non-empty id that differs from the current one builds the form's
  // objects (the previous form's objects are freed first; an action engine
  // in `act` that held them is pointed at the new ones). Raises what the
  // structure, the store or the runtime raise; the engine is then left
  // without a form.
  void SetTransid(const std::string& Value);
  const std::string& caption() const { return fCaption; }
  // Selects the form by its caption (uDbCall_Lookup.cpp).
  void SetCaption(const std::string& Value);
  // The definition of form transid that runs: the client's document when
  // the server allows client definitions, or when it is the stored one
  // (same canonical text); else the stored one; null without either.
  // `trace` gets the choice's line. `readAlready`, when given, is the
  // stored one as the call read it before (not read again).
  static std::shared_ptr<pugi::xml_document> ServerStructureOf(
      TQvProvider& provider, bool allowClient, const std::string& transid,
      const std::shared_ptr<pugi::xml_document>& client, const std::function<void(const std::string&)>& trace,
      std::shared_ptr<pugi::xml_document> readAlready = nullptr);

  // Builds the objects of the form fTransid. The structure comes from the
  // stored definition; the client's document (sxml) is used instead only
  // when its canonical text (pugixml's raw print, no declaration) equals the
  // stored one's, or whenever the server allows client definitions
  // (gf().AllowClientDefinitions). Otherwise, without a stored definition
  // the form does not exist.
  void CreateObjects();
  // Notes, for the next call's definition read on PostgreSQL, the tables
  // the built form uses (its frames', its attachment table and the
  // after-save rule tables), so that their catalogue facts come with it.
  void NoteFormTables();
  // Those tables of `sd`, lower-cased, each once: what a kept build keeps.
  std::vector<std::string> FormTablesOf(const TStructDef& sd) const;
  // The quick path: only the selected fields, frames and fill grids (no
  // field expressions prepared, no tree writer).
  void CreateObjects(const std::string& act, const std::string& transid,
                     const std::string& fldlist, const std::string& visibleDCs,
                     const std::string& fglist, const std::string& fillgriddc);
  // Creates the posting objects on first use.
  void CreateMapObjects();
  // Empties the store's values, its no-autogen text, the master-detail queue
  // and the row and name lists.
  void Clear();
  // The expression engine's NewTrans: prepares the engine for a new record.
  void NewTrans();
  // Runs the form's expression set of the event (and component).
  void DoEvalExprSet(const std::string& CompName, const std::string& EventName);

  // ---- Saving (uDbCall_Save.cpp)

  // Validates for save and saves when valid: the save's result, or the
  // validation message (nothing saved, nothing raised).
  std::string ValidateAndSave();
  // Saves the held record in the caller's transaction: "", the text after
  // "_" of "aftersavestatus", or the value of the field "displayfieldname"
  // names. Raises on refusal and on a lost connection.
  std::string SaveData();
  // Reads which after-save rule tables hold rows for the held form, for the
  // next save of this engine to use instead of reading them inside the
  // transaction, where the statement cannot stay prepared. Called before the
  // caller's transaction begins; inside one it does nothing. Raises only
  // when the connection fails.
  void ReadAfterSaveRulesAhead();
  // True when `recordId` is the record this engine's last save inserted and
  // neither a blob (attachments are stored as blobs) nor any statement has
  // been sent through its manager since: the record has no attachments to
  // read.
  bool InsertedWithoutAttachments(double recordId) const;
  // Validation in a context ("s" save, "l" load, other); DoValidation off
  // fills without value checks. The first problem is left in ErrorStr.
  void DataValidate(const std::string& context, bool DoValidation);
  void MakeDetailStr();
  void TrimExtraRows();
  // Joins the held record's stored grid rows with the rows a request sent
  // (TStoreData::JoinStoredRows, by the rows its changedrows names) and
  // renumbers the validator's changed rows with them. The form data object
  // runs it once the request is read, before any task, check or script.
  void JoinStoredRows();
  // Every row of each grid the validator holds changed rows of counts as
  // changed: the server changed the whole record (an amendment applied), so
  // a later join keeps none of its rows as stored and each is written.
  void CountEveryRowChanged();
  // Posts the generation and master-detail maps of the saved record again.
  void MapData();
  void ValidateAndMap();

  // ---- Loading (uDbCall_Load.cpp)

  void LoadData(double ModifyRecordId);
  void LoadDataForWeb(double ModifyRecordId);
  bool EnableApprovalBar(double ModifyRecordId);
  // The expression engine's FillOnLoad: fills the store from a query.
  void FillOnLoad(const std::string& SQLText);

  // ---- Deleting and cancelling (uDbCall_Delete.cpp)

  void DeleteData(double ModifyRecordId);
  // "" when the form's main table holds a row of that id, else "Record <id>
  // of form <form> does not exist": a delete or cancel of it says so.
  std::string MissingRecordText(double RecordId);
  // Nothing for a record already cancelled.
  void CancelTransaction(double ModifyRecordId, const std::string& Rem);
  // Cancels the record the store holds (posting objects must exist).
  void CancelData(double ModifyRecordId, const std::string& Rem);

  // ---- Values, lookups, XML posting (uDbCall_Lookup.cpp)

  void SubmitValue(const std::string& FieldName, const std::string& Value,
                   const std::string& OldValue, double IdValue, double OldIdValue,
                   double Recordid);
  // The record id of the first primary-table row matching every field of the
  // comma list (values "~"-separated, one type letter per field); 0 when none.
  // Every name must be a field of the form's primary table or, when no field
  // of the form, a column of that table; values are bound.
  double GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                     const std::string& FieldTypes);
  // As above with the names and values as lists (a value may hold "~").
  double GetRecordId(const std::vector<std::string>& fields, const std::vector<std::string>& values,
                     const std::string& FieldTypes);
  // As above for a LoadData of the record that follows at once: the record's
  // primary row is read with the load's own query and kept for it, so that
  // finding and loading take one statement.
  double GetRecordIdForLoad(const std::vector<std::string>& fields, const std::vector<std::string>& values,
                            const std::string& FieldTypes);
  double GetRecordId(const std::string& FieldName, const std::string& FieldValue);
  bool IsFound(const std::string& SearchField);
  bool IsRecFound(double RecId);
  // Saves every record of the document (text or a file inside the services'
  // folder) into form wtransid, each in a transaction of its own.
  std::string PostXML(const std::string& filename, const std::string& wtransid);

  // ---- Event actions and posting callbacks (uDbCall_Events.cpp)

  void LoadEventActions();
  std::string ExecuteEventAction(const std::string& Event, const std::string& Element);
  std::string RunEventActions(const std::string& Event, const std::string& Element);
  void RunWorkFlowActions();
  std::string SQLPost(const std::string& SQLText, const std::string& Target,
                      const std::string& GroupField, const std::string& PrimaryField,
                      const std::string& SQLName);
  void UseLinkValidate(TValidate* RecValidate);
  void RestoreMainValidate();
  void DoFill(const std::string& xmlstring);
  // Opens {"cmd":"<cmd>","cmdval":"<val>" in cmdnode, both texts escaped for
  // a JSON string; the caller appends "},".
  void createcmdnode(const std::string& cmd, const std::string& val);

  // ---- History, attachments, images, deferred numbers, detail rows (uDbCall_Details.cpp)

  void SaveHistory(bool DeletedTrans, bool DetailStruct, TStringList* ParentTrackList);
  void SaveHistoryTable(bool DeletedTrans);
  void SaveAttachments();
  void SaveImageFields();
  void PostAutoGenData();
  std::string ValidateData();
  void CheckEmptyImageFields();
  void DetailAddRow();
  void StoreDataToFList(int RowNo);
  void FListToStoreData(int Rowno);
  void SetRecordid(int RowNo, double Recid);
  void SaveDetailStructs(pugi::xml_node mnode);

  // ---- Grid dependents, pop-grids and refreshes (uDbCall_Grids.cpp)

  // GridDependentFields := the fields outside frame fm that depend on its
  // fields, by frame and field order (pop-grid fields at their button).
  void RefreshGridDependents(TFrm* fm);
  // GridDependentFields := the fields of other frames that depend on fd.
  void RefreshGridRowDependents(TFrm* fm, TFld* fd);
  // The frame of the first pop-grid opening at fd; -1 when none.
  int PopAtThisField(TFld* fd);
  // Fills pop-grid FrameNo for parent row RowNo; false for no pop-grid.
  bool DoPopup(int FrameNo, int RowNo);
  // sList := "sub<frame>_<key>=<parent's value>" per parent key field.
  void GetParentValue(int popindex, int rowno, TStringList& sList);
  // The pop-grid rows whose fields match every pair of PList, comma-joined.
  std::string GetActualRows(int popindex, const TStringList& PList);
  // Runs enter and exit of every field of a grid frame row by row; not exposed.
  std::string ValidateFrame(int fno);

  // ---- Fill grids (uDbCall_Fill.cpp; DoFillgrid, ExecuteFillGrid, InitGrid above)

  // The on-save fill: query rows or source-frame rows through SubmitValue.
  void FillValues(const std::string& SQLText, const std::string& MapString,
                  const std::string& groupfld, int sframe);
  // Recomputes frame fno row by row and the fields of other frames that
  // depend on it; nothing while RefreshInLoadDc is set.
  void DoFillGridRefresh(int fno);
  // The quick path's fill with a fill grid in hand (query or source frame).
  void FillGrid(TFg* fg);
  // The picked rows (children of xnode) into the fill grid's target frame.
  void DoMultiSelectFillGrid(TFg* fg, pugi::xml_node xnode);
  // Spreadsheet rows (children of xnode, columns named as the fields) into frame fno.
  void ExcelGridImport(int fno, pugi::xml_node xnode);

  // ---- After-save hooks, copies, packets and the application schema

  // After-save hooks: each traps and traces its own failure.
  void ProcessRMQMessages();
  void ProcessAutoPrints();
  void ProcessDataExch(TStructDef* pStruct, TStoreData* pStoreData, TDunmereEVAL* pParser);
  void ProcessFormNotifications(const std::string& pDataMode, TStructDef* pStruct,
                                TStoreData* pStoreData, TDunmereEVAL* pParser,
                                double pLastSavedId);
  std::string SDEvaluateExpr(const std::string& sExpression);
  void SDRegVarToParser(const std::string& pVarname, const std::string& pVarDType,
                        const std::string& pVarValue);
  // Record copy.
  void CopyTrans(double pRecordId);
  // Writes the data packet of the queued packet row `q` (of sendpkts) into
  // pktfile: the record as XML, compressed; a delete or cancel carries only
  // its flag. Raises what loading or writing raises.
  void Createpkt(TXDS& q, const std::string& pktfile);
  // Developer objects in the application schema.
  void SaveDataToAppDB(const std::string& pTransid, double pRecordId,
                       const std::string& pTargetConnection);
  bool CreateAndSaveAppProps();
  bool CreateAndSaveAppVars(const std::string& pAct, const std::string& pVarName);
  void DeleteDataFromAppDB(const std::string& pTransid, double pRecordId,
                           const std::string& pTargetConnection);
  void UpdateHTMLPageRow(const std::string& act, bool fromRecord, TDBManager* manager);
  // The mirror's target connection (the argument, else webAppCon); false,
  // traced, when the form id, the record id or the target is missing.
  bool AppSchemaTarget(const std::string& pTransid, double pRecordId, std::string& target);
  // A second manager on the application schema `name`, connected through the
  // server's own entry of that name, which the request's entry (WebAppConXML)
  // must match; raises otherwise.
  std::shared_ptr<TDBManager> AppSchemaManager(const std::string& name);
  // The copy (saving) or removal of the record in the application schema,
  // inside a transaction of its own that follows the development schema's;
  // `op` names it in traces and in the raised failure.
  void MirrorInAppSchema(const std::string& op, const std::string& pTransid, double pRecordId,
                         const std::string& pTargetConnection, bool saving, bool propsChanged);
  // Commits `target` after the development schema's commit, rolls it back
  // with its rollback.
  void FollowDevelopmentTransaction(const std::shared_ptr<TDBManager>& target, const std::string& name);
  // Fill grids (uDbCall_Fill.cpp); refreshes and pop-grid questions (uDbCall_Grids.cpp).
  void ExecuteFillGrid(int frmno);
  void InitGrid(int FrameNo);
  void DoFillgrid(const std::string& aname);
  void RefreshFrame(int FrmNo);
  std::string RefreshField(const std::string& FldName, int RowNo);
  double GetSubTotal(const std::string& DetFldName, int ParentRowNo);
  std::string GetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                 const std::string& Quoted, int ParentRowNo);
  std::string GetSubValue(const std::string& Fieldname, int RowNo, int ParentRowNo);
  int GetSubRow(const std::string& Fieldname, const std::string& FieldValue, int ParentRowNo);

  // ---- Borrowed from the creator (never freed here)

  TDBManager* Dbm = nullptr;
  TQvProvider* qvprovider = nullptr;
  std::shared_ptr<pugi::xml_document> sxml;  // the client's structure document
  // When set, sxml is the creator's own definition and is built as it is:
  // the structure import's new definition of a form, never a client's.
  bool BuildGivenDefinition = false;
  // The stored definition of the form named next (its name, and the
  // document) as the creator read it in this call, so that the form is not
  // read again; taken by the next build of that form. The creator goes on
  // using it: a build that changes it copies it first, and one served from
  // the kept build does not copy it at all.
  std::string StoredDefinitionOf;
  std::shared_ptr<const pugi::xml_document> StoredDefinition;
  TDoCoreAction* act = nullptr;               // the call's action engine
  pugi::xml_document* XMLData = nullptr;      // the request document
  std::string VisibleDCs;
  std::string OptionName;
  std::string ErrorDisplay;
  TStringList* GenMapIds = nullptr;
  std::string ExcludeMapIds;

  // ---- Owned objects (null until the form id builds them)

  std::unique_ptr<TStructDef> Struct;
  // The kept form Struct goes back to when the engine lets it go; null for
  // a build of the call's own.
  std::shared_ptr<kept_forms::TKeptForm> StructOrigin;
  std::unique_ptr<TStoreData> StoreData;
  std::unique_ptr<TDunmereEVAL> Parser;
  // The current validator: the form's own, or a generation-map target's
  // (borrowed) while one of its event scripts runs.
  TValidate* Validate = nullptr;
  std::unique_ptr<TMDMap> MDMap;
  std::unique_ptr<TProvideLink> ProvideLink;
  std::unique_ptr<TTreeObj> TreeObj;
  std::unique_ptr<TWorkflowRuntime> WorkFlow;
  std::unique_ptr<TFormNotifications> FormNotify;

  // ---- Work lists

  TStringList NewMaxRows;  // per frame: highest row submitted, "*" outside grids
  TStringList fnames;      // names submitted so far, in order
  std::vector<std::unique_ptr<TDetailEntry>> DetailData;
  TStringList SecRecList, ParentList, ActualRows;

  // ---- Form and record state

  std::string TableNames;
  std::string ErrorStr;
  std::string TransDetails;
  double LastSavedId = 0;
  std::string AutoGenString;
  int LastRowNo = 0;
  double MasterRecord = 0, SecondaryRecord = 0;
  bool RecordLocked = false;
  pugi::xml_node ApprovalNode;  // in approvalDoc_
  pugi::xml_node attNode, imgNode;
  std::string attachments;  // comma list (the request's "afiles")
  // Full paths of the files that the save's deleted grid rows held: removed
  // only once the save's transaction commits, kept when it fails or is
  // rolled back (the rows are then still there and name them).
  std::vector<std::string> FilesOfDeletedRows;
  std::string GridDependentFields;
  std::string DependentFgs = ",";
  std::string fillgrid_targetdc, act_fgname;
  int activerow = -1;
  int fg_record_count = -1;
  std::string cmdnode = "{\"command\":[";
  std::string sqlpostkeyfld;
  std::chrono::steady_clock::time_point starttime = std::chrono::steady_clock::now();

  // ---- Flags

  bool ClearFields = true;
  bool dataval = true;
  bool CallWorkFlowApproval = false;
  bool WorkFlowProcessed = false;
  bool CallFromSaveDataInWFAction = false;
  bool bCallFromImport = false;
  bool DoFillRefresh = false, RefreshInLoadDc = false, dc_image_fillgrid = false,
       imagesavetodb = false, FromSync = false, EventActs = false;

  // ---- Events (unset unless a creator sets them)

  std::function<void()> SaveImages;
  std::function<void()> SaveAttach;
  std::function<void(pugi::xml_node dnode, TStoreData* sd)> LoadSDValue;
  std::function<std::string()> SaveTrans;
  // Asked once a record is read, before its edit lock is taken: false when
  // the user may not see the record, which then takes no lock.
  std::function<bool()> RecordMayBeLocked;
  // Whether the user may view record id of the form as it is stored: "" or
  // the refusal. A script's copytrans asks it of the record it copies.
  // Unset: no check.
  std::function<std::string(double id)> StoredViewRefusal;
  // Whether the user may save the record `engine` holds: "" or the refusal.
  // A script's sqlpost asks it of the form it posts into, as an import does;
  // an importer hands it on to its own engines. Unset: no check.
  std::function<std::string(TDbCall& engine)> SaveRefusal;

 private:
  friend struct TDbCallTestAccess;

  // Puts gf.TransCheckCount back when a save, delete or cancel fails: the
  // caller's rollback takes its trans-check rows, and a count left behind
  // would fail every later check of the manager.
  class TransCheckGuard {
   public:
    explicit TransCheckGuard(TGeneralFunctions& g);
    ~TransCheckGuard();
    TransCheckGuard(const TransCheckGuard&) = delete;
    TransCheckGuard& operator=(const TransCheckGuard&) = delete;

   private:
    TGeneralFunctions& g_;
    int before_;
    int exceptions_;
  };

  // What ReadAfterSaveRulesAhead read, for the form it names; empty when it
  // read nothing.
  std::string aheadRulesForm_;
  TAfterSaveRuleTables aheadRules_;
  // The record the last save inserted (0: it inserted none), and the
  // manager's blob writes then.
  double insertedRecord_ = 0;
  uint64_t blobWritesAtInsert_ = 0;
  uint64_t statementsAtInsert_ = 0;

  TGeneralFunctions& gf() const;
  void Trace(std::string_view text) const;
  // True when a trace line would go somewhere: a line is built only then.
  bool Traced() const;
  // Writes "<log prefix>\uDbcall\<routine> - <message>" to the error log.
  void LogError(const std::string& routine, const std::string& message) const;
  // Milliseconds since starttime, for the timing trace lines.
  std::string Elapsed() const;
  // The trace line `what` followed by Elapsed(); neither is made while nothing is traced.
  void TraceElapsed(std::string_view what) const;

  // uDbCall.cpp
  // Builds the expression engine with its variables and first events.
  void CreateParser();
  // The stored definition, or the client's document when it is that
  // definition or the server allows client definitions; null without
  // either.
  std::shared_ptr<pugi::xml_document> ServerStructure();
  // The whole build of fTransid for CreateObjects: the kept one's for the
  // stored definition's bytes when there is one (a build an earlier call
  // gave back, or a copy), else built (and kept when it is the stored
  // definition's); StructOrigin says where it goes back. Raises as
  // TStructDef when there is no such form.
  std::unique_ptr<TStructDef> WholeStructure();
  // KeptFormKeyOf for this call's form.
  std::string KeptFormKey() const;
  void CreateStore();
  void CreateValidator();
  void WireParser();
  void PrepareExpressions();
  void CreateWorkflow();
  void ReadFolders();
  // Frees the objects of the form (FormNotify first, WorkFlow last), as Destroy.
  void FreeObjects();
  // Points act's references to the objects of `old` at the current ones.
  void RebindActionEngine(TStructDef* oldStruct, TStoreData* oldStore, TValidate* oldValidate,
                          TDunmereEVAL* oldParser);

  // uDbCall_Save.cpp
  void SaveWorkflowStep(bool& processed, bool& reset);
  // Per grid frame, the rows the request's changedrows names (frames it
  // names with "*" or without rows are left out: all their rows count).
  std::map<int, std::set<int>> ChangedRowsNamed() const;
  void RegWFFields();
  void DescribeSaved(std::string& result);
  void AddTreeNode();
  // Raises the lost-connection failure of a save when the caller's
  // transaction is no longer open (every engine).
  void CheckConnection(const char* where);
  [[noreturn]] void RaiseConnectionLost(const char* where);
  std::string SaveSteps();
  // Hands FilesOfDeletedRows to the open transaction's end: removed at its
  // commit, dropped at its rollback.
  void RemoveFilesOfDeletedRowsAtCommit();
  // A status variable of an after-script: "" to go on; raises its text when it refuses.
  void CheckStatus(const TVarSpot& variable, bool underscoreAnswers, std::string* answer);

  // uDbCall_Load.cpp
  void LoadSteps(double id, bool forWeb);
  void BuildApprovalNode(bool clearCancelled, bool withDelegation);
  void FillRowLists();

  // uDbCall_Delete.cpp
  void ValidateForRemoval(bool loadingMode);
  void SetPosterWorkflow();
  void CheckPostedTargets(const char* message);
  // Cancels what the record posted (with its remarks) and applies the
  // master-detail reversals; raises when a target cannot be cancelled.
  void ReverseCancelled(double id, const std::string& Rem);

  // uDbCall_Lookup.cpp
  // How often `name` was submitted since fnames was last emptied.
  int SubmittedBefore(const std::string& name);
  TXDS& Work();
  double FirstId(TXDS& q);
  std::string PrimaryTableSql() const;
  void CheckPrimaryField(const std::string& name) const;

  // uDbCall_Grids.cpp
  // The frame of number `no`; null when the form has none.
  TFrm* FrameAt(int no) const;
  // The fields of a frame, in field order.
  std::vector<TFld*> FrameFields(const TFrm& fm) const;
  std::string PadDecimals(TFld* f, const std::string& text) const;
  bool SubRowsOf(const std::string& DetFldName, int ParentRowNo, TFld*& fd, const TPopgrid*& pg,
                 std::vector<int>& rows);
  std::vector<TFieldRec*> SubRecords(TFld* fd, const TPopgrid& pg, const std::vector<int>& rows);

  // uDbCall_Fill.cpp
  bool FirstRowValid(const std::vector<std::pair<std::string, std::string>>& pairs);
  void FillTargetGrid(TFg& fg, const std::string& SQL, const std::string& map,
                      const std::string& groupfld, int sframe, int tframe, int firstRow);
  void WriteQueryRows(TXDS& q, const std::vector<std::pair<std::string, std::string>>& pairs,
                      int tframe, int row, bool flag, bool markImage);
  void CopyFromFrame(const std::vector<std::pair<std::string, std::string>>& pairs,
                     const std::string& groupfld, int sframe, bool fromStore);
  void RefreshDependent(TFld* dep, const TFrm* popTest, bool flag);
  void RefreshFillGridDependents(int tframe);
  // A column of an XML row: the child named in lower, then upper case, then
  // any child whose trimmed name matches; "" when none.
  static std::string GetRowNodeValue(pugi::xml_node row, const std::string& name);

  // uDbCall_Details.cpp
  pugi::xml_node RequestDataNode() const;
  std::string ImageTable(const TFld& f) const;
  void DeleteSavedImageFiles();

  std::string fTransid;
  std::string fCaption;
  std::string FrameNames;
  TStringList maxrows;
  std::vector<TEventRec> EventList;
  pugi::xml_node ActNode, ScriptNode;
  std::string QvpAttPath, QvpImgPath;
  std::unique_ptr<TValidate> MainValidate;
  bool BreakOnError = false;
  std::string sHTMLPageNo, sHTMLPageCaption;
  std::unique_ptr<TXDS> WorkQuery;
  pugi::xml_document approvalDoc_;
  std::unordered_map<std::string, int> fnameCounts_;
  size_t fnamesCounted_ = 0;
  // Counts rebuilds of the objects, so that a run over event actions stops
  // when an action switched the form.
  int generation_ = 0;
};

}  // namespace qv
