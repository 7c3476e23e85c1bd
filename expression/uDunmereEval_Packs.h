// The packs of the form evaluator's own built-ins, one per topic, and the
// argument readers they share. Internal to expression/.
#pragma once

#include <span>
#include <string>

#include "expression/uDunmereEval.h"
#include "expression/uParse_Packs.h"

namespace qv {

using TFormPack = std::span<const TDunmereEVAL::Builtin>;

TFormPack FormDataBuiltins();  // totals, sums, rows and values of the bound store
TFormPack FormValueBuiltins(); // formatting, padding, setvalue, sequences, sqlregvar
TFormPack FormEventBuiltins(); // built-ins that raise the form evaluator's events
TFormPack FormTransBuiltins(); // session values, sub-totals, second transaction, re-save
TFormPack FormFileBuiltins();  // file output, images, numbers, copyfile, mass update
TFormPack FormBizCalcBuiltins(); // stock valuation, bill of materials, executeapi

// Argument n read with the strict conversions of the call's format settings.
inline int IntArg(TDunmereEVAL& ev, const TParamArray& p, int n) { return ev.TextToInteger(Arg(p, n)); }
inline double NumArg(TDunmereEVAL& ev, const TParamArray& p, int n) { return ev.TextToNumber(Arg(p, n)); }

}  // namespace qv
