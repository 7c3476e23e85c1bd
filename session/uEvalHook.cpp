// Without the expression engine: no engine is made, and a null one does nothing.
// The engine's issue replaces these bodies with calls into TEVAL.
#include "session/uEvalHook.h"

namespace qv {

void TEvalDeleter::operator()(TEVAL*) const {}

TEvalPtr NewEvaluator(TQvProvider&) { return TEvalPtr(); }

std::string EvalQvMemLoad(TEVAL*, const std::string&, const std::string&) { return {}; }

void EvalRegisterVar(TEVAL*, const std::string&, const std::string&, const std::string&) {}

void EvalScript(TEVAL*, const TStringList&) {}

std::string EvalVarValue(TEVAL*, const std::string&) { return {}; }

std::string EvalVarType(TEVAL*, const std::string&) { return {}; }

}  // namespace qv
