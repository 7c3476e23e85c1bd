// TDunmereEVAL: the evaluator bound to one form transaction. It keeps the
// language, variables and built-ins of TEVAL and adds the form's system
// variables and its own functions: form-data functions over the bound
// transaction store, store-bound value functions, the functions that hand
// work to the hosting object through events, mass update of field
// properties, file output and the remaining transaction functions.
//
// One evaluator belongs to one service call and one thread. It borrows the
// provider, the stores and the objects behind its events; it owns its stock
// valuator and two datasets of the project connection.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expression/uDunmereEvalTypes.h"
#include "expression/uParse.h"
#include "expression/uValueStock.h"

namespace qv {

class TStoreData;
class TStringList;
struct TStringGrid;

// Where a report column's variables stand in its evaluator's table: the
// column's own, then "group", "tot" and "tot1".."tot10" of it.
struct TColumnVarSlots {
  std::string column;  // lower case, as registered
  char type = 0;       // the type letter they were registered with
  std::array<int, 13> at{};
  uint64_t namesMark = 0;  // the table's NamesMark when the names were found where `at` tells
};

class TDunmereEVAL : public TEVAL {
 public:
  // The inherited set-up, then the form's 16 system variables and the
  // form evaluator's function registrations. Every event is unset.
  explicit TDunmereEVAL(TQvProvider* QvPro);
  TDunmereEVAL(TQvProvider* QvPro, TGeneralFunctions& gf);
  ~TDunmereEVAL() override;

  // ---- Binding (the evaluator never frees a store)

  TStoreData* StoreData() const { return fStoreData; }
  void SetStoreData(TStoreData* value) { fStoreData = value; }
  // The second transaction of a WithTransaction block; null outside one.
  TStoreData* WithTransStoreData() const { return wStoreData; }
  void SetWithTransStoreData(TStoreData* value) { wStoreData = value; }

  // Runs the built-in FncName: a name of this class runs here, any other the
  // inherited way; each name is dispatched once. A failure is logged and
  // traced and the expression goes on with the result held so far, unless
  // the call's action failure text (gf.ErrorInActionExecution, set from the
  // failure under raiseonactionerr) is not empty: that text is raised.
  void CallFunction(const std::string& FncName, TParamArray& Params, int ParamCount,
                    std::string& Result) override;

  // ---- Form-data functions (uDunmereEval_FormData.cpp). Names compare
  // without regard to case, values exactly; rows 0 and below never count.

  double Total(std::string PFieldName);
  double TotalFromSD(const std::string& PFieldName);
  double Sum(std::string ClassificationFld, const std::string& ClassificationValue,
             std::string CumulationFld);
  double Sum(std::string ClassificationFld, const std::string& ClassificationValue,
             std::string CumulationFld, int ParentRowNo);
  double SumFromSD(const std::string& ClassificationFld, const std::string& ClassificationValue,
                   const std::string& CumulationFld);
  double SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                 const std::string& CumulationFld, int Rowno);
  double SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                 const std::string& CumulationFld, int Rowno, int ParentRowNo);
  double SumTillFromSD(const std::string& ClassificationFld, const std::string& ClassificationValue,
                       const std::string& CumulationFld, int RowNo);
  // The row of the greatest (least) non-empty value; -1 when none. Numbers
  // compare as numbers, anything else by character codes.
  int GetMax(const std::string& pFieldName);
  int GetMaxFromSD(const std::string& pFieldName);
  int GetMin(const std::string& pFieldName);
  int GetminFromSD(const std::string& pFieldName);
  // The value in a row ("0" for an empty number); "" for row -1 or none.
  std::string GetValue(const std::string& pFieldname, int RowNo);
  std::string GetValue(const std::string& pFieldname, int RowNo, int ParentRowNo);
  std::string GetValueFromSD(const std::string& pFieldname, int RowNo);
  double GetId(const std::string& pFieldName, int RowNo);
  double GetIdFromSD(const std::string& pFieldname, int RowNo);
  int GetRow(const std::string& pFieldName, const std::string& Fieldvalue);
  int GetRow(const std::string& pFieldName, const std::string& Fieldvalue, int ParentRowNo);
  int GetRowFromSD(const std::string& pFieldName, const std::string& Fieldvalue);
  int GetRowCount(const std::string& pFieldName);
  int GetRowCountFromSD(const std::string& pFieldName);
  std::string GetOld(const std::string& pFieldName, int RowNo);
  double GetOldId(const std::string& pFieldName, int RowNo);
  // "T" when a saved row's loaded value differs from the field's variable.
  std::string FieldChanged(const std::string& FieldName, int RowNo);

  // ---- Store-bound value functions (uDunmereEval_Values.cpp)

  // Sets the value in the store (adding the record for a field of the form)
  // and its variable, marks it for the client and raises OnSetValue. "F"
  // without a store, a name or a row from 1, else "T".
  std::string SetValue(const std::string& FieldName, int Rowno, const std::string& Value);
  std::string SetSequence(const std::string& FieldName, const std::string& Prefix);
  std::string SetExtSequence(const std::string& sTransid, const std::string& FieldName,
                             const std::string& Prefix);
  std::string SendToSign(const std::string& TransId, const std::string& FormName);
  // The amount that rounding the flagged rows' total of ColumnName to a step
  // of RoundTo hundredths adds.
  double GetRoundOff(const std::string& ColumnName, const std::string& RowId, int SumTill, int RoundTo);
  // Registers a variable per row of the open query that has the columns
  // varname, varvalue and vartype (an empty type registers as text).
  void RegisterSQLVars(TXDS& q);
  // Registers a report column's variables, all empty: its own (the answer is
  // its index), then those of its totals.
  int RegisterColumnVars(const std::string& ColumnName, char VarType);
  // The same, noting in `slots` where the thirteen variables stand.
  int RegisterColumnVars(const std::string& ColumnName, char VarType, TColumnVarSlots& slots);
  // Empties again, in place, the variables that `slots` notes for this column
  // and type, as RegisterColumnVars would; false, changing nothing, when the
  // table no longer holds them there (another column, type or table).
  bool ResetColumnVars(const std::string& ColumnName, char VarType, const TColumnVarSlots& slots);
  // Where registering (or emptying again) the first `count` columns of
  // `slots` wrote, by type, in order: for KeepRegistered. False where a
  // column has no name (its total names go unnoted).
  static bool ColumnVarsTouched(const std::vector<TColumnVarSlots>& slots, size_t count,
                                std::vector<std::pair<int, char>>& touched);
  // Registers (or empties again) the column's "group", "tot" and
  // "tot1".."tot10" variables.
  void RegisterColumnTotalVars(const std::string& ColumnName, char VarType);

  // ---- Stock valuation through the evaluator's valuator (uDunmereEval_BizCalc.cpp)

  // 0 without a store unless the valuator is in report mode. Editing a saved
  // record (variable recordid not "0") leaves out the document's own issue:
  // ParentDocId is the record id of row ActiveRow of frame ActiveFrame.
  double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                     const std::string& plocid, double pCompid, double pBranchid, double pBatchid);
  // As the valuator's, then registers Op_StockQty and Op_StockValue.
  double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                       const std::string& plocid, double pCompid, double pBranchid, double pBatchid);
  // As the valuator's, then registers the opening, received and issued totals.
  double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                         const std::string& plocid, double pCompid, double pBranchid, double pBatchid);

  // ---- Mass update of field properties (uDunmereEval_MassUpdate.cpp)

  // Applies the change described on row 1 of the store to every field of
  // Qvp_AppMgr, form by form, each form in its own database transaction
  // that is committed or rolled back before the next form; writes
  // Results.txt in the working folder.
  void DoMassUpdate();
  // "code,kind" of a changewhat text ("a2,field" ...); "" for any other.
  static std::string ChangeWhatToAttribute(const std::string& changewhat);

  // ---- File output and images (uDunmereEval_FileOut.cpp)

  void DoFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                   const std::string& Instructions);
  void WriteToFile(const std::string& Formatfile, const std::string& TargetFile);
  void BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile, const std::string& Sql);
  void CreateWordDoc(const std::string& FileName);
  void SaveImage(const std::string& transid, const std::string& fieldname, double recordid,
                 const std::string& filename);
  std::string GetSourceImage(const std::string& Transid, const std::string& ImgFldName, double Recid);
  std::string RandomNo();

  // ---- Transaction and miscellaneous functions (uDunmereEval_Trans.cpp)

  // In dependency-collection mode, adds the lower-cased name to Varsused once.
  void AddToVarsUsed(const std::string& name);
  void SetSystemVar(const std::string& name, const std::string& value);
  std::string GetAllValues(std::string FName, std::string Quoted, std::string UniqueVal);
  std::string GetDependency(const std::string& PFieldName);
  std::string GetSubTotal(const std::string& DetFldName, int ParentRowNo);
  std::string GetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                 const std::string& Quoted, int ParentRowNo);
  std::string WithTransaction(const std::string& Transid, double Recordid);
  std::string EndWith();
  void SQLReSave(const std::string& SQLText);
  void FetchData(const std::string& FldName);
  // designfastreport: designs the template through the hook that document
  // output installs (no library cycle); an argument ":name" stands for the
  // variable name. Answers target + " template created." or the error's text.
  std::string DesignFastReport(std::string FormName, std::string SourceName, std::string TargetName);
  using TDesignFastReportHook = std::function<void(TDunmereEVAL&, const std::string& form,
                                                   const std::string& source, const std::string& target)>;
  static TDesignFastReportHook& DesignFastReportHook();

  // ---- State

  bool WorkOnStoreData = true;  // false: form-data functions ask the host
  int FieldWidth = 0;           // width of the field GetValue read last
  int FieldDec = 0;             // its decimals
  std::string lastRandomNo;
  int nownum = 0;
  std::string BulkFileOutput;   // bulkfilewrite: the last file, or "error" + message
  std::unique_ptr<TValueStock> valuestock;
  TStringGrid* StringGrid = nullptr;    // borrowed: the report engine's grid
  TStringList* GrandTotals = nullptr;   // borrowed; no function reads it
  std::vector<TStringList*> TotalsList; // borrowed; no function reads it
  bool bIsDocTypeResponse = false;

  // ---- Events (unset until the host fills them)

  TOnGetValue OnGetValue;
  TOnGetSubValue OnGetSubValue;
  TOnSetValue OnSetValue;
  TOnGetLedgerDetails OnGetLedgerDetails;
  TOnSetSequence OnSetSequnce;
  TOnReplaceTempTable OnReplaceTempTable;
  TOnGetRCell OnGetRCell;
  TonHidecolumn OnHidecolumn;
  TonActivateTotal onActivateTotal;
  TOnGetCell OnGetCell;
  TOnGetSubTotal OnGetSubTotal;
  TOnGetSubDelimiterStr OnGetSubDelimitedStr;
  TOnFill OnFill;
  TOnBulkPrinting OnBulkPrinting;
  TOnGetSubRow OnGetSubRow;
  TOnSubSumTill OnSubSumTill;
  TOnSubSum OnSubSum;
  TOnInitGrid OnInitGrid;
  TOnDoFillGrid OnDoFillGrid;
  TOnRefreshFrame OnRefreshFrame;
  TOnCreatePkt OnCreatePkt;
  TOnLoadAndSave OnLoadAndSave;
  TOnSaveTrans OnSaveTrans;
  TOnValidateTrans OnValidateTrans;
  TOnCopyTrans OnCopyTrans;
  TOnCopyTransAndSave OnCopyTransAndSave;
  TOnDupTrans OnDupTrans;
  TOnLoadTrans OnLoadTrans;
  TOnEndTrans OnEndTrans;
  TOnWithTransSetValue OnWithTransSetValue;
  TOnSetValidValue OnSetValidValue;
  TOnSetCaption OnSetCaption;
  TOnRefreshField OnRefreshField;
  TOnNewTrans OnNewTrans;
  TOnSetTabStop OnSetTabStop;
  TOnSetFont OnSetFont;
  TOnSetFieldStatus OnSetFieldStatus;
  TOnSetFocus OnSetFocus;
  TOnSetBtnStatus OnSetBtnStatus;
  TOnSetDcStatus OnSetDcStatus;
  TOnSendMail OnSendMail;
  TFillOnLoad OnFillOnLoad;
  TOnCallStoreDependency OnCallStoreDependency;
  TOnShowReport OnShowReport;
  TOnSendToSign OnSendToSign;
  TOnDupRow OnDupRow;
  TOnSelectNext OnSelectNext;
  TOnSelectFirst OnSelectFirst;
  TPostRowDataFromIview PostRowDataFromIview;
  TReSendWorkFlowMail ReSendWorkFlowMail;
  TOnCreateIview OnCreateIview;
  TOnSaveIview OnSaveIview;
  TOnDeleteIview OnDeleteIview;

  // The form evaluator's own built-ins, by topic (packs listed in uDunmereEval.cpp).
  using Builtin = TBuiltin<TDunmereEVAL>;
  static const TBuiltinTable<TDunmereEVAL>& Builtins();

 protected:
  // sqlregvar's statement runs once; in column mode its rows also register
  // as varname/varvalue/vartype rows, as the form evaluator's half asks.
  void AfterSQLRegVar(TXDS& q, bool direct) override;

 private:
  void Construct();
  // RegisterColumnTotalVars of a lower-case column name, noting the indexes.
  void RegisterLowerTotalVars(const std::string& column, char VarType, TColumnVarSlots& slots);
  void UpdateFieldRow(const std::string& tstruct, const std::string& fname, const std::string& value,
                      const std::string& changewhat, const std::string& readonly,
                      const std::string& visible);
  // The text of format file lines with their placeholders filled; the grid
  // expansion only for DoFileWrite.
  void FillFormatLines(std::vector<std::string>& lines, bool expandGrids);

  TStoreData* fStoreData = nullptr;
  TStoreData* wStoreData = nullptr;
};

}  // namespace qv
