// TEVAL: the evaluator of the platform's expression and script language.
// Every value is text typed by one letter ("c" character, "n" number, "d"
// date, "t" long text, "s" string result of a built-in, "v" untyped); an
// evaluation turns one expression into one text `Value`. The evaluator holds
// the variables (case-insensitive names), the registry of built-in functions,
// prepared expressions and the host events that its built-ins raise.
//
// One evaluator belongs to one service call and is used by one thread at a
// time; it may be re-entered from inside a built-in (each evaluation keeps its
// own token state). It borrows the call's TGeneralFunctions and provider.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expression/uBuiltinTable.h"
#include "expression/uCaseMap.h"
#include "expression/uParseTypes.h"
#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"

namespace qv {

class TGeneralFunctions;
class TQvProvider;

// Bounds that keep a runaway expression or script from holding a request
// thread; past a bound the evaluation fails with a message naming it.
struct TEvalLimits {
  int MaxEvalPasses = 100;            // re-evaluations through Eval in one evaluation
  int64_t MaxLoopTurns = 1000000;     // repetitions of one while loop in a script run
  int MaxPlaceholderPasses = 100;     // re-substitution rounds of {name} placeholders in SQL
};

class TEVAL {
 public:
  // Registers the system and application variables of `gf` and the built-in
  // functions, and sets the session switches derived from the variables.
  // The provider (may be null until the metadata provider exists) and `gf`
  // are borrowed and must outlive the evaluator.
  TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf);
  virtual ~TEVAL();
  TEVAL(const TEVAL&) = delete;
  TEVAL& operator=(const TEVAL&) = delete;

  // ---- Evaluation

  // Computes one expression: true with the result in Value and
  // ExpressionType, false with the message in ErrorMsg. Raises only the text
  // of gf.ErrorInActionExecution when a host recorded an action failure.
  bool Evaluate(const std::string& Expr);
  // Compiles an expression into prepared steps and answers its handle, valid
  // for the evaluator's life (also when the compilation failed).
  int Prepare(const std::string& Expr);
  // Runs a prepared expression with the current variable values; result in
  // Value. False with Value empty for handle -1. Failures raise.
  bool EvalPrepared(int handle);

  std::string Value;           // result of the last evaluation
  char ExpressionType = 'v';   // type letter last set during the evaluation
  std::string ErrorMsg;        // message of the last failed evaluation

  // ---- Built-in functions

  // Runs the built-in `FncName` (lower case) with the call's arguments;
  // arguments equal to "~e~" are emptied in place. Result arrives empty and
  // stays so for a name no built-in answers. Failures raise.
  virtual void CallFunction(const std::string& FncName, TParamArray& Params, int ParamCount,
                            std::string& Result);
  // Appends a registry record (name lower-cased); a lookup finds the first
  // record of a name.
  void RegisterFnc(std::string_view FncName, char FncType);
  // The first registry record of the trimmed, lower-cased name; null when none.
  const TFunctions* FindFunction(std::string_view name) const;
  // The registry in registration order.
  size_t FunctionCount() const;
  const TFunctions& FunctionAt(size_t index) const;

  // ---- Variables

  // Registers a variable or, for a known name, replaces its value (the type
  // stays the first one); answers its index. An empty name registers nothing
  // and answers 0. Type "n" values are cleaned and an empty one becomes "0".
  int RegisterVar(std::string_view VarName, char VarType, std::string_view Value);
  // Replaces the value at index posn (negative: nothing), cleaned by VarType.
  // Raises the list index error for an index beyond the table.
  void SetVarValue(int posn, char VarType, std::string_view value);
  // The value of a variable ("" when none); sets LastVarType.
  std::string GetVarValue(std::string_view VarName);
  // The tokeniser's lookup: true when `token` names a variable; the token then
  // becomes its value ("~e~" when blank) or, while preparing, its index, and
  // `type` its type letter. The name joins Varsused.
  virtual bool IsVariable(std::string& token, char& type);
  // Index of a variable (any case); -1 when none.
  int VarIndex(std::string_view name) const;
  size_t VarCount() const { return Varlist.size(); }

  // "T" when the trimmed value is empty or "null" in any case, else "F".
  std::string IsEmpty(std::string_view value) const;
  // As IsEmpty, also "T" for the empty-date mask (type "d") and for a value
  // reading 0 (type "n"; raises when it is no number).
  std::string IsEmptyValue(std::string_view value, std::string_view DataType) const;
  // "T" for an unknown name, else IsEmptyValue of the variable.
  std::string IsVarEmpty(std::string_view VarName);
  // The names of `varnames` that `Expr` uses outside braces, each followed by
  // ",", in order and with repeats. Not for use during an evaluation.
  std::string VarsUsedInExpr(const std::string& Expr, const TStringList& varnames);
  // The characters of s that are number characters.
  std::string GetNumber(std::string_view s) const;
  // True when every character of s is a number character (and for "").
  bool Isnumeral(std::string_view s) const;

  std::vector<std::string> Varlist;    // names, lower case, in registration order
  std::vector<std::string> ValueList;  // values by index
  std::string VarTypeStr;              // one type letter per variable
  std::string LastVarType;             // type of the variable GetVarValue read last
  std::vector<std::string> Varsused;   // names tokenising met, each once
  // Forgets Varsused (the dependency built-ins and callers do this).
  void ClearVarsused();

  // ---- Scripts

  // Runs ExprSet from line startpos up to its end or the next section header.
  // Raises the failure that ended the run.
  void EvalExprSet(int startpos);
  // Runs a whole script (ExprSet := slist); nothing for a null or empty list.
  void EvalExps(TStringList* slist);
  // Replaces the variable table by a copy of source's; null does nothing.
  void Assign(const TEVAL* source);
  // True when a prepared step calls the function s.
  bool IsFunctionUsed(std::string_view s) const;

  TStringList* ExprSet = nullptr;  // borrowed; the last script given
  bool raiseonactionerr = false;   // stop-on-error
  std::vector<std::string> loops;     // while-line index of each open loop
  std::vector<std::string> loopcond;  // condition of each open loop

  // ---- Scalar functions behind the built-ins

  std::string Upper(std::string_view Str) const;
  std::string Lower(std::string_view Str) const;
  std::string DTOC(TDateTime PDate) const;
  std::string CMonthYear(TDateTime Dt);
  TDateTime CTOD(std::string_view PDate);
  double Rnd(double Frm, int RV) const;
  std::string Stuff(std::string_view Str1, std::string_view Str2, int P);
  double Round(double Num, int D) const;
  std::string IIF(bool BoolExpression, const std::string& True_Res, const std::string& False_Res) const;
  // The operators' numeric reader: separators removed, "(x)" read as x, cut at
  // the first blank; 0 (logged) for a text that is no number.
  double Val(std::string_view StrNum);
  std::string Str(double Num) const;
  std::string SubStr(std::string_view S, int Sposn, int Num) const;
  TDateTime AddToDate(TDateTime Dt, int count) const;
  std::string MandY(TDateTime PDateTime) const;
  double DaysElapsed(std::string_view D1, std::string_view D2);
  double TimeElapsed(std::string_view T1, std::string_view T2);
  std::string AddToTime(std::string_view Timestr, double AddTime) const;
  TDateTime AddToMonth(TDateTime Dt, int N);
  TDateTime LastDayOfMonth(TDateTime Dt) const;
  TDateTime ValidEncodeDate(int y, int m, int d);
  // The built-in Eval: marks the result for re-evaluation and answers Expr.
  std::string Eval(const std::string& Expr);
  std::string Lpad(std::string_view str, int Width, char padChar) const;
  std::string Rpad(std::string_view str, int Width, char padChar) const;
  std::string AmtWord(double Act_Num) const;
  std::string CurrAmtWord(double Act_Num, std::string_view CurcyName, std::string_view SubCurcyName,
                          bool MRep, int DecWidth) const;

  // ---- Conversions with the call's format settings (raise on failure)

  std::string NumToText(double value) const;
  double TextToNumber(std::string_view text) const;
  int TextToInteger(std::string_view text) const;
  TDateTime TextToDateValue(std::string_view text) const;
  TDateTime TextToDateTimeValue(std::string_view text) const;
  std::string DateText(TDateTime value) const;
  std::string DateTimeText(TDateTime value) const;
  // Writes "\uParse\<routine> - <message>" to the error log.
  void LogError(std::string_view routine, std::string_view message) const;
  // True while tracing is on (trace lines are worth building).
  bool Tracing() const;
  void Trace(const std::string& line) const;

  // ---- Session and mode

  TGeneralFunctions& gf() const { return gf_; }
  TQvProvider* qvp = nullptr;  // borrowed
  bool DynamicCompute = false;  // set by Eval
  char CallType = 'n';          // "n" normal, "p" preparing, "e" running a prepared expression
  TEvalLimits Limits;

  // Report-parameter tracking (while gf.MobileWSFlag is set): the parameter
  // names, the parameter being evaluated, and per referenced parameter the
  // comma list of parameters that reference it.
  std::unique_ptr<TStringList> slParams;
  std::string ParamName;
  std::map<std::string, std::string> Dict;

  // ---- Host events (unset until the hosting object fills them)

  TOnSQLGet OnSQLGet;
  TOnFireSql OnFireSQL;
  TOnFindRecord OnFindRecord;
  TOnSetProgress SetProgress;
  TOnDOMRP OnDoMRP;
  TOnDisplayMessage OnDisplayMessage;
  TOnSQLPost OnSQLPost;
  TOnExportSQL OnExportSQL;
  TOnPostFromIview OnPostFromIview;
  TOnDownLoadAttachment OnDownLoadAttachment;
  TCreateTStruct OnCreateTStruct;
  TDeleteTStructure OnDeleteTStructure;
  TOnDeleteStructureWithDC OnDeleteStructureWithDC;
  TOnCopyFileFromTableToFolder OnCopyFileFromTableToFolder;
  TOnOpenTstruct OnOpenTstruct;
  TOnOpenIview OnOpenIview;
  TOnSave OnSave;
  TOnPdf OnPdf;
  TOnShowMessage OnShowMessage;
  TOnPrintForm OnPrintForm;
  TOnPreviewForm OnPreviewForm;
  TOnCancelTransaction OnCancelTransaction;
  TOnDeleteTransaction OnDeleteTransaction;
  TOnLoadTransaction OnLoadTransaction;
  TOnViewAttachment OnViewAttachment;
  TOnImportIntoGrid OnImportIntoGrid;
  TOnCSVImporting OnCSVImporting;
  TOnPost OnPost;
  TOnReadTStructDef OnReadTStructDef;
  TOnWriteTStructDef OnWriteTStructDef;
  TOnDeleteTStructDef OnDeleteTStructDef;
  TOnReadIviewDef OnReadIviewDef;
  TOnDeleteIviewDef OnDeleteIviewDef;
  TOnReadQvGloDef OnReadQvGloDef;
  TOnDoSaveAsStructure OnDoSaveAsStructure;
  TOnNotify OnNotify;

  // The built-ins of TEVAL, by topic; the packs are listed in uParse_Builtins.cpp.
  using Builtin = TBuiltin<TEVAL>;
  static const TBuiltinTable<TEVAL>& Builtins();

 private:
  struct Token {
    std::string text;
    char type = 'v';
    char kind = 0;  // while preparing: 'c' literal, 'v' variable, 'o' operator, 'u' other
    int ref = -1;   // variable index ('v') or call step index (call placeholder)
  };
  struct Operand {
    std::string_view text;
    char type;
  };
  struct State;
  struct Prep;

  // Holds the token state of one (possibly nested) evaluation.
  class StateScope {
   public:
    explicit StateScope(TEVAL& ev) : ev_(ev), state(ev.EnterState()) {}
    ~StateScope() { ev_.LeaveState(); }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

   private:
    TEVAL& ev_;

   public:
    State& state;
  };
  State& EnterState();
  void LeaveState();
  void RunPasses(std::string expr);
  void Tokenise(State& s, std::string_view expr, bool namesOnly);
  void CompleteToken(State& s, bool namesOnly);
  void ResolveToken(State& s, Token& t);
  void ResolveCalls(State& s);
  void ToPostfix(const std::vector<Token>& in, std::vector<const Token*>& out,
                 std::vector<const Token*>& stack, bool prepared) const;
  void RecordParamRef(const std::string& token);
  std::string Compute(State& s, const std::vector<Operand>& postfix);
  std::string ComputeTokens(State& s, const std::vector<Token>& infix);
  void ApplyOperator(std::string_view left, std::string_view right, char op, char opType,
                     std::string& out);
  double StrictDivisor(std::string_view right) const;
  void AddPrepStep(const std::vector<Token>& infix, int pIndex, PFunctions call);
  void ResolvePreparedNames(int handle);
  std::string RunPreparedSteps(int handle);
  void EvaluateLine(const std::string& expr);
  bool Holds(const std::string& condition);
  void RegisterSessionVariables();
  void ApplySessionSwitches();
  std::string CleanNumber(std::string_view value) const;
  bool IsNumberChar(char c) const;
  void NoteVarUsed(const std::string& lowerName);

  TGeneralFunctions& gf_;
  char numberDecimal_ = '.';  // the decimal character of the number characters
  TCaseMap<int> varIndex_;
  std::unordered_set<std::string> varsusedSet_;
  uint64_t varsVersion_ = 0;  // grows whenever the table gains or replaces names
  std::vector<TFunctions> extraFunctions_;  // registered after the built-ins
  TCaseMap<size_t> extraIndex_;
  std::vector<std::unique_ptr<State>> states_;  // one per nesting depth, reused
  size_t depth_ = 0;
  std::vector<std::unique_ptr<Prep>> PrepList;
  int Prepnum_ = 0;  // handle of the expression being prepared
  std::unordered_map<int, uint64_t> resolvedAt_;  // handle -> varsVersion_ of its last name resolution
};

}  // namespace qv
