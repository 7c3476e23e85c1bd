// TEVAL: built-ins over the evaluator's variables, and Eval.
#include "base/uQvException.h"
#include "expression/uParse_Packs.h"

namespace qv {

namespace {

void BuiltinIsEmpty(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.IsEmpty(Arg(p, 1)); }

// The type letter decides: 0.00 is empty as n but not as c.
void BuiltinIsEmptyValue(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.IsEmptyValue(Arg(p, 1), Arg(p, 2));
}

// A name already registered keeps its first type; the letter given here only decides whether the
// new value is cleaned as a number.
void BuiltinRegVar(TEVAL& ev, TParamArray& p, std::string& r) {
  // Checked first because the next line reads the type's first character.
  if (Arg(p, 2).empty()) throw QvException("RegVar needs a type letter for " + Arg(p, 1));
  ev.RegisterVar(Arg(p, 1), Arg(p, 2)[0], Arg(p, 3));
  r.clear();
}

// Takes a variable's name, not its value; an unknown name gives T.
void BuiltinIsVarEmpty(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.IsVarEmpty(Arg(p, 1)); }

void BuiltinEval(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.Eval(Arg(p, 1)); }

constexpr TEVAL::Builtin kPack[] = {
    {"isempty", BuiltinIsEmpty},     {"isemptyvalue", BuiltinIsEmptyValue},
    {"regvar", BuiltinRegVar},       {"isvarempty", BuiltinIsVarEmpty},
    {"eval", BuiltinEval},
};

}  // namespace

TEvalPack VariableBuiltins() { return kPack; }

}  // namespace qv
