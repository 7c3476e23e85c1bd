// What a form definition needs of the expression engine, as hooks the engine
// fills once at start-up: the engine builds on structure definitions, so the
// definition cannot call it directly. Process-wide and read-only after
// start-up; filling it while calls run is not safe. An unfilled hook leaves
// the expressions unprepared, it never fails a build.
#pragma once

#include <functional>
#include <string>

namespace qv {

class TEVAL;  // expression/: the call's expression engine

struct TStructDefLinks {
  // Filled by expression/: TEVAL.Prepare(Expr), answering the handle.
  std::function<int(TEVAL&, const std::string& expr)> Prepare;
  // Filled by expression/: TEVAL.RegisterVar(VarName, VarType, Value).
  std::function<int(TEVAL&, const std::string& name, const std::string& type,
                    const std::string& value)>
      RegisterVar;
};

// The process's links; the engine fills its hooks before the first call.
TStructDefLinks& StructDefLinks();

}  // namespace qv
