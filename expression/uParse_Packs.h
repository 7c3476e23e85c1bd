// The packs of TEVAL's built-in functions, one per topic, and the small
// argument readers they share. Internal to expression/.
#pragma once

#include <span>
#include <string>

#include "base/uStrUtils.h"
#include "expression/uParse.h"

namespace qv {

using TEvalPack = std::span<const TEVAL::Builtin>;

TEvalPack TextBuiltins();       // case, trimming, parts of texts
TEvalPack NumberBuiltins();     // arithmetic helpers, rounding, IIF
TEvalPack DateBuiltins();       // dates, times, stamps
TEvalPack WordBuiltins();       // amounts in words
TEvalPack TextNumberBuiltins(); // lengths, digits, replacement, MD5, mod
TEvalPack VariableBuiltins();   // variables, emptiness, Eval
TEvalPack EventBuiltins();      // built-ins that raise host events
TEvalPack SqlBuiltins();        // firesql, sqlget, findrecord, bulk statements, procedures
TEvalPack MemVarBuiltins();     // SQL variables, rules, list positions, day counts, Redis
TEvalPack ExportBuiltins();     // query results into files, dependency tables
TEvalPack TableBuiltins();      // tables from column lists, posting, tree check, MRP
TEvalPack FileBuiltins();       // files, folders, spreadsheets, enciphering

// Argument n (from 1) of a call.
inline const std::string& Arg(const TParamArray& p, int n) { return p[static_cast<size_t>(n - 1)]; }

// A built-in's name as the tables hold it: `name` itself when it has no
// capital (the tokeniser passes the registry's lower-case names), else its
// lower-cased copy, made in `lowered`.
inline const std::string& BuiltinName(const std::string& name, std::string& lowered) {
  for (const char c : name)
    if (c >= 'A' && c <= 'Z') return lowered = LowerCase(name);
  return name;
}

}  // namespace qv

namespace qv {

// Texts are UTF-8; positions and lengths of the language count UTF-16 code
// units, as the stored definitions were written against.
size_t Utf16Length(std::string_view s);
// `count` code units from unit `start` (0-based); a character is taken whole
// or not at all.
std::string Utf16Copy(std::string_view s, size_t start, size_t count);

}  // namespace qv
