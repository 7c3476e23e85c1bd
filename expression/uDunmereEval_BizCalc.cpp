// TDunmereEVAL: the built-ins that hand work to the business calculations:
// stock valuation (the evaluator's own valuator), the bill of materials and
// outside API calls.
#include <memory>
#include <vector>

#include "database/uDBManager.h"
#include "expression/uBOM.h"
#include "expression/uDunmereEval_Packs.h"
#include "expression/uExecuteApi.h"
#include "foundation/uNumberText.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

using Ev = TDunmereEVAL;

// A frame or row variable; 1 when the form runtime did not set it.
int PositionVar(Ev& ev, const char* name) {
  return ev.VarIndex(name) < 0 ? 1 : ev.TextToInteger(ev.GetVarValue(name));
}

// Company, branch and batch from argument `first` on; all 0 without a company.
void Dimensions(Ev& ev, const TParamArray& p, int first, double& comp, double& branch, double& batch) {
  // All three are zeroed before the test, because the callers pass uninitialised doubles. The
  // company argument alone decides: a branch or batch given without a company is not read. With
  // `first` = 6 the arguments read are 6, 7 and 8.
  comp = branch = batch = 0;
  if (Arg(p, first).empty()) return;
  comp = NumArg(ev, p, first);
  branch = NumArg(ev, p, first + 1);
  batch = NumArg(ev, p, first + 2);
}

// Script arguments in order: item, date, quantity, method, location, then the three dimensions
// from argument 6 on.
void BGetCostRate(Ev& ev, TParamArray& p, std::string& r) {
  double comp, branch, batch;
  Dimensions(ev, p, 6, comp, branch, batch);
  r = FloatToText(ev.GetCostRate(NumArg(ev, p, 1), ev.TextToDateValue(Arg(p, 2)), NumArg(ev, p, 3), Arg(p, 4),
                                 Arg(p, 5), comp, branch, batch));
}

void BGetStockValue(Ev& ev, TParamArray& p, std::string& r) {
  double comp, branch, batch;
  Dimensions(ev, p, 6, comp, branch, batch);
  r = FloatToText(ev.GetStockValue(NumArg(ev, p, 1), ev.TextToDateValue(Arg(p, 2)), NumArg(ev, p, 3), Arg(p, 4),
                                   Arg(p, 5), comp, branch, batch));
}

// No quantity is taken here, so the arguments after the date sit one place earlier than in
// BGetStockValue and the dimensions start at 5.
void BGetClosingStock(Ev& ev, TParamArray& p, std::string& r) {
  double comp, branch, batch;
  Dimensions(ev, p, 5, comp, branch, batch);
  r = FloatToText(ev.GetClosingStock(NumArg(ev, p, 1), ev.TextToDateValue(Arg(p, 2)), Arg(p, 3), Arg(p, 4), comp,
                                     branch, batch));
}

// A transaction being loaded is not checked: its stock rows are already in the ledger.
void BCheckStock(Ev& ev, TParamArray& p, std::string& r) {
  if (ev.GetVarValue("onsave") == "l") {
    r.assign(1, 'T');  // assigning the literal trips a false -Wrestrict in GCC 12's inlined char_traits
    return;
  }
  // The valuator lives as long as the evaluator and keeps its connection between calls, so the
  // current one is set again before it is used.
  ev.valuestock->dbm = &ev.dbm();
  r = ev.valuestock->CheckStock(Arg(p, 1), Arg(p, 2), Arg(p, 3), Arg(p, 4), Arg(p, 5), Arg(p, 6), Arg(p, 7),
                                Arg(p, 8), Arg(p, 9), Arg(p, 10));
}

// Builds a TBOM for a single call and lends it the evaluator's connection, qvp and temp-table
// hook. The caller's temporary pointer destroys it at the end of the statement, so nothing stored
// in the object passes from one built-in call to the next.
std::unique_ptr<TBOM> NewBOM(Ev& ev) {
  auto bom = std::make_unique<TBOM>();
  bom->dbm = &ev.dbm();
  bom->qvp = ev.qvp;
  bom->OnReplaceTempTable = ev.OnReplaceTempTable;
  return bom;
}

void BExplodeBOM(Ev& ev, TParamArray&, std::string&) { NewBOM(ev)->ExplodeBOM(); }

void BPrepareBOM(Ev& ev, TParamArray& p, std::string&) {
  NewBOM(ev)->PrepareBOM(Arg(p, 1), Arg(p, 2), ev.TextToDateValue(Arg(p, 3)));
}

void BExecuteAPI(Ev& ev, TParamArray& p, std::string& r) {
  // The lambda holds the evaluator by reference and looks a variable up when the call asks for it,
  // which is sound because `api` does not outlive this function.
  TExecuteApi api(ev.dbm(), [&ev](const std::string& n) { return ev.GetVarValue(n); },
                  ev.FilesGeneratedByFunctions);
  // Copies the first twelve elements, so `p` must hold at least twelve, even where a script passes
  // fewer arguments.
  r = api.ExecuteAPI(TApiCall::FromArgs(std::vector<std::string>(p.begin(), p.begin() + 12)));
  // Has to follow ExecuteAPI and precede the return: `api` is destroyed here, and its flag would
  // go with it.
  ev.bIsDocTypeResponse = api.bIsDocTypeResponse;
}

constexpr Ev::Builtin kPack[] = {
    {"getcostrate", BGetCostRate},         {"getstockvalue", BGetStockValue},
    {"getclosingstock", BGetClosingStock}, {"checkstock", BCheckStock},
    {"explodebom", BExplodeBOM},           {"preparebom", BPrepareBOM},
    {"executeapi", BExecuteAPI},
};

}  // namespace

// kPack has static storage, so whatever the returned pack refers to stays valid after the call.
TFormPack FormBizCalcBuiltins() { return kPack; }

double TDunmereEVAL::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                                 const std::string& plocid, double pCompid, double pBranchid,
                                 double pBatchid) {
  // Without a bound store a rate is computed only if the valuator is in query mode; otherwise the
  // answer is 0 and the valuator is left untouched.
  if (!valuestock || (!fStoreData && !valuestock->QueryMode())) return 0;
  valuestock->dbm = &dbm();
  // Cleared first, or the parent document of an earlier call would still apply when the lookup
  // below is skipped. With a store and a recordid other than "0", an unset ActiveFrame and an
  // ActiveRow of "3" lead to GetParentDocId(1, 3).
  valuestock->ParentDocId = 0;
  if (fStoreData && GetVarValue("recordid") != "0")
    valuestock->ParentDocId =
        fStoreData->GetParentDocId(PositionVar(*this, "ActiveFrame"), PositionVar(*this, "ActiveRow"));
  return valuestock->GetCostRate(ItemId, DocDate, IssueQty, VMethod, plocid, pCompid, pBranchid, pBatchid);
}

double TDunmereEVAL::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                                   const std::string& plocid, double pCompid, double pBranchid,
                                   double pBatchid) {
  // Unlike GetCostRate, this needs no bound store and no query mode, and it works without a parent
  // document.
  if (!valuestock) return 0;
  valuestock->dbm = &dbm();
  valuestock->ParentDocId = 0;
  const double value =
      valuestock->GetStockValue(ItemId, DocDate, IssueQty, VMethod, plocid, pCompid, pBranchid, pBatchid);
  // The opening figures are side results of the valuation, so they are read after it and
  // registered as numeric variables, where a later expression can find them.
  RegisterVar("Op_StockQty", 'n', FloatToText(valuestock->Op_StockQty));
  RegisterVar("Op_StockValue", 'n', FloatToText(valuestock->Op_StockValue));
  return value;
}

double TDunmereEVAL::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                     const std::string& plocid, double pCompid, double pBranchid,
                                     double pBatchid) {
  if (!valuestock) return 0;
  valuestock->dbm = &dbm();
  valuestock->ParentDocId = 0;
  const double qty = valuestock->GetClosingStock(ItemId, DocDate, VMethod, plocid, pCompid, pBranchid, pBatchid);
  // A reference, not a copy; the table below takes its six figures after GetClosingStock has run,
  // and each is registered under its own name.
  const TValueStock& s = *valuestock;
  const std::pair<const char*, double> results[] = {
      {"Op_StockQty", s.Op_StockQty},   {"Op_StockValue", s.Op_StockValue},
      {"Rec_StockQty", s.Rec_StockQty}, {"Rec_StockValue", s.Rec_StockValue},
      {"Iss_StockQty", s.Iss_StockQty}, {"Iss_StockValue", s.Iss_StockValue}};
  for (const auto& [name, v] : results) RegisterVar(name, 'n', FloatToText(v));
  return qty;
}

}  // namespace qv
