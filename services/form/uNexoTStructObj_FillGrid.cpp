// The fill-grid runner: which fill grid of a grid DC runs in which situation
// (form load, a fill grid the user named, a dependent refresh, a DC load),
// and how room is made for its rows. Only the first fill grid of a DC is
// considered; when its rules refuse it, no later one of the DC runs. And the
// pop-grid writer of a grid DC.
#include "services/form/uNexoTStructObj.h"

#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// More than one row, or one row that holds data.
bool HoldsRows(TDbCall& e, int frame) {
  const int rows = e.StoreData->RowCount(frame);
  return rows > 1 || (rows == 1 && e.Validate->GetRowValidity(frame, 1) == 1);
}

}  // namespace

TFg* TNexoTStructObj::RunFillGrid(int FrameNo, int Mode, const std::string& FgName) {
  Trace("Executing fill Grid " + std::to_string(FrameNo));
  if (!dbCall || !dbCall->Struct) return nullptr;
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  TFg* fg = nullptr;
  for (const auto& g : sd.fgs)
    if (g->TargetFrame == FrameNo && (Mode != 1 || g->fname == FgName)) {
      fg = g.get();
      break;
    }
  if (!fg) return nullptr;
  const std::string quoted = "'dc" + std::to_string(FrameNo) + "'";
  if (Mode == 0 && ((!VisibleDCs.empty() && VisibleDCs.find(quoted) == std::string::npos) || !fg->AutoShow))
    return nullptr;
  if (Mode == 3 && (!fg->AutoShow || HoldsRows(e, FrameNo))) return nullptr;
  bool bound = true;
  if (fg->q) {
    bound = (sd.quickload && Mode != 0) || FillGridParamsBound(fg);
    if (!bound && Mode != 1) return nullptr;
  }
  if (fg->AddRows == 2) {
    e.InitGrid(FrameNo);
  } else if (fg->AddRows != 3) {
    // "Add only when grid is empty": a bound query (or a firm bind) refills
    // the grid; otherwise, a fill grid without a query included, it fills
    // only a grid without data rows.
    if ((fg->firmbind && Mode != 0) || (bound && fg->q)) {
      e.InitGrid(FrameNo);
    } else if (HoldsRows(e, FrameNo)) {
      return nullptr;
    } else if (!fg->q) {
      e.InitGrid(FrameNo);
    }
  }
  e.FillGrid(fg);
  if (e.StoreData->GetRowCount(FrameNo) > 0 && FrameNo >= 1 && static_cast<size_t>(FrameNo) <= sd.frames.size())
    sd.frames[FrameNo - 1]->HasDataRows = true;
  return fg;
}

bool TNexoTStructObj::FillGridParamsBound(TFg* fg) {
  TDbCall& e = *dbCall;
  TStructDef& sd = *e.Struct;
  for (int i = 1;; ++i) {
    const std::string name = TGeneralFunctions::GetNthString(fg->ParamNames, i);
    if (name.empty()) return true;
    if (sd.oldfields.IndexOf(name) >= 0) continue;
    if (TFld* f = sd.GetField(name)) {
      if (e.Validate->EmptyCheck(f, 1)) return false;
    } else if (e.Validate->Parser->GetVarValue(name).empty()) {
      return false;
    }
  }
}

void TNexoTStructObj::PopGridsOfDCToJSON(int ParentFrameNo, int RowCount) {
  TStructDef& sd = *dbCall->Struct;
  TStoreData& store = *dbCall->StoreData;
  for (const auto& p : sd.popgrids) {
    if (p->ParentFrameNo != ParentFrameNo) continue;
    TFrm* own = FrameOf(sd, p->FrameNo);
    if (!own || !own->HasDataRows) continue;
    NexoDataObj->PopDCToJSON(p->FrameNo, store.RowCount(p->FrameNo));
    for (int r = 1; r <= RowCount; ++r) NexoDataObj->PopGridToJSON(p.get(), r, true);
  }
}

}  // namespace qv
