// The few uses the session object makes of the expression engine (TEVAL),
// kept behind these functions so that the session builds before the engine.
// Until the engine is linked in, NewEvaluator makes none and the others do
// nothing with a null engine: scripts give no values, memory-variable
// functions register nothing. Free functions; per call.
#pragma once

#include <memory>
#include <string>

namespace qv {

class TEVAL;
class TQvProvider;
class TStringList;

struct TEvalDeleter {
  void operator()(TEVAL* eval) const;
};
using TEvalPtr = std::unique_ptr<TEVAL, TEvalDeleter>;

// A new engine over the call's provider; null while there is no engine.
TEvalPtr NewEvaluator(TQvProvider& provider);
// Runs a memory-variable function (db_function with its parameter list) into
// the engine; answers its JSON text ("" without an engine).
std::string EvalQvMemLoad(TEVAL* eval, const std::string& function, const std::string& params);
// Registers a variable with its type letter.
void EvalRegisterVar(TEVAL* eval, const std::string& name, const std::string& type,
                     const std::string& value);
// Runs the lines as a script.
void EvalScript(TEVAL* eval, const TStringList& lines);
// A variable's value and type letter ("" when unknown or without an engine).
std::string EvalVarValue(TEVAL* eval, const std::string& name);
std::string EvalVarType(TEVAL* eval, const std::string& name);

}  // namespace qv
