// TValidate: the run-time validator of one form transaction. It computes
// field values by their mode of entry (expressions, select queries, fills
// from a linked select field, calculations), opens the SQL that the form
// definition carries with form values put in as data, checks every field
// before a save with the platform's messages, recomputes dependent fields and
// keeps pop-grid and sub-frame rows linked to their parent rows.
//
// It borrows the form's structure definition (`sdef`), its transaction store
// (SetStoreData) and the call's provider (`qvp`); it owns its own expression
// engine or borrows the form's (BorrowParser). Every form value lives in that
// engine as a variable named after its field, typed by the field's first
// data-type letter and holding the value of the row being processed; the row
// context is in the variables activeframe, activerow, activefield and
// activeprow.
//
// A failed check answers false with its message in ErrorStr (and the field,
// row and value in error_fieldname, error_row and error_value); only an empty
// must-have grid raises. Database and conversion errors raise QvException.
//
// The operations live in topic units: uValidate.cpp (core and row
// variables), uValidate_Query.cpp (select queries, markers, paging, the
// expression callbacks, pick lists), uValidate_Field.cpp (field entry and
// exit, number formats, tax breakup), uValidate_Check.cpp (validation before
// save), uValidate_Refresh.cpp (dependent refresh) and uValidate_PopGrid.cpp
// (pop-grids, sub-frame rows, row validity). One validator belongs to one call
// and one thread; not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"
#include "structure/uStructRecords.h"

namespace qv {

class TDunmereEVAL;
class TGeneralFunctions;
class TQvProvider;
class TStoreData;
class TStructDef;
class TXDS;
class TDBManager;
struct TFieldRec;

// Asked to run the automatic fill grids of a frame (its number).
using TExecuteFillGrid = std::function<void(int frmno)>;

class TValidate {
 public:
  // ---- Life cycle and wiring (uValidate.cpp)

  // A validator over the call's provider (borrowed; it outlives the
  // validator) with an engine of its own on the same provider, whose sequence
  // event goes to ChangeSequence. Validation and FreeParser start on,
  // SubTypeField is "*", everything else empty or off.
  explicit TValidate(TQvProvider* qvprovider);
  virtual ~TValidate();
  TValidate(const TValidate&) = delete;
  TValidate& operator=(const TValidate&) = delete;

  // Keeps the store (borrowed). With an engine of its own, also hands the
  // store and sdef's provider to the engine: set sdef first.
  void SetStoreData(TStoreData* Value);
  TStoreData* StoreData() const { return fStoreData; }
  // The transaction engine's wiring: frees the validator's own engine and
  // works with `engine` (borrowed) from now on; FreeParser becomes false.
  void BorrowParser(TDunmereEVAL* engine);
  // Hands the validator's own engine to the caller (null when it has none);
  // Parser keeps pointing at it, FreeParser becomes false.
  std::unique_ptr<TDunmereEVAL> ReleaseParser();

  // ---- Row variables (uValidate.cpp)

  // Loads the current-field registers from the store: FieldValue "",
  // IdValue 0 and ZeroValue true; for a stored value also its value, id,
  // zero flag, parent row (ParentRowno) and frame (SubFrameNo), ParentFrameNo
  // 0. FieldIndex is -1 when the row holds no value; the other registers then
  // stay as they were. Never fails.
  void FillFieldValue(const std::string& FieldName, int RowNo);
  // Registers the parent row of the current sub-frame value (after
  // FillFieldValue) as variables, once per parent row (LastRegisteredRow). A
  // frame missing from the store's sub-frames raises "No Parent Frame is
  // available for subframe <n>".
  void RegisterRow();
  // The value of a field or variable for SQL: a system variable as the
  // engine holds it, "comp_name" the store's company name, any other name its
  // variable ("" when unknown). Row -1 asks for an SQL literal: a character
  // value comes back quoted for the connected engine.
  std::string GetValue(const std::string& FieldName, int RowNo);
  // The type letter of a parameter name: the field's data type, else the
  // variable's type, else "".
  std::string GetParamDataType(const std::string& name);
  // The engine's sequence event: makes Prefix the active prefix of the
  // field (nothing for an empty field name).
  void ChangeSequence(const std::string& sTransid, const std::string& FieldName,
                      const std::string& Prefix);
  // The name of a field in messages: its caption ("~" as blanks) or hint,
  // with " Row <n> " for a grid field, or " Parent Row <p>, Popgrid Row <n> "
  // in a pop-grid.
  std::string GetFieldCaption(pFld f, int RowNo);
  // "<caption> <text>", a leading "--" of text dropped.
  std::string FormatCustomMessage(const std::string& text, int RowNo);

  // ---- Select queries and pick lists (uValidate_Query.cpp). Marker values
  // are data: they reach SQL escaped for the connected engine inside a
  // literal, as numbers, or as literals; only lists that the engine's own
  // list functions quoted (the field's UsedQuotedStr) keep their form.

  // Opens Q (borrowed) with the unpaged marker substitution, or executes it
  // when it is no select; an open dataset is not opened again. PostgreSQL
  // "call"/"callproc" texts run as a function select / a procedure call.
  // Database errors raise; an unclosed "{" raises "Invalid SQL".
  void QueryOpen(TXDS& Q, int RowNo);
  // The paged open of a select field's query: markers substituted on one
  // line, pages and totals (gf.pagination_*) in the database; fValue "~"
  // asks for every row. fName is not used. XQuery is Q afterwards.
  void QueryOpen(TXDS& Q, int RowNo, const std::string& fName, const std::string& fValue);
  // The paged open without the line-break rule for values; answers XQuery.
  TXDS* OpenQueryForPickList(TXDS& Q, int RowNo, const std::string& fName,
                             const std::string& fValue);
  // The paged open of the form service's auto-search: parameter types from
  // the variables, the service's paging rules always.
  void AutoQueryOpen(TXDS& Q, int RowNo, const std::string& FName, const std::string& fValue);
  // The marker substitutions on DynamicSQL (nothing when it is empty); the
  // dataset takes the result when it differs. DynamicSQL is cleared.
  void SubstituteSqlParams(TXDS& Q, int RowNo);
  void SubstituteSqlParamsPaged(TXDS& Q, int RowNo);
  // Each "(:name)" becomes "(" + the name's SQL literal + ")", "(' ')" for
  // an empty value.
  std::string SubstituteBracketParams(const std::string& sql);
  // With an odd number of double quotes, doubles every colon after the last one.
  static std::string EscapeQuotedColons(const std::string& s);
  // The engine's firesql, sqlget and findrecord events over the datasets
  // named "Expr_<SQL name>" of QueryList. sqlget and findrecord leave the
  // result alone for a name never fired and raise "Unable to Evaluate an
  // expression : SQLGet" (findrecord: with the column name) for a dataset
  // without SQL or column.
  void OnFireSql(const std::string& SQLName, const std::string& SqlText);
  void SQLGETValue(const std::string& SQLName, const std::string& FieldName,
                   std::string& ResultStr);
  void OnFindRecord(const std::string& SQLName, const std::string& SearchField,
                    const std::string& SearchValue, std::string& resultstr);
  // True when Value is one of the rows of the pick-list field's query
  // (rebuilt, filtered by Value, unpaged); the value is then stored with its
  // id. False with "Invalid selection ..." in ErrorStr otherwise. A filter
  // with more placeholders than the field's pickfields raises naming the
  // field; database errors raise.
  bool ValidatePickList(pFld fd, const std::string& Value, int rowno);

  // ---- Field entry and exit (uValidate_Field.cpp)

  // Computes and stores the value of FName in RowNo by its mode of entry;
  // false with ErrorStr for an invalid selection or a missing link field,
  // false with ErrorStr empty for a field not in the structure.
  bool EnterField(const std::string& FName, int RowNo);
  // Accepts FValue (with the id of a source-key choice): publishes it,
  // runs the value checks and stores it whatever they answer. A date that
  // does not convert raises.
  bool ExitField(const std::string& FName, int RowNo, const std::string& FValue, double Id);
  // A number text with the decimals of the current field / of the named
  // field (which becomes current) / of `tfld`.
  std::string FormatNumber(const std::string& s);
  std::string FormatNumber(const std::string& fieldname, const std::string& s);
  std::string FormatNumber(pFld tfld, const std::string& s);
  // s in fixed notation with dec decimals (wid the precision); "" for "",
  // s unchanged for dec 0. A text that is no number raises.
  std::string FormatNum(const std::string& s, int wid, int dec);
  // The text of stored expression PExpressionId ("" for 0); raises "Unable
  // find expression" when there is none.
  std::string GetRelevantExpression(int PExpressionId);

  // ---- Validation before save (uValidate_Check.cpp)

  // Fills and checks the whole transaction: pop-grids, every field of every
  // row, empty and invalid rows, sub-frame links. False at the first failed
  // field (ErrorStr, error_*); raises "<frame> grid in <form> should have
  // atleast one row." for an empty must-have grid.
  bool FillAndValidate(bool TrimEmptyRows);
  // The checks of the current field (fld, FieldValue, IdValue) in RowNo:
  // pattern, validation expressions, duplicates, empty, negative, width,
  // selection. A validation that fails to evaluate fails with the engine's
  // message.
  bool ValidateValue(int RowNo);

  // ---- Dependent refresh (uValidate_Refresh.cpp)

  // Recomputes xfld in rowno, stores and registers it and answers the new
  // value. depcall: a field it depends on changed, so an expression field is
  // evaluated even when it holds a value. Database errors raise.
  std::string RefreshField(pFld xfld, int rowno, bool depcall);
  std::string RefreshField(const std::string& fname, int rowno);

  // ---- Pop-grids, sub-frame rows, row validity (uValidate_PopGrid.cpp)

  // Registers row RowNo of a frame (and, for a pop-grid, its parent row at
  // activeprow) as variables.
  void RegRow(int FrameNo, int RowNo);
  // sList := "sub<frmno>_<key>=<value of key in parent row rowno>" pairs.
  void GetParentValue(int frmno, int rowno, const std::string& pFields, TStringList& sList);
  // ParentList := "<key>=<key copy in pop-grid row RowNo>" pairs.
  void GetPopParentValues(int PopFrameNo, int RowNo, const std::string& pFields);
  // The rows of frame frmno whose values equal every pair of PList, as a comma list.
  std::string GetActualRows(int frmno, const TStringList& PList);
  // Finds and registers the parent row of pop-grid row RowNo; ErrorStr
  // "Active parentrow is not found." when none.
  void GetParentActiveRow(int RowNo, int Popindex);
  // The same search without registering; 0 when none.
  int GetParentActiveRowNo(int RowNo, int Popindex);
  // The 1-based position of RowNo among the pop-grid rows of parent row
  // activeprow; 0 when absent.
  int GetActualRowNo(int RowNo, int PopIndex);
  // Every key field of pop-grid frame FrameNo has a value in parent row Rowno.
  bool IsParentFieldsBound(int FrameNo, int Rowno);
  // Every key copy of pop-grid row RowNo has a value.
  bool PopRowParentBound(int PopFrameNo, int RowNo);
  // Stores every ParentList pair into row RowNo.
  void SubmitParentValues(int RowNo);
  // Deletes the rows of parent row RowNo from every pop-grid of frame frmno.
  void DeleteDetailRows(int frmno, int RowNo);
  // Deletes the pop-grid rows that have no parent row.
  void DeletePopRows(int PopFrmNo);
  // Fill a firmly bound pop-grid frame from its source SQL for parent row
  // rowno (0: every parent row); false with ErrorStr after an error.
  bool FillPopup(int FrmNo, int rowno);
  bool FillPopupAll(int FrmNo, int rowno);
  // Gives every value of a sub-frame row the parent row its first value holds.
  void RelinkSubFrameRows();
  // 1 valid, 0 empty, -1 a required value missing; 1 while loading.
  int GetRowValidity(int Frameno, int RowNo);
  // True when every field xfld depends on has a stored value in the row.
  bool FieldParentsBound(pFld xfld, int rowno);
  // True when the field has no stored value for the row (grid) or at all.
  bool IsFieldEmpty(pFld xFld, int rowno);

  // ---- Members that later work fills (declared for the callers above)

  // The entry step of an autogenerate field.
  void AutoGenerateValue(int RowNo);
  // Queues a "mod" entry for the current field's value.
  void QueueModAutoGen(int RowNo);
  // Carries a changed parent key (ov to v in row rowno) into the pop-grid rows.
  void UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno);
  // The quick-path recomputation of a field: "<value>`<row>`<id>".
  std::string Prepare_Selected_Field(pFld xfld, int RowNo, const std::string& fval);
  // The store's RefreshAutoGen event: "" when all is well, else the refusal.
  std::string RefreshAutoGen(TXDS* ModTable, const std::string& FldName,
                             const std::string& NewValue);

  // ---- Context (borrowed, never freed here)

  TQvProvider* qvp = nullptr;
  TStructDef* sdef = nullptr;  // set by the creator, before SetStoreData
  TXDS* Query = nullptr;       // the query in use
  TXDS* XQuery = nullptr;      // the query the query routines open

  // ---- Expression engine

  TDunmereEVAL* Parser = nullptr;  // the engine in use
  bool FreeParser = true;          // Parser is the validator's own

  // ---- Owned work objects

  std::vector<std::unique_ptr<TXDS>> QueryList;  // "Expr_<name>" datasets of firesql
  std::unique_ptr<TXDS> WorkQuery, RepExpr, FromList, fCheck;
  TStringList RowList, ParentRowList;  // scratch lists of RelinkSubFrameRows
  TStringList ParentList;              // parent key pairs of a pop-grid row
  TStringList ActualRows;              // pop-grid rows of the current parent row
  TStringList chgrowdcs, chgrownos;    // web save: "dc<n>" and its "'<row>'," list
  TStringList FillOnLoadFlds;          // fields EnterField leaves alone while loading

  // ---- Current-field registers

  std::string FieldValue;
  double IdValue = 0;
  bool ZeroValue = true;
  int FieldIndex = -1;
  int ParentRowno = 0;
  int SubFrameNo = 0;
  int ParentFrameNo = 0;
  pFld fld = nullptr;
  int FrameNo = 0;
  int LastRegisteredRow = 0;
  double LastIdValue = 0;
  int ValidRowPos = 0;
  int CurRow = 0;
  int ActualRowNo = 0;

  // ---- Mode flags

  bool Validation = true;  // value checks apply
  bool Loading = false;    // a record is being loaded
  bool OnWebSave = false;  // a web save: only the changed rows are validated
  bool DeleteTrans = false;
  bool TrimRows = false;
  bool FromMap = false;  // a record import or generation-map target
  bool onsave = false;
  bool isonline = false;
  bool ForIviewDef = false;
  bool FastDataFlag = false;
  bool NonDynamicFilterSQL = false;
  bool FormLoadPrepareField = false;
  bool dependcall = false;

  // ---- Texts

  std::string ErrorStr;
  std::string error_fieldname;
  std::string error_row;
  std::string error_value;
  std::string SubTypeField = "*";
  std::string DynamicSQL;
  std::string FldDependentFields;
  TStringList ivParamList;  // "name~type" report parameters
  TDateTime starttime = 0;

  // ---- Events

  TExecuteFillGrid ExecuteFillGrid;

 private:
  // uValidate.cpp
  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  const std::string& DbType() const;
  bool Tracing() const;
  void Trace(const std::string& text) const;
  void LogError(const std::string& routine, const std::string& message) const;
  // A buffered dataset of the manager in `slot`, made on first use.
  TXDS& WorkDataset(std::unique_ptr<TXDS>& slot);
  // A form value as the engine's variable (an outside value: data in SQL).
  void RegisterField(const std::string& name, const std::string& type, const std::string& value);
  void RegisterNumber(const std::string& name, int value);
  void RegisterText(const std::string& name, const std::string& value);
  // The store's index of (name, row) through the field's own value index;
  // -1 when absent.
  int StoreIndex(pFld f, const std::string& name, int RowNo) const;
  std::string StoredValue(const std::string& name, int RowNo) const;
  // The value record of the current registers; null when FieldIndex is -1.
  TFieldRec* CurrentRec() const;
  pfrm FrameOf(int frameNo) const;
  // Runs a prepared expression; false with the engine's message in `error`
  // when it fails (an action failure the engine recorded still raises).
  bool EvalHandle(int handle, std::string& error);
  bool EvalHandle(int handle);

  // uValidate_Query.cpp
  enum class TOpenKind { Unpaged, Paged, PickList, AutoSearch };
  void OpenQuery(TXDS& Q, int RowNo, const std::string& fValue, TOpenKind kind);
  void PageQuery(TXDS& Q, bool serviceRules);
  std::string SubstituteMarkers(const std::string& text, int RowNo);
  std::string MarkerValue(const std::string& name, int RowNo, bool insideQuotes);
  std::string ListMarkerValue(const std::string& name, int RowNo, bool insideQuotes);
  // Each item of value (split at separator) as a literal of the engine.
  std::string QuotedList(const std::string& value, const std::string& separator, bool insideQuotes);
  std::string ApplyDynamicFilter(const std::string& SQLText, const std::string& Value,
                                 const TStringList* PickFields, int ItemNo, pFld fd);
  TXDS* KeptQuery(const std::string& SQLName) const;
  // Moves q to the first row whose column reads as value, case ignored: 1
  // found, 0 not found, -1 the locate failed (traced, the caller goes on).
  int LocateText(TXDS& q, size_t column, const std::string& value);
  std::string ColumnText(TXDS& q, size_t column) const;

  // uValidate_Field.cpp
  // Clears ErrorStr and makes the named field current (row 1 outside a
  // grid); null when the structure has no such field.
  pFld BeginField(const std::string& FName, int& RowNo);
  // The link field of a fill field, its query made current; null with the
  // message in ErrorStr when it is missing.
  pFld LinkFieldOf(pFld f, int RowNo, const std::string& where);
  // The decimals a fixed writing with `precision` significant digits shows.
  static int FixedDecimals(double value, int decimals, int precision);
  std::string FixedText(double value, int decimals, int precision) const;
  double NumberOf(const std::string& s) const;
  std::string ExactDecimals(std::string text, int decimals) const;
  bool EnterAccept(int RowNo, bool open, bool& computed, bool& done);
  bool EnterSelect(int RowNo, bool open);
  bool EnterFill(int RowNo, bool open, bool& computed, bool& done);
  bool EvalDefault(pFld f);
  bool InvalidSelection(const std::string& value, int RowNo);
  bool CheckItemsIn(TXDS& q, size_t column, const std::string& value, int RowNo);
  void FillTaxBreakup(TXDS& q, int RowNo);
  void NoteQuotedStrUse(pFld f);
  std::string FirstColumnByType(TXDS& q, const std::string& current);
  TXDS& OpenFieldQuery(pFld f, int RowNo, const std::string& value);

  // uValidate_Check.cpp
  bool CheckWidth();
  bool CheckDuplicateInTable(int RowNo);
  bool CheckDuplicateInGrid(int RowNo);
  bool ValidationResult(const std::string& result, int RowNo, bool& failed);
  bool RunValidation(int handle, const std::string& traceText, int RowNo, bool& failed);
  bool ValidateOneField(pFld f, int RowNo);
  bool ValidateGridFrame(size_t first, size_t end, pfrm frame);
  void DropRow(pfrm frame, int RowNo);
  void RefreshNonSaveFields();
  void RefreshPopupRows(int frameNo);
  [[noreturn]] void RaiseEmptyGrid(pfrm frame) const;

  // uValidate_Refresh.cpp
  std::string RefreshFromLinkField(pFld f, int rowno, const std::string& current);

  // uValidate_PopGrid.cpp
  std::vector<int> RowsOf(const std::string& list) const;
  const TPopgrid* PopgridOf(int popIndex) const;
  const TPopgrid* PopgridOfFrame(int frameNo) const;
  int ParentFrameOf(const TPopgrid& pg) const;
  bool KeyMatches(pFld f, const std::string& stored, const std::string& wanted) const;
  bool StoredEmpty(const std::string& name, int RowNo) const;
  // The row's "validrow<frame>" value; "" (and present false) when it has none.
  std::string ValidRowValue(int Frameno, int RowNo, bool* present = nullptr) const;
  // Every parent key (or, with copies, every key copy of the pop-grid row) has a value.
  bool KeysBound(int popFrameNo, int RowNo, bool copies) const;
  void RegisterStoredOrEmpty(pFld f, int RowNo);
  int FindParentRow(int RowNo, int Popindex);
  void DeleteRowsHighestFirst(int frmno, std::vector<int> rows);
  bool SourceRowMatches(TXDS& src, int FrmNo, int row, const std::string& keyCols);
  void FillNewPopRow(TXDS& src, int FrmNo, int row, bool all);
  bool FillPopupRows(int FrmNo, int rowno, bool all, const char* routine);

  TStoreData* fStoreData = nullptr;
  std::unique_ptr<TDunmereEVAL> ownParser_;
};

}  // namespace qv
