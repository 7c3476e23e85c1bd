// TEVAL: the registry of built-in function names and the dispatch by name.
#include <vector>

#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"

namespace qv {

namespace {

// The built-ins every evaluator knows, in registration order, with their
// result types.
struct TNamedType {
  const char* name;
  char type;
};
// An entry here only makes a name known to FindFunction and FunctionAt. The code that runs comes
// from the packs joined in Builtins(), so a new built-in needs an entry in both places. The order
// shows outside: FunctionAt(0) is the record of Power.
constexpr TNamedType kRegistered[] = {
    {"Power", 'n'}, {"abs", 'n'}, {"IsEmpty", 'c'}, {"IsEmptyValue", 'c'}, {"Upper", 'c'},
    {"Lower", 'c'}, {"DTOC", 'c'}, {"CMonthYear", 'c'}, {"CTOD", 'd'}, {"MakeDate", 'd'},
    {"Rnd", 'n'}, {"Stuff", 'n'}, {"Round", 'n'}, {"IIF", 'v'}, {"AmtWord", 'c'},
    {"CurrAmtWord", 'c'}, {"Val", 'n'}, {"Str", 'c'}, {"SubStr", 'c'}, {"AddToDate", 'd'},
    {"Date", 'd'}, {"Time", 's'}, {"dayofdate", 'n'}, {"monthofdate", 'n'}, {"yearofdate", 'n'},
    {"MandY", 'c'}, {"DaysElapsed", 'n'}, {"TimeElapsed", 'n'}, {"GetLength", 'n'},
    {"AddToTime", 'c'}, {"FormatDateTime", 'c'}, {"AddToMonth", 'd'}, {"LastDayOfMonth", 'd'},
    {"ValidEncodeDate", 'd'}, {"Eval", 's'}, {"Trim", 's'}, {"RegVar", 's'}, {"IsVarEmpty", 's'},
    {"sqlget", 's'}, {"findrecord", 's'}, {"firesql", 's'}, {"getdelimitedstr", 's'},
    {"extractnum", 's'}, {"trimspace", 's'}, {"findandreplace", 's'}, {"domrp", 's'},
    {"mod", 'n'}, {"verifytree", 's'}, {"buildtreelink", 's'}, {"convertmd5", 's'},
    {"bulkexecute", 's'}, {"constructtable", 's'}, {"posttotable", 's'}, {"settoredis", 's'},
    {"getfromredis", 's'}, {"savesqlresult", 's'}, {"setdeps", 's'}, {"doStoredProc", 's'},
    {"sqlpost", 's'}, {"nowstring", 's'}, {"exportsql", 's'}, {"postfromiview", 's'},
    {"downloadattachment", 's'}, {"QvpCeil", 'n'}, {"QvpFloor", 'n'}, {"Days360", 'n'},
    {"NetWorkDays", 'n'}, {"SQLRegVar", 'n'}, {"encryptstr", 's'}, {"decryptstr", 's'},
    {"CreateTStruct", 's'}, {"DeleteStructure", 's'}, {"DeleteStructureWithDC", 's'},
    {"OpenTstruct", 's'}, {"OpenIview", 's'}, {"Save", 's'}, {"Pdf", 's'}, {"ShowMessage", 's'},
    {"PrintForm", 's'}, {"PreviewForm", 's'}, {"CancelTransaction", 's'},
    {"DeleteTransaction", 's'}, {"LoadTransaction", 's'}, {"ViewAttachment", 's'},
    {"ImportIntoGrid", 's'}, {"CSVImporting", 's'}, {"Post", 's'}, {"clonedir", 's'},
    {"clonefile", 's'}, {"createfile", 's'}, {"removefile", 's'}, {"xcopydir", 's'},
    {"xcopyfile", 's'}, {"deletedir", 's'}, {"GetCsvHeader", 's'},
    {"ConvertExcelToCSVFile", 's'}, {"ConvertFile", 's'}, {"CopyFileFromTableToFolder", 's'},
    {"ReadTstructDef", 's'}, {"WriteTstructDef", 's'}, {"DeleteTStructDef", 's'},
    {"ReadIviewDef", 's'}, {"DeleteIviewDef", 's'}, {"ReadQvGloDef", 's'},
    {"DoSaveAsStructure", 's'}, {"Notify", 's'}, {"StringPOS", 's'}, {"GetQvValue", 's'},
};

// The registry records of the built-ins, shared by every evaluator.
const TFunctionRegistry& BaseRegistry() {
  // Built on first use and const afterwards. C++ runs the initializer of a local static once, even
  // when several threads arrive together.
  static const TFunctionRegistry registry = [] {
    TFunctionRegistry r;
    r.records.reserve(std::size(kRegistered));
    for (const TNamedType& f : kRegistered) r.Add(f.name, f.type);
    return r;
  }();
  return registry;
}

// The record of a name in a registry; null when none.
const TFunctions* RecordIn(const TFunctionRegistry& r, std::string_view name, size_t hash) {
  const int at = r.index.Find(name, r.names, hash);
  // The index gives a position among the distinct names, and recordOf turns it into a position in
  // records. The two differ after a duplicate: adding trim, trim, val gives two names, three
  // records and recordOf {0, 2}. The pointer refers into the registry, so a later Add to that
  // registry may invalidate it.
  return at < 0 ? nullptr : &r.records[r.recordOf[static_cast<size_t>(at)]];
}

}  // namespace

const TBuiltinTable<TEVAL>& TEVAL::Builtins() {
  static const TBuiltinTable<TEVAL> table{TextBuiltins(),       NumberBuiltins(),
                                          DateBuiltins(),       WordBuiltins(),
                                          TextNumberBuiltins(), VariableBuiltins(),
                                          EventBuiltins(),      SqlBuiltins(),
                                          MemVarBuiltins(),     ExportBuiltins(),
                                          TableBuiltins(),      FileBuiltins()};
  return table;
}

// A duplicate name still gets a record, which FunctionCount and FunctionAt include, but it is not
// indexed again, so lookups keep giving the first one.
void TFunctionRegistry::Add(std::string_view name, char type) {
  TFunctions r;
  r.Fname = LowerCase(name);
  r.FType = type;
  const size_t hash = TVarSlots::Hash(r.Fname);
  if (index.Find(r.Fname, names, hash) < 0) {
    names.push_back(r.Fname);
    // Has to run before the record is appended: the current size is the position the new record is
    // about to take.
    recordOf.push_back(records.size());
    index.Add(names, names.size() - 1, hash);
  }
  records.push_back(std::move(r));
}

// Adds to this evaluator's own registry, which is searched last, so registering "Trim" with
// another type does not replace the built-in's record. It supplies no code to run either;
// CallFunction looks only in Builtins().
void TEVAL::RegisterFnc(std::string_view FncName, char FncType) { extraFunctions_.Add(FncName, FncType); }

const TFunctions* TEVAL::FindFunction(std::string_view name) const {
  name = TrimView(name);
  // The name's hash is worked out once for the registries that may hold it.
  size_t hash = 0;
  bool hashed = false;
  for (const TFunctionRegistry* r : {&BaseRegistry(), kindFunctions_, &extraFunctions_}) {
    // MayHold is a cheap test that saves hashing the name. Passing it is no match yet; RecordIn
    // decides.
    if (!r || !r->index.MayHold(name)) continue;
    if (!hashed) {
      hash = TVarSlots::Hash(name);
      hashed = true;
    }
    if (const TFunctions* f = RecordIn(*r, name, hash)) return f;
  }
  return nullptr;
}

// Does not trim, unlike the lookup by name alone. The hash must be TVarSlots::Hash of this same
// name.
const TFunctions* TEVAL::FindBuiltin(std::string_view name, size_t hash) {
  return RecordIn(BaseRegistry(), name, hash);
}

// Continues a search begun with FindBuiltin, whose result is passed as builtin. Null is taken to
// mean that the base registry has already been searched, so it is not tried again here.
const TFunctions* TEVAL::FindFunction(std::string_view name, const TFunctions* builtin, size_t hash) const {
  if (builtin) return builtin;
  for (const TFunctionRegistry* r : {kindFunctions_, &extraFunctions_})
    if (r)
      if (const TFunctions* f = RecordIn(*r, name, hash)) return f;
  return nullptr;
}

size_t TEVAL::FunctionCount() const {
  return BaseRegistry().records.size() + (kindFunctions_ ? kindFunctions_->records.size() : 0) +
         extraFunctions_.records.size();
}

// Counts through the registries in lookup order. If they held 3, 2 and 4 records, index 6 would
// become 3, then 1, and give the second extra record. An index past the end makes at() throw
// std::out_of_range.
const TFunctions& TEVAL::FunctionAt(size_t index) const {
  for (const TFunctionRegistry* r : {&BaseRegistry(), kindFunctions_}) {
    if (!r) continue;
    if (index < r->records.size()) return r->records[index];
    index -= r->records.size();
  }
  return extraFunctions_.records.at(index);
}

// Result is left as the caller passed it when the call is withheld or the name has no handler.
// Params is changed in place.
void TEVAL::CallFunction(const std::string& FncName, TParamArray& Params, int /*ParamCount*/,
                         std::string& Result) {
  // Runs before the design-mode test and the handler, so both see an empty string in place of the
  // marker. Only an argument equal to the whole marker is cleared.
  for (std::string& p : Params)
    if (p == "~e~") p.clear();
  std::string lowered;
  const std::string& name = BuiltinName(FncName, lowered);
  if (WithheldInDesignMode(name, Params)) return;
  if (auto run = Builtins().Find(name)) run(*this, Params, Result);
}

}  // namespace qv
