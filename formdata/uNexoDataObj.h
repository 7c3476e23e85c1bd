// TNexoDataObj: the form data layer of one service call. The worker of a form
// operation creates it, hands it the call's borrowed objects (manager,
// provider, connection record, session object, request document) and
// through it builds the form's transaction engine (TDbCall) and the call's
// action engine (TDoCoreAction), moves the client's values from the request
// into the store and the expression engine, decides the user's
// transaction-control letter and writes the form data JSON answer.
//
// Request data stays data: every value and variable the request carries is
// registered as an outside value of the expression engine, and a request
// variable never replaces a value the server set (session, user and
// application variables, and the settings that name outgoing addresses and
// folders).
//
// Ownership: the data object owns the engines it builds. An engine (a
// transaction or an action engine) that a later build replaces is kept until
// the data object is freed, because the worker or an engine built before may
// still hold it. Everything else is borrowed. One object belongs
// to one call and one thread; not copyable.
//
// The operations live in topic units: uNexoDataObj.cpp (life cycle, the
// builders, the action engine and its callbacks, global variables),
// uNexoDataObj_Submit.cpp (client values, deleted and changed rows),
// uNexoDataObj_Access.cpp (access and the transaction-control letter),
// uNexoDataObj_Json.cpp (the data part), uNexoDataObj_Images.cpp (image
// nodes), uNexoDataObj_Grids.cpp (grids, pop-grids, dependents),
// uNexoDataObj_Quick.cpp (the quick path), uNexoDataObj_MustLoad.cpp
// (must-load fields) and uNexoDataObj_Reply.cpp (the reply parts and
// GetJSON); the action engine's callbacks in
// uNexoDataObj_Act*.cpp (saving and loading, deleting and cancelling,
// opening, setting values and fills, posting).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "session/uHiddenRecordsSql.h"

#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TDbCall;
class TDoCoreAction;
class TDunmereEVAL;
class TEVAL;
class TGeneralFunctions;
class TNexoCommonObj;
class TQvProvider;
class TStructDef;
class TXDS;
class TXField;
struct TConnection;
struct TFieldRec;
struct TFld;
struct TFrm;
struct TPopgrid;

class TNexoDataObj {
 public:
  // The save's refusal when the letter allows no edit.
  static constexpr const char* kSaveDenied =
      "<error>Access denied for saving this transaction</error>";
  // WriteRefusal's texts.
  static constexpr const char* kSaveRefusal = "Access denied for saving this transaction";
  static constexpr const char* kDeleteRefusal = "Access denied for deleting this transaction";
  // ReadRefusal's text, as the form service refuses a hidden record.
  static constexpr const char* kReadRefusal = "Access denied for this transaction";

  // Every flag at its default; no engine built. Touches no other object.
  TNexoDataObj();
  // Frees the engines (traced through dbm, which must be set when an engine
  // was built); the borrowed objects stay untouched.
  ~TNexoDataObj();
  TNexoDataObj(const TNexoDataObj&) = delete;
  TNexoDataObj& operator=(const TNexoDataObj&) = delete;

  // ---- Building the engines (uNexoDataObj.cpp)

  // Builds the transaction engine of form `transid`: the structure document
  // when given, else the text parsed (a text that is no XML raises), else
  // none (the engine reads the stored definition). A previous engine is kept
  // alive until the data object goes. Raises what the engine raises, and
  // "transid tag not specified in parameter" for an empty form id.
  void CreateAndSetDbCall(const std::string& transid, const std::string& sxml,
                          std::shared_ptr<pugi::xml_document> StructXml);
  // As CreateAndSetDbCall, with `stored` the form's stored definition as the
  // caller read it in this call, so that the engine does not read it again;
  // the engine copies it only where its build would change it.
  void CreateAndSetDbCallWithStored(const std::string& transid, const std::string& sxml,
                                    std::shared_ptr<const pugi::xml_document> stored);
  // The quick path: only the selected fields, frames and fill grids.
  void CreateAndSetDbCall(const std::string& act, const std::string& transid,
                          const std::string& fldlist, const std::string& visibleDCs,
                          const std::string& fglist, const std::string& fillgriddc,
                          std::shared_ptr<pugi::xml_document> sxml);
  // As the first builder; without document and text it reads the stored
  // definition and raises "TStructure [<transid>] not available..." when
  // there is none.
  void CreateAndSetDbCallForAPI(const std::string& transid, const std::string& sxml,
                                std::shared_ptr<pugi::xml_document> StructXml);
  // Builds the action engine for form or report `transid` (stype "tstructs"
  // or "iviews") with its fifteen callbacks wired to this object; when the
  // transaction engine exists, its validator and store are handed over.
  // Raises as TDoCoreAction's constructor.
  void CreateActionObj(const std::string& transid, const std::string& stype);
  // Registers the request's "globalvars" children in the engine's
  // expression engine as outside values; names the server set are skipped.
  void RegisterGlobalVars();

  // ---- Client values (uNexoDataObj_Submit.cpp). All need DbCall.

  // Reads the request's value list into the store and the expression engine.
  // A frameno, activerow, pdc, prow or rowno that is no whole number, or a
  // varlist without children, raises.
  void SubmitClientValuesToSD();
  void SubmitClientValuesToSD_New();
  void SubmitClientValuesToSDForPEG();
  void SubmitClientValuesToSD_ForKeyValueSave();
  // Takes "delrows" out of the request and deletes those rows from the store.
  // The files the stored rows name are put in DbCall->FilesOfDeletedRows,
  // which the save removes once its transaction commits.
  void RemoveDeletedWebRowsFromStoreDate();
  // Puts the files that `files` ("qvpfile_..."/"qvpfilepath_..." name=value
  // lines of a deleted row of frame frameNo) names and the stored row
  // recordId holds in DbCall->FilesOfDeletedRows; others are skipped.
  // Failures are traced, never raised.
  void DeleteQvpFileAttach(const TStringList& files, double recordId, int frameNo);
  // Takes "changedrows" out of the request into the validator's row lists,
  // then joins the record's stored grid rows with the request's
  // (TDbCall::JoinStoredRows). Raises for a record id that names no record.
  void CreateChangedRowsList();
  // Registers the values of row RowNo of frame FrameNo as outside values of
  // the engine's expression engine.
  void RegisterActiveRowVars(int FrameNo, int RowNo);
  // Adds to flist the dependents of field fname from the structure XML.
  void GetDepentendFldList(const std::string& fname, TStringList& flist);

  // ---- Access (uNexoDataObj_Access.cpp)

  // The user's transaction-control letter for form sname ("n", "v", "e",
  // "d"), or "" when the user holds the role "default". Raises "User does not
  // have access to this structure..." when no role of the user reaches the
  // form. The letter is decided on the values the engine holds now; a load
  // decides it again on the loaded record (CheckLoadedRecordAccess), a save
  // on the submitted and stored values (WriteRefusal).
  std::string CheckForAccess(const std::string& sname);
  // Raises unless a role of the user reaches form sname ("tstructs", with
  // CheckForAccess's failure) or report sname ("iviews": "User does not have
  // access to this report..."); nothing for a user with the role "default".
  // Needs no form engine: it asks no letter.
  void CheckStructureReach(const std::string& stype, const std::string& sname);
  // After a load: the letter on the loaded record. For "n" the record's
  // values are dropped from the store so that nothing of it is answered.
  std::string CheckLoadedRecordAccess();
  // True when the letter found allows a save ("e", "d" or none).
  bool SaveAllowed() const;
  // What a write asks of the letter: a save "e", "d" or none; a delete or a
  // cancel "d" or none.
  enum class TWrite { Save, Delete };
  // True when letter (as CheckForAccess answers it) allows `kind`.
  static bool Allows(const std::string& letter, TWrite kind);
  // The one check of every save, delete and cancel, whichever path runs it
  // (the form service's operations, an action's tasks, a script's
  // built-ins): the user's letter for engine e's form on the values e holds
  // and, for its saved record and for record storedId (when above 0), on the
  // stored values. Answers "" when the letter allows `kind`, else
  // kSaveRefusal or kDeleteRefusal. Raises CheckForAccess's failure when no
  // role of the user reaches the form. On the data object's own engine the
  // letter found is kept as CheckForAccess keeps it.
  std::string WriteRefusal(TDbCall& e, TWrite kind, double storedId = 0);
  // The one check of every record loaded by id or key for a document, a
  // mail, a row's run or a script (the print runner's loads, a report's rows
  // of its form, the action service's documents, an action's or a script's
  // load, withtransaction, the source of a copy): the user's letter for
  // engine e's form on the values e's store has just read. Answers "" when
  // the letter lets him view the record (and when nothing was read), else
  // kReadRefusal, the record's values then gone from e's store. Raises
  // CheckForAccess's failure when no role of the user reaches the form. On
  // the data object's own engine the letter found is kept as
  // CheckLoadedRecordAccess keeps it. A refusal marks the action engine's
  // failure as a validation error, so that RemoteDoAction does not answer it
  // as one to try again.
  std::string ReadRefusal(TDbCall& e);
  // ReadRefusal of record id of engine of's form as it is stored, read on an
  // engine of its own (no lock, no load scripts, of's variables): for a
  // record found or named but not loaded. "" for an id of 0 or less.
  std::string StoredReadRefusal(TDbCall& of, double id);
  // StoredReadRefusal of record `recordId` of form `form`, both as a script
  // names them, on an engine of the form's own: "" when the user may view
  // it; else the refusal (no role reaching the form, a record id that is no
  // number, the letter), never raised.
  std::string StoredAttachmentRefusal(const std::string& form, const std::string& recordId);
  // True when the user's letter hides record id of engine of's form as it
  // is stored (StoredReadRefusal's test, with no mark on the action engine);
  // false for the role "default" and for an id of 0 or less.
  bool StoredRecordHidden(TDbCall& of, double id);
  // The SQL condition (in the form's table names, for TFrameSQL's
  // TransCondition) that holds on the records of form sname the user's
  // letter lets him view: the negation of each condition that hides a
  // record. "" for the role "default" and for a letter that hides nothing.
  // Raises CheckForAccess's failure when no role of the user reaches the form.
  std::string ViewableRecordsFilter(const std::string& sname);
  const std::string& TransControlLetter() const { return TransAccess; }

  // ---- The data part (uNexoDataObj_Json.cpp)

  // Joins the frames' buffers into the data part (jsonstr and act->fldnode).
  void EndDataJSON();
  // The DC node of frame DCNumber (RowCount -1 counts the rows) and the
  // record-id nodes of its rows.
  void DCToJSON(int DCNumber, int RowCount);
  // The DC node without fill-grid rules and the record-id node of ActRow.
  void DCToJSON(int DCNumber, int RowCount, int ActRow);
  void DummyDCNodeToJSON(int dcnumber, int rowcount, const std::string& s);
  // The empty node of a frame (index from 0) with a dynamic caption;
  // answers the frame's buffer.
  std::string DummyDynamicDCNodeToJSON(int dcnumber, int rowcount, const std::string& s);
  void GetQvpRecid(int FrameNo, int RowNo);
  void GetQvpRecid(int FrameNo);
  // The field node of one value and its drop-down value nodes.
  void FieldToJSON(TFld* fd, TFieldRec* frec, int rno);
  // Whether a select field writes drop-down value nodes from its open query;
  // if so, `columns` gets the query's columns of the dependents in dpm, and
  // dpm is cut to their names.
  bool DropDownColumns(TFld* fd, std::string& dpm, std::vector<TXField>& columns);
  // Those nodes, each with its dependents' values from `columns`, appended
  // to out.
  void DropDownToJSON(TFld* fd, const std::vector<TXField>& columns, std::string& out);
  // Every stored value of every frame, in store order (the writers above).
  void AllFieldsToJSON();

  // ---- Image nodes (uNexoDataObj_Images.cpp)

  // The image node of an image field (type "i") or of the field
  // "dc<k>_image": its image written into or copied to the services'
  // folder. SrcImgDet, when not empty, is "<table>,<record id>"; rowstring
  // is the row ("0" outside grids). Never raises for a missing image.
  void ImageFieldToJSON(TFld* fd, const std::string& SrcImgDet, TFieldRec* frec,
                        const std::string& rowstring);

  // ---- Grids, pop-grids and dependents (uNexoDataObj_Grids.cpp). Each
  // writer of a frame answers the index after the frame's last field.

  // The rows of grid DC FrameNo (actrow -1: all, with the rows registered
  // and drop-downs loaded when asked; else rows actrow to the last as they
  // are). OnlyChanged: only values marked for the client.
  int GridToJSON(int FrameNo, bool WithDropDown, bool OnlyChanged, int actrow);
  // A DC loaded on demand, its expressions and drop-downs computed.
  int LOadDCToJSON(int FrameNo);
  // A sub-grid DC with one prepared row.
  int LoadSubGridToJSON(int FrameNo);
  // The DC node of a pop-grid DC (rowcount -1 counts its rows).
  void PopDCToJSON(int dcnumber, int rowcount);
  // The pop-grid rows of parent row RowNo, each led by its record-id node.
  int PopGridToJSON(TPopgrid* PopGrid, int RowNo, bool WithDropDown);
  // The fields of the comma list GridDependents recomputed and written: in
  // the definition's order (in list order on the quick path); only those
  // of frame fm; or those not in depflds.
  void GridDependentsToJSON(const std::string& GridDependents);
  void GridDependentsToJSON(const std::string& GridDependents, TFrm* fm);
  void GridDependentsToJSON(const std::string& GridDependents, const TStringList& depflds);
  // Recomputes frame FrmNo and writes all its values.
  void RefreshDC(int FrmNo);
  // Marks a grid DC's node as having data rows when row 1 says so.
  void ChangeHasDataRowStatus(TFrm* fm);

  // ---- The quick path (uNexoDataObj_Quick.cpp)

  // The field node of a prepared text "<value>`<row>`<id>".
  void FieldToJSONNew(TFld* fd, const std::string& frec, int rno);
  // The field node of a loaded record (skipped when empty outside a
  // dependent call, unless the field is a component).
  void LoadDataFieldToJSON(TFld* fd, TFieldRec* frec);
  int GridToJSONNew(int FrameNo, bool WithDropDown, bool OnlyChanged);
  int LoadDCToJSONNew(int FrameNo);
  // As ChangeHasDataRowStatus, and a grid DC node without "cr" gets "i1".
  void QuickChangeHasDataRowStatus(TFrm* fm);

  // ---- Must-load fields (uNexoDataObj_MustLoad.cpp)

  // The comma list of fields a page loads: "qvp_mustloadfields", then
  // "qvp_mustloadfieldswithdep" with their dependents, then the master
  // fields of the form's master-detail relations.
  std::string GetMustLoadFields();
  // Reads the stored fields of the list for record recid (a number above 0)
  // from the form's tables and writes them into the frames' buffers; a
  // failing query is traced and its frame left out.
  void GetMustLoadFieldValues(const std::string& mustloadflds, const std::string& recid);

  // ---- The reply parts (uNexoDataObj_Reply.cpp)

  // Adds the reply parts to jsonstr and answers the whole answer.
  std::string GetJSON();
  void CreateCommandNode();
  void CreateMessageNode();
  void CreateWorkflowNode();
  // After the data part of a form with an approval process or amendments:
  // "*$*" and the amendment fragment (when the session's process status
  // says one is present), then "*$*" and the process fragment (forms with a
  // process), both made from gf.sQvPegStatus with every item escaped and a
  // data item that is no JSON written as {}. Nothing when jsonstr does not
  // begin with the data part's opening.
  void AppendProcessNodes(const TStructDef& sd);

  // ---- Borrowed from the creator

  TDBManager* dbm = nullptr;
  TQvProvider* QvProvider = nullptr;
  TConnection* connection = nullptr;
  TNexoCommonObj* NexoCommonObj = nullptr;
  pugi::xml_document* XMLDoc = nullptr;

  // ---- Owned engines

  std::unique_ptr<TDbCall> DbCall;
  std::unique_ptr<TDoCoreAction> act;

  // ---- Reply assembly

  std::string jsonstr;
  bool MakeMemVarNode = true;
  std::string ServiceName;
  std::string QvmAttachMode;
  std::string QvmAttachDir;

  // ---- Call settings

  std::string VisibleDCs;
  std::string FormLoadFldList;
  bool FastDataFlag = false;
  bool DataSubmitSort = true;
  bool depCall = false;
  bool FormLoadingAct = false;
  bool ChangeDCCap = false;
  bool FillGridExecuted = false;
  bool RefreshGrid = false;
  bool imagefromdb = false;
  bool LoadDataByAction = false;
  bool FromScripts = false;
  int activerow = -1;
  int fg_record_count = -1;
  std::string act_fgname;
  int existing_gridrows = 0;
  std::string actStructType;

  // ---- Digital signature of printed documents (uNexoDataObj_DigiSign.cpp)

  // Sends printed file FileName of form TransId's print document
  // PrintDocName to its signers (QvDSignConfig): the file goes into the
  // first signer's folder "DigiSign/<form>/<signer>/" under the services'
  // folder as the document name (the configured field's value, "/" as "_",
  // a plain file name) with the file's extension, one QvDSignTrans row per
  // signer is written, and the first signer gets the configured mail and
  // SMS. The action engine's DSignStatus "withdraw" or "overwrite" removes
  // a sent document first (only for the letter "e", "d" or none). A chain
  // belongs to its record (QvDSignTrans.RecordId): the chain of another
  // record under the same document name is neither reported, replaced nor
  // removed, and the sending is refused. Answers
  // "" (also when the form has no signers), or the message of the failure
  // that ended the work; rows written before it stay.
  std::string UpdateDigiSign(const std::string& TransId, const std::string& PrintDocName,
                             const std::string& FileName);
  // The e-mail address of a user (qvusers.email, trimmed); "" for none.
  std::string getusermailid(const std::string& username);
  // The statement that queues an SMS on engine dbType (Oracle numbers it
  // from QvSMS_Seq).
  static std::string DSignSmsSql(const std::string& dbType);

  // ---- The action engine's callbacks (wired by CreateActionObj)

  // Saving and loading (uNexoDataObj_ActSave.cpp).
  // Validates and saves the engine's record in a transaction left open for
  // the code that runs the action (a savepoint of one already open);
  // answers "<id>Transaction commited". Raises the refusal, the validation
  // text (with the "errfld" member for a known field) or the database's
  // message, the handler's own work rolled back.
  std::string SaveFromAction();
  // Finds a record of form s by the "fieldvalues" items (names must be the
  // form's fields or "recordid"; values bound), registers "recordid" and
  // loads it in place; for another form only publishes the id. Answers the
  // form id the data object held before. Raises "Access denied for this
  // transaction" for the letter "n" on the engine's values and, through
  // ReadRefusal, on the record found.
  std::string LoadDataInAction(const std::string& s, pugi::xml_node n);
  // As LoadDataInAction, the items as "name=value~name=value".
  std::string LoadDataInScript(const std::string& s, const std::string& pFieldValues);
  // Loads record pRecordId of form pTransid on an engine of its own and saves
  // it again, in its own transaction or a savepoint of an open one; answers
  // SaveData's text. A failure is kept in gf.ErrorInActionExecution and raised.
  std::string LoadAndSave(const std::string& pTransid, const std::string& pRecordId);

  // Opening (uNexoDataObj_ActOpen.cpp). Binds the engine to form s, stores
  // the supplied values (rnode's "n" fields from the action variables its
  // "v" name) and computes every other plain field; answers
  // "name=value," per computed field with a value, which also become parser
  // variables and entries of the action engine's flist. Raises the access
  // failure of CheckForAccess.
  std::string OpenDataInAction(const std::string& s, pugi::xml_node rnode);
  // The same for each form of the comma list s, the items named "form.field"
  // and the answer's names "form.field".
  std::string PageDataInAction(const std::string& s, pugi::xml_node rnode);
  // Values and fills (uNexoDataObj_ActSetValue.cpp); all need DbCall.
  // The task's children in threes (field, value, row; ":" names a task
  // parameter; an empty row keeps the last one) go into the store and the
  // parser, join FormLoadFldList, and their dependents are recomputed
  // (not while FormLoadingAct). A row that is no integer, or an incomplete
  // group, raises.
  void SetValueInAction(pugi::xml_node n);
  // The same for "field=value=row" items separated by "|", last item first;
  // FormLoadFldList stays as it is. Answers "".
  std::string SetValueForScript(const std::string& FieldValues);
  // Runs the fill definition the task carries as lines of text on the
  // engine's store; DataFilledDcs gets the frames it changed. Raises the
  // fill's failure.
  void DoFillInAction(pugi::xml_node n);
  // The frames the last fill changed ("dc<n>" comma list), for the answer.
  const std::string& FilledFrames() const { return DataFilledDcs; }
  // Deleting and cancelling (uNexoDataObj_ActDelete.cpp). The record is the
  // action engine's RecId (cancel: else the engine's "recordid"); an id that
  // is no number above 0 answers "" and does nothing. The letter must be
  // "d" or none ("Access denied for deleting this transaction"); a cancelled
  // record only gets a message. The delete or cancel commits its own
  // transaction, or releases a savepoint of one already open; answers
  // "done". A failure rolls back only this work and raises.
  std::string DeleteDataInAction();
  std::string CancelDataInAction();
  // As CancelDataInAction with remarks `rem`.
  std::string CancelDataForAction(const std::string& rem);
  // On a temporary engine of form trnsid (":" names a variable of the
  // engine's validator); CancelDataForScript without trnsid works on the
  // data object's engine.
  std::string CancelDataForScript(const std::string& trnsid, const std::string& rcdid,
                                  const std::string& rem);
  std::string DeleteDataInScript(const std::string& trnsid, const std::string& rcdid,
                                 const std::string& showresult);

  // Posting (uNexoDataObj_ActPost.cpp). Saves one record of form n@name
  // from the action variables its "fieldvalues" items name, on an engine of
  // its own freed at the end (DbCall is then null), in its own transaction
  // or a savepoint of an open one. A refusal (also a letter other than "e",
  // "d" or none), a validation text or a database failure is rolled back,
  // logged and sent as a message; answers "done" either way. Raises when the
  // form or a variable cannot be read.
  std::string PostIviewFromAction(pugi::xml_node n);
  // Replaces the rows of the grid frame of the first mapped field by the
  // lines of the CSV file (UTF-8, or the code page the setting
  // "QvCSVEncoding" names) and recomputes them. Failures are traced and raised.
  void CopyCSVToDCInAction(const std::string& Filename, const std::string& transname,
                           const std::string& hline, const std::string& seperator,
                           const TStringList& Csflist);

 private:
  friend struct TNexoDataObjTestAccess;

  // One transaction-control condition as the access document holds it.
  struct TTransCondition {
    std::string expression;  // in the expression language; "" never holds
    std::string letter;
    TLetterCondition source;  // as the access row holds it, for the SQL side
    // Why it cannot be applied on its form (LetterFault); such a condition
    // with a restricting letter hides every record.
    std::string fault;
    // The ":" names it reads that are no field of its form: the session's
    // variables (LetterVariable), whatever the call's engine holds.
    std::vector<std::string> sessionNames;
  };
  enum class TSubmitVariant { Direct, Quick, ForPEG, KeyValue };

  TGeneralFunctions& gf() const;
  void Trace(std::string_view text) const;
  // Whether Trace writes: a line is built only then.
  bool Traced() const;
  pugi::xml_node RequestRoot() const;
  // The engine's expression engine; raises without an engine.
  TDunmereEVAL& Parser() const;
  // Keeps the current engine alive and makes a new one on dbm and QvProvider.
  TDbCall& NewDbCall();
  // The server's names in the engine just built (see RegisterRequestVar).
  void NoteServerVariables() const;
  // As above for an engine in use whose names were not noted.
  void NoteServerVariablesAgain() const;
  // True for a name the server set: a variable the engine held before any
  // request value, a user or application variable, or an address setting.
  bool ServerVariable(const std::string& name) const;
  // Registers a request variable as an outside value unless the server set it.
  void RegisterRequestVar(const std::string& name, char type, const std::string& value);
  void FinishDbCall();

  // uNexoDataObj_Submit.cpp
  void Submit(TSubmitVariant variant);
  // The stored record whose id the request's values name (0 for none),
  // until CreateChangedRowsList joins it: only that join asks the letter.
  double requestedRecord_ = 0;
  pugi::xml_node ValueList() const;
  void UpdateChangedWebRows(int FrameNo, int RowNo);
  void SetDeletedRows(pugi::xml_node root);

  // uNexoDataObj_Access.cpp
  std::string GetTransControlString(const std::string& mode, const std::string& formid,
                                    const pugi::xml_document* doc);
  std::string ConvertToExprg(const std::string& f, const std::string& d, const std::string& op,
                             const std::string& v1, const std::string& v2);
  std::string ConvertToCondStr(const std::string& f, const std::string& d,
                               const std::string& op, const std::string& v1,
                               const std::string& v2);
  std::string GetTransControl(const std::vector<TTransCondition>& conditions, TEVAL& parser);
  // True when c's expression evaluates to "T" on parser; a failing one does not.
  bool Holds(const TTransCondition& c, TEVAL& parser);
  // The letter of the conditions that holds(n) says hold: the first of "n",
  // "v", "e", "d" among them, "d" when none does.
  static std::string StrictestLetter(const std::vector<TTransCondition>& conditions,
                                     const std::function<bool(size_t)>& holds);
  // The SQL condition that holds on the records of form formid that the
  // hiding conditions of access let through (session/uHiddenRecordsSql.h).
  std::string FrameCondStr(const pugi::xml_document& access, const std::string& formid);
  // The role's access document for form sname; raises when no role of the
  // user reaches it.
  std::unique_ptr<pugi::xml_document> AccessDocument(const std::string& sname);
  // The conditions of an access document in the expression language, each
  // judged on form `form` (LetterFault; null judges none), those that cannot
  // be applied reported to the host's log.
  std::vector<TTransCondition> ReadConditions(const pugi::xml_document& doc, TStructDef* form);
  // The structure of form sname: the current engine's when it is that
  // form's, else one kept for it; null when the form cannot be read.
  TStructDef* LetterForm(const std::string& sname);
  // The strictest letter of the conditions on e's values and on the stored
  // values of e's saved record and of record storedId.
  std::string LetterOn(TDbCall& e, const std::vector<TTransCondition>& conditions, double storedId);
  // Record id of form `of` read into the store of an engine of its own,
  // which holds of's variables.
  std::unique_ptr<TDbCall> StoredRecord(TDbCall& of, double id);
  // The letter of the conditions on record id of form `of` as it is stored,
  // judged as the lists judge it: the database answers each condition on the
  // record's row of the form's primary table (OnPrimaryRow); any other is
  // evaluated on the record's values, those `values` holds or, when null,
  // those read on an engine of its own. "" when the record is not stored.
  std::string StoredRecordLetter(TDbCall& of, const std::vector<TTransCondition>& conditions, double id,
                                 TEVAL* values = nullptr);
  // The letter of the conditions on the record e's store has just read
  // (values holding its values): as it is stored, or on those values when
  // it is not.
  std::string ReadRecordLetter(TDbCall& e, const std::vector<TTransCondition>& conditions, TEVAL& values);
  // The letter of the kept conditions on the record e's store has just read,
  // decided on a copy of e's variables so that the load's scripts see them
  // as before; "" when e is not the current engine or no access was checked.
  std::string ReadRecordLetter(TDbCall& e);
  // kReadRefusal, the action engine's failure marked as a validation error.
  std::string ReadRefused();
  // True when the user's letter, as the call asked it, hides record id of
  // the current engine's form as it is stored: the test of the answer's
  // parts that read a stored record by the id the call was sent.
  bool AnsweredRecordHidden(double id);
  // Drops the record e's store has read: nothing of it is answered or printed.
  static void DropReadRecord(TDbCall& e);
  // e asks ReadRecordLetter before it takes a record's edit lock,
  // StoredReadRefusal of the record its script copies (copytrans), and
  // WriteRefusal of the form its scripts post into (sqlpost).
  void GateEngine(TDbCall& e);

  // uNexoDataObj_Json.cpp
  std::string GetDynamicCaption(const std::string& caption);
  // The DC node itself; false when none is written. The fill-grid rules
  // (count and name of a fill grid run by an action) apply when asked.
  bool WriteDCNode(int DCNumber, int RowCount, bool fillGridRules);
  // True when an "n" record's values must not be written.
  bool RecordHidden() const { return TransAccess == "n"; }

  // The entry "DC<n>" of a store change list without its trailing comma.
  static std::string DcChangeEntry(const TStringList& list, int DCNumber);
  // "yes" or "no" for a grid DC node; a row 1 "validrow<n>" of "T" turns
  // the frame's data rows on.
  std::string HasDataRowsMark(TFrm& frame);
  // The texts of one field node, as a writer found them.
  // Views of texts that outlive the writing.
  struct TFieldNodeText {
    std::string_view value;  // unescaped
    std::string_view row;    // the "r" text
    int recordRow = 0;       // the value's row in the store
    std::string_view id, oldid;
    const TFieldRec* ids = nullptr;  // whose id numbers are written instead of id and oldid
    bool formatNumber = false;  // a number formatted by the field's decimals
  };
  // The full writer, the quick path's prepared texts and its loaded records.
  enum class TFieldVariant { Full, Prepared, Loaded };
  void WriteFieldNode(TFld* fd, const TFieldNodeText& t, int rno, TFieldVariant variant);

  // uNexoDataObj_Grids.cpp
  void PopGridRecidToJSON(int FrameNo, int RowNo, double RecordId);
  // LOadDCToJSON and its quick-path variant.
  int LoadDC(int FrameNo, bool quick);
  // Recomputes field fd in the given rows (all rows of a grid on the quick
  // path) and writes it as the quick path does.
  void QuickDependentToJSON(TFld* fd);

  // uNexoDataObj_MustLoad.cpp
  // Master fields of the form's "md" relations not yet in `quoted` (which
  // receives them), each followed by a comma.
  std::string GetMustLoadRelatedFields(std::string& quoted);
  void MustLoadRowsToJSON(TFrm* frame, TXDS& rows);

  // uNexoDataObj_Images.cpp
  // True for a table name of the connection (asked once per name).
  bool ImageTableUsable(const std::string& table);
  std::map<std::string, bool> imageTables_;

  // uNexoDataObj_Reply.cpp
  void CreateMemVarNode();
  std::string MemVarsToJSON(TEVAL& parser);
  void CreateFormControlNode();
  void CreateAttachmentNode();
  // The level history of a record of the workflow history table, form id
  // and record id bound; "" for an engine without one.
  static std::string HistorySql(const std::string& dbType, const std::string& table);
  // Joins a closed part: after "*$*" in an ordinary call (or as the whole
  // reply when it is empty); in a mobile call as a member of the reply
  // object. onlyToNonEmpty: not to an empty reply.
  void JoinPart(const std::string& part, bool onlyToNonEmpty);

  // uNexoDataObj_ActSave.cpp: engines of other forms and the record finders.
  // Puts a temporary engine in DbCall and, when it goes, the previous engine
  // and its access state back.
  class TEngineSwap {
   public:
    TEngineSwap(TNexoDataObj& d, std::unique_ptr<TDbCall> temporary);
    ~TEngineSwap();
    TEngineSwap(const TEngineSwap&) = delete;
    TEngineSwap& operator=(const TEngineSwap&) = delete;

   private:
    TNexoDataObj& d_;
    std::unique_ptr<TDbCall> kept_;
    std::vector<TTransCondition> conditions_;
    std::string letter_;
    bool checked_;
  };
  struct TFinderItem {
    std::string column, value;
    char type;
  };
  // An engine of form `form` (structure read for scripts when asked).
  std::unique_ptr<TDbCall> EngineFor(const std::string& form, bool scriptStructure);
  std::string FinderField(const std::string& form, const std::string& name) const;
  // Adds one "name", "value" item of form `form`'s finder (":" names a variable).
  void AddFinderItem(const std::string& form, std::string name, std::string value,
                     std::vector<TFinderItem>& items);
  std::string FindRecord(const std::vector<TFinderItem>& items, bool lowerCaseKey);
  std::string FindRecordForAction(const std::string& form, pugi::xml_node n);
  std::string FindRecordForScript(const std::string& form, const std::string& fieldValues);
  std::string LoadForAction(const std::string& s, const std::function<std::string()>& find,
                            bool scriptStructure);
  bool ScanReportParams();
  std::string ReportParamTypes(const std::string& report, const std::string& sql);

  // uNexoDataObj_ActDelete.cpp
  enum class TRemoval { Delete, Cancel };
  // Steps after the record id: access, load, cancelled check, the work.
  std::string RemoveRecord(TRemoval kind, double id, const std::string& rem, bool flagFailure);
  // The data object's engine, made for the action's form when missing.
  TDbCall& ActionEngine();
  double RecordNumber(const std::string& text) const;
  std::string ScriptValue(const std::string& text) const;
  std::string EngineRecordId() const;

  // uNexoDataObj_ActOpen.cpp
  void BindEngineTo(const std::string& form);
  void SupplyValue(const std::string& name, const std::string& variable, TStringList& supplied);
  void ComputeOpenFields(const std::string& prefix, const TStringList& supplied,
                         std::string& answer);

  // uNexoDataObj_ActSetValue.cpp
  void SetOneValue(const std::string& name, const std::string& value, int row,
                   bool collectDependents, TStringList& dependents, int& lastFrame);
  void RefreshSetValueDependents(const TStringList& dependents, int lastFrame,
                                 const std::string& snapshot, bool listFields);

  // A whole number as a task writes it; any other text raises.
  static int WholeNumber(const std::string& text);

  // uNexoDataObj_ActPost.cpp
  void PostValues(pugi::xml_node n);
  void ReportPostFailure(const std::string& form, const std::string& text);

  // uNexoDataObj_DigiSign.cpp
  std::string SignSqlLower() const;
  std::string SignValue(const std::string& name) const;
  std::string SignRecordId() const;
  bool OwnSignChain(const std::string& TransId, const std::string& doc, const std::string& record);
  std::string CheckFileExistence(const std::string& TransId, const std::string& DocName, const std::string& record);
  void DeleteSignDocument(const std::string& TransId, const std::string& DocName, const std::string& record);
  void NotifyFirstSigner(const std::string& TransId, const std::string& docFile,
                         const std::string& mailTemplate, const std::string& mailTo,
                         const std::string& mobile, bool mail, bool sms);

  std::vector<std::unique_ptr<TDbCall>> retired_;  // replaced engines, kept to the end
  // The stored definition for the next engine built, and its form.
  std::shared_ptr<const pugi::xml_document> storedDefinition_;
  std::string storedDefinitionOf_;
  std::vector<std::unique_ptr<TDoCoreAction>> retiredActs_;
  // The server's names as NoteServerVariables saw them: the first `count`
  // names of the parser whose names carry `mark`, less those marked in
  // notServer (the form's fields).
  struct TServerNames {
    uint64_t mark = 0;
    size_t count = 0;
    std::vector<char> notServer;
  };
  mutable TServerNames serverNames_;
  std::vector<TTransCondition> conditions_;         // kept by CheckForAccess
  std::unique_ptr<TDbCall> letterForm_;             // LetterForm's own engine
  bool accessChecked_ = false;
  double judgedRecord_ = 0;  // the stored record whose letter TransAccess holds
  std::unique_ptr<TDbCall> dbresave;
  std::string atnode;
  std::string wfnode;
  std::string SaveNodeFromScripts;
  bool msgnode_created = false;
  std::string TransAccess;
  bool IsImpFromCSVToDC = false;
  std::string DataFilledDcs;
  std::string ivParamList;
  std::string DSignStatus;
  // The documents (lower case) this call sent for signature from a record
  // not yet saved: the only record-0 chains that are its own.
  std::vector<std::string> unsavedSignChains;
  std::string dbTransid;
};

}  // namespace qv
