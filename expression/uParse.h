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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "expression/uBuiltinTable.h"
#include "foundation/uCaseMap.h"
#include "expression/uParseTypes.h"
#include "expression/uVarSlots.h"
#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TGeneralFunctions;
class TQvProvider;
class TXDS;
struct TAutoGenRec;
struct TKindStart;
struct TLexPiece;

// Function records in registration order with their index by name (the
// first record of a name wins). Built once and then only read, so one
// registry serves every evaluator of a kind on every thread.
struct TFunctionRegistry {
  std::vector<TFunctions> records;
  std::vector<std::string> names;  // each name once, lower case, as index holds them
  std::vector<size_t> recordOf;    // the record of names[i]
  TVarSlots index;                 // of names
  // Appends a record (name lower-cased).
  void Add(std::string_view name, char type);
};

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
  // As above with gf taken from the provider's database manager (qvp->dbm->gf).
  explicit TEVAL(TQvProvider* QvPro);
  // Starts with a copy of `source`'s variable table, as Assign(&source) leaves
  // it, without registering the session's variables first; the session
  // switches stay as source's construction set them on the same `gf`.
  TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, const TEVAL& source);
  // Registers the system variables of `gf` and the stored project settings
  // but none of the variables the request sent back (gf.AppVars), and sets
  // no session switch: an engine for the server's own work, which no
  // request value may reach (the project settings' scripts).
  struct TServerOnly {};
  TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, TServerOnly);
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
  // Design mode (FromDev): true when `name` (lower case) is a built-in that
  // writes data or reaches outside the database, which then does not act
  // (its result stays empty); the variables its arguments name (a field-name
  // argument, an SQL text's placeholders and parameters) join Varsused. A
  // built-in that runs an SQL text still runs a plain query. False outside
  // design mode.
  bool WithheldInDesignMode(const std::string& name, const TParamArray& Params);
  // Design mode: the engine evaluates a definition's expressions only to
  // learn the names they read (see WithheldInDesignMode).
  bool FromDev = false;
  // Appends a registry record of this evaluator alone (name lower-cased),
  // after the built-ins and the kind's shared records; a lookup finds the
  // first record of a name.
  void RegisterFnc(std::string_view FncName, char FncType);
  // The first registry record of the trimmed, lower-cased name; null when none.
  const TFunctions* FindFunction(std::string_view name) const;
  // The built-in's record of a trimmed name of that hash; null when none.
  static const TFunctions* FindBuiltin(std::string_view name, size_t hash);
  // The registry in registration order.
  size_t FunctionCount() const;
  const TFunctions& FunctionAt(size_t index) const;

  // ---- Variables

  // Registers a variable or, for a known name, replaces its value (the type
  // stays the first one); answers its index. An empty name registers nothing
  // and answers 0. Type "n" values are cleaned and an empty one becomes "0".
  int RegisterVar(std::string_view VarName, char VarType, std::string_view Value);
  // As RegisterVar of the spot's name, checking first where it stood last.
  int RegisterVar(const TVarSpot& spot, char VarType, std::string_view Value);
  // As RegisterVar of the number's text.
  int RegisterVar(const TVarSpot& spot, int number);
  // Replaces the value at index posn (negative: nothing), cleaned by VarType.
  // Raises the list index error for an index beyond the table.
  void SetVarValue(int posn, char VarType, std::string_view value);
  // The value of a variable ("" when none); sets LastVarType.
  std::string GetVarValue(std::string_view VarName);
  // As GetVarValue of the spot's name, checking first where it stood last;
  // the value is read where it stands, valid until the table next changes.
  std::string_view SpotValue(const TVarSpot& spot);
  // The tokeniser's lookup: true when `token` names a variable; the token then
  // becomes its value ("~e~" when blank) or, while preparing, its index, and
  // `type` its type letter. The name joins Varsused.
  virtual bool IsVariable(std::string& token, char& type);
  // As IsVariable, `hash` being TVarSlots::Hash(token).
  bool IsVariable(std::string& token, size_t hash, char& type);
  // Index of a variable (any case); -1 when none.
  int VarIndex(std::string_view name) const { return varSlots_.Find(name, Varlist); }
  // As VarIndex of the spot's name, checking first where it stood last.
  int VarIndex(const TVarSpot& spot) const;
  size_t VarCount() const { return Varlist.size(); }
  // The mark of the table's names, unique in the process: taken anew when
  // the evaluator is made and when its table is replaced (Assign), kept
  // while names are only added. Under one mark every position noted still
  // holds the name it held, so a caller may keep positions instead of names.
  uint64_t NamesMark() const { return namesMark_; }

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
  // Registers a variable whose value came from outside the definitions (a
  // form field, a variable the request sent): a {name} placeholder then puts
  // it into SQL as data, never as SQL text. The mark stays with the name.
  // A project setting (IsProjectSetting) is never taken from outside: its
  // value stays the stored one (RegisterProjectSettings); answers its index.
  int RegisterOutsideVar(std::string_view VarName, char VarType, std::string_view Value);
  // What registering a run of empty names did to a table past the session's
  // names, for a table holding the same names before to take at once.
  struct TNamesRegistered {
    bool kept = false;
    std::vector<std::string> before;            // the names past the session's, before
    std::vector<std::pair<int, char>> emptied;  // names there before, emptied by type, in order
    std::vector<std::string> added, addedValues;
    std::string addedTypes;
    TVarSlots slots;  // the index after
  };
  // Notes in `out` what the registration since the table held `mark` names
  // did, `touched` being every position it emptied or added, by type, in
  // order; nothing where the table did not start with the session's names.
  void KeepRegistered(size_t mark, const std::vector<std::pair<int, char>>& touched, TNamesRegistered& out) const;
  // Does to this table what `kept` notes, where the table holds the names it
  // was noted on; false, changing nothing, otherwise.
  bool TakeRegistered(const TNamesRegistered& kept);
  // As RegisterOutsideVar for a variable the request names that is no field
  // of a form (its globalvars and uservars, the variables and parameters of
  // an operation): no name of the server's (IsServerName) is taken, so the
  // session's user and roles stay the server's too. Answers the name's
  // index (-1 for a new one that was dropped).
  int RegisterRequestVar(std::string_view VarName, char VarType, std::string_view Value);
  bool IsOutsideValue(std::string_view VarName) const;
  // Registers the project settings of the stored definition (gf's
  // GlobalProps) with their stored values; a new engine does this itself.
  void RegisterProjectSettings();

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

  // ---- SQL functions of the language (uParse_Sql.cpp)

  // The placeholder substitution: each {name} becomes the variable's value
  // ("" for none). A value built by a script or definition is SQL text and is
  // substituted in turn; an outside value (RegisterOutsideVar) goes in as
  // data: inside a quoted literal with its quotes doubled, elsewhere as a
  // number (type "n"; one that does not read as a number fails) or a quoted
  // literal. Raises "Invalid sql <text>" for a "{" without "}" and a message
  // naming Limits.MaxPlaceholderPasses past that many re-substitutions.
  std::string ReplaceBraceVars(const std::string& text);
  // How a caller's placeholder rules differ from the plain substitution;
  // the outside-value rule and the bound on passes stay the engine's.
  struct TBraceFill {
    bool TrimNames = false;          // "{ x }" names x
    bool EmptyNumberIsZero = false;  // a numeric value without thousands separators, "0" when empty
    std::string UnclosedError;       // message for a "{" without "}" (empty: "Invalid sql <text>")
    // Names whose value is the definition's SQL even when a client sent one.
    std::function<bool(const std::string& name)> DefinitionSql;
    // Told each placeholder's name and the text it became (for tracing).
    std::function<void(const std::string& name, const std::string& value)> OnFill;
  };
  std::string ReplaceBraceVars(const std::string& text, const TBraceFill& how);
  // The items of a "(:name)" list placeholder, without the parentheses: a
  // definition's or script's value as it stands (it is SQL), an outside
  // value item by item as data: each comma-separated item that is a string
  // literal or a number stays, any other becomes one string literal.
  std::string ListPlaceholderValue(std::string_view name);
  // The outside-value rule for a value placed into SQL text as data: inside
  // a quoted literal its text escaped for the connected engine; elsewhere a
  // number for type "n" (raises "The value of <name> is not a number: <value>"
  // when it does not read as one) or one string literal.
  std::string OutsideSqlValue(std::string_view name, std::string_view value, char type,
                              bool insideQuotes) const;
  // Substitutes Q's placeholders and binds its parameters from the variables
  // of the same names with their type letters (an empty "n" value binds 0).
  void ReplaceParams(TXDS& Q);
  // Binds each parameter of Q to the variable of its name with that
  // variable's type letter (no placeholders, no empty-number rule).
  void BindVarParams(TXDS& Q);
  // firesql, sqlget and findrecord without their host events (see the
  // built-ins); database failures raise.
  void FireSql(const std::string& name, const std::string& sql);
  std::string SqlGet(const std::string& name, const std::string& field);
  std::string FindRecordIn(const std::string& name, const std::string& field, const std::string& value);
  std::string GetDelimitedStr(const std::string& sql, const std::string& field, std::string delimiter);
  // Runs the statements a query returns; "" on success, else the first
  // failure's message (statements already run stay done).
  std::string BulkExecute(const std::string& s);
  // Runs a stored procedure and registers its outputs as variables; answers
  // "false". A failure is logged and traced and answered as its message,
  // or raised when raiseonactionerr asks the script to stop on errors.
  std::string doStoredProc(const std::string& name, const std::string& invars, const std::string& outvars);
  // The kept query named "Expr_" + name; null when none.
  TXDS* KeptQuery(std::string_view name) const;
  std::vector<std::unique_ptr<TXDS>> QueryList;  // kept queries, owned

  // ---- Memory variables, rules, SQL variables (uParse_MemVars.cpp)

  // Runs the database function sFnName with the values of the comma list of
  // variables; registers the variables of the JSON it returns and answers
  // that text. Never raises: "" on failure (traced).
  std::string QvMemLoad(const std::string& sFnName, const std::string& sParamVars);
  // Registers variables from a query: column mode (Direct "t"/"true") or
  // row mode (columns varname, varvalue, vartype). Database failures raise.
  void SQLRegVar(const std::string& SQLText, const std::string& Direct);
  // The value of key `variable` in the rule JSON of variable `rule` for
  // `code` and its current variation; "" when absent.
  std::string GetQvValue(const std::string& rule, const std::string& variable, const std::string& code);
  // The ":name" parameters of an SQL text (placeholders substituted), joined by ",".
  std::string ExtractQueryParams(const std::string& sqltext);
  // The 0-based position of text in a delimited list; "-1" when absent.
  std::string StringPOS(std::string_view text, std::string_view list, std::string_view delimiter) const;
  int Days360(TDateTime StartDate, TDateTime EndDate, std::string_view Method) const;
  int NetWorkDays(TDateTime StartDate, TDateTime EndDate, int Holidays, std::string_view Method) const;
  int QvpCeil(double val) const;
  int QvpFloor(double val) const;
  std::vector<std::string> MemVarList;  // "name=value" of SQLRegVar's variables
  std::string MemTypeStr;               // one type letter per MemVarList entry
  std::string CallFromGetDep;           // "yes" while dependencies are collected

  // ---- Sequence numbers (uParse_Sequence.cpp)

  // Draws the number of one pending auto-generated value (or copies its
  // parent's) into arec->Value and writes it into the stored row. A missing
  // sequence row raises "Sequence not defined for <form>.<field>". Failures
  // raise; the caller rolls the save back.
  void AutoGenPost(TAutoGenRec* arec, TQvProvider* provider);

  // ---- Query export and dependencies (uParse_Export.cpp)

  // Writes the query's rows as delimited lines into the session's folder;
  // "" on success, else the message (the evaluation then fails with it).
  std::string SaveSqlResult(const std::string& sqltext, const std::string& filename,
                            std::string delimitchar);
  // Writes the query's rows formatted per column into the export file.
  void ExportSql(const std::string& sql, const std::string& format, std::string filename,
                 std::string delimiter, const std::string& withheader);
  // Works out which variables of a dependency table depend on which.
  void SetDeps(const std::string& table);
  bool firstCall = true;
  std::string ExpSqlFileName;  // the file (without folder) exportsql wrote last
  // Files functions produced during the evaluation, each name followed by
  // ","; the action engine sends them to the client to open.
  std::string FilesGeneratedByFunctions;

  // ---- Tables (uParse_Tables.cpp)

  // Creates the table, or adds and recreates its columns, from the column
  // list query s. Failures are logged only.
  void ConstructTable(const std::string& s, const std::string& tablename);
  // True when "Select * from <TABLE> where 1=2 " opens on Q.
  bool TableFound(const std::string& tablename, TXDS& Q);
  // The column definition for CREATE and ALTER statements on engine dbType.
  static std::string FieldDefinition(std::string_view name, std::string_view letter, int width,
                                     int decimals, std::string_view dbType);
  // The type letter of an existing column ("c", "n", "d", "t", "i", "b").
  static std::string FieldTypeLetter(int kind);
  void PostToTable(const std::string& tables, const std::string& searchfields,
                   const std::string& noappend);
  std::string VerifyTree(const std::string& prefix);
  // The planning run over the dates (blank: the demand's earliest and latest
  // date); a failure of the run is logged only (uParse_MRP.cpp).
  void DoMRP(const std::string& startdate, const std::string& enddate);
  std::vector<std::unique_ptr<TXDS>> CopyTables;  // one lookup per target table
  std::vector<std::string> CopyRecordIds;          // search fields per prepared table
  TXDS* CopyTable = nullptr;
  std::unique_ptr<TXDS> CopyPost;
  std::string NoAppend;

  // ---- Files, folders, spreadsheets, enciphering (uParse_Files.cpp)
  // Paths resolve inside the working folder gf.StartPath: a relative name
  // under it, an absolute one only when it lies inside it; parent steps that
  // leave it are refused.

  void CreateFile(std::string file, std::string text, std::string overwrite);
  void RemoveFile(std::string file);
  void CloneFile(std::string source, std::string target, std::string keep);
  void CloneDir(std::string source, std::string target);
  void XCopy(std::string source, std::string target, std::string flag);
  void XCopyDir(std::string source, std::string target);
  void DeleteDir(std::string folder);
  std::string GetCsvHeader(const std::string& file);
  void ConvertFile(const std::string& source, const std::string& target, const std::string& overwrite);
  void ConvertExcelToCSVFile(std::string sourceFolder, const std::string& sourceFile,
                             std::string targetFolder, const std::string& targetFile);
  std::string EncryptStr(std::string text);
  std::string DecryptStr(std::string text);
  // An argument ":name" stands for the variable's value.
  std::string ArgValue(const std::string& arg);
  // The path a file function may touch, through the file gate's reach of a
  // definition's scripts: raises for one outside the services' folder or one
  // of the server's own files.
  std::string SafePath(std::string_view path) const;

  // ---- Session and mode

  TGeneralFunctions& gf() const { return gf_; }
  // The call's database manager (through the provider); raises when the
  // evaluator has none.
  TDBManager& dbm() const;
  bool HasDatabase() const;
  // Runs `work` so that its failure, which the caller tolerates, leaves an
  // open transaction usable (a savepoint on PostgreSQL); false with the
  // message on failure.
  bool Tolerate(const std::function<void()>& work, std::string& error);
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

 protected:
  // As TEVAL(QvPro) and TEVAL(QvPro, gf), for a kind that registers the
  // static list `names` empty (RegisterEmptyVars) first thing after: the
  // table's room may hold them already.
  struct TKindNames {
    const std::vector<std::string>* names;
  };
  TEVAL(TQvProvider* QvPro, TKindNames kind);
  TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, TKindNames kind);
  // The records a kind of evaluator adds to the built-ins, shared and
  // read-only; they must outlive the evaluator (a static registry).
  void UseKindFunctions(const TFunctionRegistry& kind) { kindFunctions_ = &kind; }
  // Adds a lower-case name to Varsused once.
  void NoteVarUsed(const std::string& lowerName);
  // RegisterVar of each name with an empty value, for names already in lower
  // case and type letters already lowered (a kind's fixed variables). The
  // list must outlive the process (a static of the kind): what a new table
  // takes of it is kept by its address.
  void RegisterEmptyVars(const std::vector<std::string>& lowerNames, std::string_view types);
  // RegisterVar(name, type, "") for a name already in lower case.
  int RegisterEmptyLowerVar(std::string_view lowerName, char type);
  // Gives the variable at `idx` the value registering it empty gives (a
  // number's is "0"); its type stays.
  void EmptyVarAt(int idx, char type);
  // Called by SQLRegVar with its query still open, after it registered the
  // rows; `direct` tells the column mode. Lets a subclass read the same rows
  // instead of running the statement again.
  virtual void AfterSQLRegVar(TXDS& /*q*/, bool /*direct*/) {}

 private:
  struct Token {
    std::string text;
    char type = 'v';
    char kind = 0;  // while preparing: 'c' literal, 'v' variable, 'o' operator, 'u' other
    int ref = -1;   // variable index ('v') or call step index (call placeholder)
    // Written in the expression as an operator, bracket or comma, or a call
    // marker; a literal, a value or a result that spells one is data.
    bool syntax = false;
  };
  struct Operand {
    std::string_view text;
    char type;
    bool op = false;  // an operator to apply
  };
  // One value on the computing stack: an operand's text, an operator's text
  // result, or an operator's number, whose text (the operator's format of
  // `raw`) is made only when something reads it as text.
  struct Slot {
    std::string_view text;  // valid unless isNumber && !hasText
    std::string own;        // text this slot made
    double raw = 0;         // the operator's result
    double number = 0;      // what its text reads back as
    bool isNumber = false;
    bool fixed = false;     // its text has the fixed pattern
    bool hasText = true;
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
  void RunPasses(std::string_view expr);
  void Tokenise(State& s, std::string_view expr, bool namesOnly);
  // `piece` the name's piece when the text was split, its hints saving the look-ups' hashing.
  void ResolveToken(State& s, Token& t, const TLexPiece& piece);
  // IsVariable's work once the name's place (-1 when none) is found.
  bool TakeVariable(int idx, std::string& token, char& type);
  // As FindFunction of a trimmed name, its built-in's record and hash known.
  const TFunctions* FindFunction(std::string_view name, const TFunctions* builtin, size_t hash) const;
  void ResolveCalls(State& s);
  void ToPostfix(const std::vector<Token>& in, std::vector<const Token*>& out,
                 std::vector<const Token*>& stack) const;
  void RecordParamRef(const std::string& token);
  std::string Compute(State& s, const Operand* postfix, size_t count);
  std::string ComputeTokens(State& s, const std::vector<Token>& infix);
  void ApplyOperator(std::string_view left, std::string_view right, char op, char opType,
                     std::string& out);
  // Applies op to the two top slots (right null for a lone operand), the
  // result in `left`; numbers stay numbers when `numbers` allows it.
  void ApplyToSlots(Slot& left, Slot* right, char op, char opType, bool numbers, std::string& scratch);
  std::string_view SlotText(Slot& slot);
  // The number an operator reads from the slot (strictly for a divisor).
  double SlotNumber(const Slot& slot, bool strict);
  void SetSlotNumber(Slot& slot, double raw, bool fixed);
  // True when numbers can skip their text with the same results: the
  // separators are such that a number's text holds no thousand separator.
  bool CarriesNumbers() const;
  double StrictDivisor(std::string_view right) const;
  void AddPrepStep(const std::vector<Token>& infix, int pIndex, PFunctions call);
  void ResolvePreparedNames(int handle);
  std::string RunPreparedSteps(int handle);
  void EvaluateLine(std::string_view expr);
  // True when `expr` uses outside of braces a name that holds an outside
  // value (OutsideAt). Not for use during an evaluation.
  bool UsesOutsideValue(std::string_view expr);
  bool Holds(std::string_view condition);
  // Evaluate on a text the caller holds for the evaluation's length.
  bool EvaluateText(std::string_view Expr);
  // The table's room and the parameter list, with no variable yet.
  TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, std::nullptr_t,
        const std::vector<std::string>* kindNames = nullptr);
  // A table's room: one a freed evaluator of this thread left (empty, or
  // the session's names with empty values, maybe a kind's names after
  // them), else new; and, as the evaluator goes, its room left so for the
  // next one. A room's kind names stay only for the kind of `kindNames`.
  void TakeTableRoom(const std::vector<std::string>* kindNames);
  void GiveTableRoom();
  // Takes the kind's names the room kept out of the table again.
  void DropRoomKind();
  // The list of the kind whose names follow the session's (kindFirst_); null for none.
  const std::vector<std::string>* KindListFirst() const;
  // How many names at the table's start are known to be `source`'s there,
  // both tables starting with the session's names and maybe one kind's.
  size_t NamesSharedWith(const TEVAL& source) const;
  // `requestVars`: also the variables the request sent back (gf.AppVars).
  void RegisterSessionVariables(bool requestVars = true);
  void ApplySessionSwitches();
  // Appends a name not in the table yet; answers its index.
  // `hash` is TVarSlots::Hash of the name.
  int AddVar(std::string lowerName, size_t hash, char type, std::string value);
  // AddVar of a new name with its value cleaned by VarType.
  int AddNamed(std::string lowerName, size_t hash, char VarType, std::string_view Value);
  // Where the spot's name stood last, when it still stands there; else -1.
  // Names stand once in a table: the name at the guess is the spot's own.
  int GuessedAt(const TVarSpot& spot) const {
    const int guess = spot.Guess();
    return guess >= 0 && static_cast<size_t>(guess) < Varlist.size() &&
                   TVarSlots::Same(Varlist[static_cast<size_t>(guess)], spot.Name())
               ? guess
               : -1;
  }
  // RegisterVar of a name whose place the index gave (-1: a new name).
  int RegisterNamed(int idx, size_t hash, std::string_view VarName, char VarType, std::string_view Value);
  std::string CleanNumber(std::string_view value) const;
  // True for a non-empty value CleanNumber gives back as it is.
  bool IsCleanNumber(std::string_view value) const;
  // `to` = the value as a variable of VarType holds it (CleanNumber for "n").
  void WriteValue(std::string& to, char VarType, std::string_view value) const;
  // Read for every character of every number value: defined here to be inlined.
  bool IsNumberChar(char c) const { return (c >= '0' && c <= '9') || c == '-' || c == numberDecimal_; }
  // The value at `idx` (-1: none, read as ""), LastVarType set by its type.
  std::string_view ReadVarAt(int idx);
  TXDS& NewKeptQuery(const std::string& name);
  std::string PlaceholderValue(std::string_view name, bool insideQuotes);
  void UpdateMemVar(const std::string& name, char letter, const std::string& value);
  std::string GetLastNo(TAutoGenRec& rec);
  std::string GetPrefixFieldValue(TAutoGenRec& rec);
  std::string GetParentValue(const TAutoGenRec& rec) const;
  TXDS& Lookup(const std::string& table);

  TGeneralFunctions& gf_;
  // By position in Varlist, which names hold outside values: kOutsideMarked
  // where RegisterOutsideVar marked the name (no project setting; registered
  // again from outside it is neither checked nor noted again), kOutsideCopied
  // where a script line copied an outside value into it; shorter than
  // Varlist where the last names hold none. Names never leave the table, so
  // the mark stays with the name.
  static constexpr char kOutsideMarked = 1, kOutsideCopied = 2;
  std::vector<char> outsideAt_;
  // True when the name at `at` holds an outside value.
  bool OutsideAt(int at) const {
    return at >= 0 && static_cast<size_t>(at) < outsideAt_.size() && outsideAt_[static_cast<size_t>(at)] != 0;
  }
  // The mark of the name at `at`, the marks grown to reach it.
  char& OutsideMark(int at) {
    const size_t i = static_cast<size_t>(at);
    if (outsideAt_.size() <= i) {
      // Mostly the name just added: room for the table's at once.
      if (outsideAt_.capacity() <= i) outsideAt_.reserve(std::max(Varlist.capacity(), i + 1));
      outsideAt_.resize(i + 1, 0);
    }
    return outsideAt_[i];
  }
  // Where RegisterOutsideVar last wrote a marked name: a form's field is
  // registered again by each step that checks it, mostly one after another.
  int lastOutsideAt_ = -1;
  std::unique_ptr<TXDS> QSeq, QLockSeq, ModTable;
  TAutoGenRec* autorec = nullptr;
  char numberDecimal_ = '.';  // the decimal character of the number characters
  TVarSlots varSlots_;  // of Varlist
  // The table's first names are the session's (names never leave a table
  // nor change); the table holds them alone, their values empty, as the
  // room it took kept them.
  bool sessionNamesFirst_ = false;
  bool sessionNamesOnly_ = false;
  // The kind whose names follow the session's at the table's start, as
  // RegisterEmptyVars put them there; and, until it runs, the kind whose
  // names the room taken still holds there.
  const TKindStart* kindFirst_ = nullptr;
  const TKindStart* kindInRoom_ = nullptr;
  std::unordered_set<std::string> varsusedSet_;
  uint64_t varsVersion_ = 0;  // grows whenever the table gains or replaces names
  static uint64_t NextNamesMark();
  uint64_t namesMark_ = NextNamesMark();
  const TFunctionRegistry* kindFunctions_ = nullptr;  // after the built-ins
  TFunctionRegistry extraFunctions_;                  // this evaluator's own, last
  std::vector<std::unique_ptr<State>> states_;  // one per nesting depth, reused
  size_t depth_ = 0;
  std::vector<std::unique_ptr<Prep>> PrepList;
  int Prepnum_ = 0;  // handle of the expression being prepared
};

}  // namespace qv
