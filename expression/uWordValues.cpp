/*
 * Hands an evaluator's three parallel variable lists to a sink, reading them when the source runs,
 * not when made.
 */
#include "expression/uWordValues.h"

#include "expression/uParse.h"

namespace qv {

TWordValues WordValuesOf(const TEVAL* engine) {
  if (!engine) return {};
  return [engine](const TWordValueSink& add) {
    for (size_t i = 0; i < engine->Varlist.size(); ++i)
      add(engine->Varlist[i], 1, std::string(1, engine->VarTypeStr[i]), engine->ValueList[i]);
  };
}

}  // namespace qv
