/*
 * Stores two captureless lambdas in the shared StructDefLinks() object; each forwards to the TEVAL
 * handed in with the call, and the variable hook first turns the type text into a letter.
 */
#include "expression/uStructExprLinks.h"
#include "expression/uVarTypeLetter.h"

#include "expression/uParse.h"
#include "structure/uStructLinks.h"

namespace qv {

void FillStructDefExpressionLinks() {
  TStructDefLinks& links = StructDefLinks();
  links.Prepare = [](TEVAL& ev, const std::string& expr) { return ev.Prepare(expr); };
  // A definition without a type letter registers text.
  links.RegisterVar = [](TEVAL& ev, const std::string& name, const std::string& type,
                         const std::string& value) {
    return ev.RegisterVar(name, VarTypeLetter(type), value);
  };
}

}  // namespace qv
