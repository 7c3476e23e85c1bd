// TDunmereEVAL: construction, the form's system variables and function
// registrations, and the dispatch of its built-ins.
#include "expression/uDunmereEval.h"

#include <cctype>
#include <unordered_map>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval_Packs.h"
#include "foundation/uClientText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

namespace {

// Joins the form evaluator's fixed name tables to TEVAL and routes its function calls. The system
// variables, the function registry and the merged handler map are each built on first use and then
// shared read-only by the evaluators of the process. A constructor passes the variable names to
// TEVAL, then Construct registers the variables and functions. CallFunction normalises the
// arguments and the name, looks the name up once in the merged map and runs one handler.
// Registration and dispatch are separate: a name in kFunctions runs nothing unless a pack or TEVAL
// has a handler for it.
struct TNamedType {
  const char* name;
  char type;
};

// The order here becomes the order of both the names and the type letters in SystemVars.
constexpr TNamedType kSystemVars[] = {
    {"Op_StockQty", 'n'},    {"Op_StockValue", 'n'}, {"Rec_stockqty", 'n'},
    {"Rec_StockValue", 'n'}, {"Iss_StockQty", 'n'},  {"Iss_StockValue", 'n'},
    {"ActiveRow", 'n'},      {"ActiveCol", 'n'},     {"ActivePRow", 'n'},
    {"WF_Applevel", 'n'},    {"WF_Status", 'c'},     {"WF_Maxlevel", 'n'},
    {"Qvp_Attachedfiles", 'c'}, {"Qvp_LoadedImages", 'c'}, {"PriorRow", 'n'},
    {"NextRow", 'n'},
};

// Registration order matters to FunctionAt; "GetLength", "SQLRegVar" and
// "ExecuteAPI" stand twice as stored definitions expect.
constexpr TNamedType kFunctions[] = {
    {"Total", 'n'}, {"Sum", 'n'}, {"SumTill", 'n'}, {"GetMax", 'n'}, {"GetMin", 'n'},
    {"GetValue", 'c'}, {"GetId", 'n'}, {"GetRow", 'n'}, {"GetRowCount", 'n'},
    {"GetStockValue", 'n'}, {"GetCostRate", 'n'}, {"GetClosingStock", 'n'}, {"CheckStock", 'c'},
    {"Getinteger", 'n'}, {"GetLength", 'n'}, {"GetMod", 'n'}, {"FieldChanged", 's'},
    {"setvalue", 's'}, {"addrow", 's'}, {"deleterow", 's'}, {"setsequence", 's'},
    {"setextsequence", 's'}, {"formatamount", 's'}, {"formataccamount", 's'}, {"leftpad", 's'},
    {"pad", 's'}, {"CreateDbf", 's'}, {"CreateFromDBf", 's'}, {"getold", 's'}, {"getoldid", 'n'},
    {"sqlregvar", 's'}, {"getroundoff", 'n'}, {"setsystemvar", 's'}, {"xrun", 's'},
    {"opendialog", 's'}, {"savedialog", 's'}, {"placeform", 's'}, {"hideframe", 's'},
    {"activatetotal", 's'}, {"hidecolumn", 's'}, {"explodebom", 's'}, {"preparebom", 's'},
    {"poststring", 's'}, {"filewrite", 's'}, {"bulkfilewrite", 's'}, {"writetofile", 's'},
    {"createworddoc", 's'}, {"copyfile", 's'}, {"getallvalues", 's'}, {"getdependency", 's'},
    {"GetRCell", 's'}, {"getledgerdetails", 's'}, {"GetCell", 'c'}, {"getsubtotal", 'n'},
    {"getsubdelimitedstr", 's'}, {"fill", 's'}, {"bulkprinting", 's'}, {"initgrid", 's'},
    {"refreshframe", 's'}, {"dofillgrid", 's'}, {"createpkt", 's'}, {"loadandsave", 's'},
    {"savetrans", 's'}, {"validatetrans", 's'}, {"randomno", 's'}, {"saveimage", 's'},
    {"copytrans", 's'}, {"duptrans", 's'}, {"sqlresave", 's'}, {"WithTransaction", 's'},
    {"EndWith", 's'}, {"SetValidValue", 's'}, {"FetchData", 's'}, {"SetCaption", 's'},
    {"NewTrans", 's'}, {"refreshfield", 's'}, {"SetTabStop", 's'}, {"SendMail", 's'},
    {"GetSourceImage", 's'}, {"SetFont", 's'}, {"SetFieldStatus", 's'}, {"SetBtnStatus", 's'},
    {"SetDcStatus", 's'}, {"FillOnLoad", 's'}, {"DoMassUpdate", 's'}, {"SendToSign", 's'},
    {"DupRow", 's'}, {"SelectFirst", 's'}, {"SelectNext", 's'}, {"setfocus", 's'},
    {"PostRowDataFromIview", 's'}, {"ReSendWorkFlowMail", 's'}, {"ExecuteAPI", 's'},
    {"CreateIview", 's'}, {"SaveIview", 's'}, {"DeleteIview", 's'}, {"ExecuteAPI", 's'},
    {"DesignFastReport", 's'},
};
// Counts entries, not distinct names: ExecuteAPI counts twice. Adding or dropping an entry means
// changing this number too.
static_assert(std::size(kFunctions) == 98);

// Built once per process: every form evaluator reads the same records.
const TFunctionRegistry& FormFunctions() {
  // The language runs this initialiser once even when several threads arrive together; the const
  // registry is not changed afterwards.
  static const TFunctionRegistry registry = [] {
    TFunctionRegistry r;
    r.records.reserve(std::size(kFunctions));
    for (const TNamedType& f : kFunctions) r.Add(f.name, f.type);
    return r;
  }();
  return registry;
}

// kSystemVars' names in lower case and their type letters, made once.
struct TSystemVars {
  // Entry i here pairs with letter i of types: index 10 is "wf_status", whose letter is 'c'.
  std::vector<std::string> names;
  std::string types;
};

// The result lives until the process ends, so the constructors can hand out the address of its
// names.
const TSystemVars& SystemVars() {
  static const TSystemVars vars = [] {
    TSystemVars v;
    for (const TNamedType& s : kSystemVars) {
      v.names.push_back(LowerCase(s.name));
      // The cast comes first because tolower is undefined for a negative char value.
      v.types += static_cast<char>(std::tolower(static_cast<unsigned char>(s.type)));
    }
    return v;
  }();
  return vars;
}

}  // namespace

// Pack order settles a clash: a name in both FormDataBuiltins and FormBizCalcBuiltins would run
// the FormBizCalcBuiltins handler.
const TBuiltinTable<TDunmereEVAL>& TDunmereEVAL::Builtins() {
  static const TBuiltinTable<TDunmereEVAL> table{FormDataBuiltins(), FormValueBuiltins(),
                                                 FormEventBuiltins(), FormTransBuiltins(),
                                                 FormFileBuiltins(), FormBizCalcBuiltins()};
  return table;
}

namespace {

// Both classes' handlers under one name: a call is looked up once, this
// class's handler first, the inherited one where this class has none.
struct TFormHandler {
  TBuiltin<TDunmereEVAL>::Handler own = nullptr;
  // Called without a null check when own is null, so no pack may list a name with a null handler.
  TEVAL::Builtin::Handler inherited = nullptr;
};

const std::unordered_map<std::string, TFormHandler>& FormDispatch() {
  static const std::unordered_map<std::string, TFormHandler> table = [] {
    std::unordered_map<std::string, TFormHandler> t;
    // Operator[] creates the entry or finds it, and each pass writes only its own field, so the
    // two passes could run in either order.
    TEVAL::Builtins().ForEach([&t](const std::string& name, TEVAL::Builtin::Handler run) { t[name].inherited = run; });
    TDunmereEVAL::Builtins().ForEach(
        [&t](const std::string& name, TBuiltin<TDunmereEVAL>::Handler run) { t[name].own = run; });
    return t;
  }();
  return table;
}

}  // namespace

// TEVAL is fully built before Construct runs, so Construct may use its registration methods.
TDunmereEVAL::TDunmereEVAL(TQvProvider* QvPro) : TEVAL(QvPro, TKindNames{&SystemVars().names}) { Construct(); }

TDunmereEVAL::TDunmereEVAL(TQvProvider* QvPro, TGeneralFunctions& gf)
    : TEVAL(QvPro, gf, TKindNames{&SystemVars().names}) {
  Construct();
}

void TDunmereEVAL::Construct() {
  // Names and letters are matched by position, so both must come from the same SystemVars object.
  RegisterEmptyVars(SystemVars().names, SystemVars().types);
  UseKindFunctions(FormFunctions());
  valuestock = std::make_unique<TValueStock>();
}

TDunmereEVAL::~TDunmereEVAL() = default;

// An unknown name is not an error here: the call returns with an empty Result.
void TDunmereEVAL::CallFunction(const std::string& FncName, TParamArray& Params, int /*ParamCount*/,
                                std::string& Result) {
  // Cleared before anything can return or fail, so no text from an earlier call is left in Result.
  Result.clear();
  // Only an argument that is exactly "~e~" becomes empty; "a~e~" stays as it is. The caller's
  // array itself is changed.
  for (std::string& p : Params)
    if (p == "~e~") p.clear();
  // Declared outside the try block because name is a reference that may point into it, and the
  // catch block still reads name.
  std::string lowered;
  const std::string& name = BuiltinName(FncName, lowered);
  try {
    // One dispatch per name: a statement behind a name both classes know
    // (sqlregvar) must not run twice.
    if (WithheldInDesignMode(name, Params)) return;
    // The map's keys are lower case, so the lookup depends on the name that BuiltinName gave, not
    // on FncName as written.
    const auto& dispatch = FormDispatch();
    const auto found = dispatch.find(name);
    if (found == dispatch.end()) return;
    if (found->second.own) found->second.own(*this, Params, Result);
    else found->second.inherited(*this, Params, Result);
  } catch (const std::exception& e) {
    // Without a provider the failure is neither logged nor raised, and Result keeps what the
    // handler had written.
    if (!qvp) return;
    std::string message = e.what();
    // Logged and traced before message is reworded below, so both hold the exception's own text.
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uDunmereEval\\CallFunction - " + message);
    Trace("  " + message);
    // The database's own text (a refused statement, a missing table) is the
    // operator's; the script's caller is told which built-in failed.
    if (const auto* refused = dynamic_cast<const qv::sql::SqlError*>(&e)) {
      // Must come before the next line, which overwrites the text being logged.
      LogRefusedByDatabase("built-in " + name, message, refused->Detail());
      message = name + " failed on the database";
    }
    if (raiseonactionerr) gf().ErrorInActionExecution = message;
    // Tests the shared text, not this failure: with raiseonactionerr off, a text left by an
    // earlier step is still raised here, while an empty one lets the expression go on.
    if (!gf().ErrorInActionExecution.empty()) throw QvException(gf().ErrorInActionExecution);
  }
}

// Lower-casing makes "Qty" and "QTY" count as one variable; outside FromDev mode nothing is noted.
void TDunmereEVAL::AddToVarsUsed(const std::string& name) {
  if (!FromDev) return;
  const std::string lower = LowerCase(name);
  NoteVarUsed(lower);
}

}  // namespace qv
