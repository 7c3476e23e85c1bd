// TEVAL: design mode. A definition's expressions are evaluated there only to
// learn which names they read, so the built-ins that would write data or
// reach outside the database (statements, sequence numbers, files, mail,
// HTTP, Redis, messages, saves and definition changes) do not act; they
// still report the variables their arguments name.
#include <cctype>
#include <string_view>
#include <vector>

#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uSqlStatementKind.h"
#include "platform/sql/SqlConnection.h"

namespace qv {

namespace {

// What a withheld built-in reads: the argument (from 1) holding an SQL text
// whose placeholders and parameters it would read, and the argument holding
// a field name. With `runsReads`, an SQL argument that is one plain query
// lets the built-in run.
struct TWithheld {
  const char* name;
  int sqlArg = 0;
  int fieldArg = 0;
  bool runsReads = false;
};

constexpr TWithheld kWithheld[] = {
    // statements and writes of data
    {"firesql", 2, 0, true}, {"sqlregvar", 1, 0, true}, {"getdelimitedstr", 1, 0, true},
    {"bulkexecute", 1}, {"sqlresave", 1}, {"dostoredproc"}, {"sqlpost"}, {"posttotable"},
    {"constructtable"}, {"domrp"}, {"domassupdate"}, {"explodebom"}, {"preparebom"},
    {"postfromiview"}, {"postrowdatafromiview"}, {"post"}, {"save"}, {"savetrans"},
    {"copytrans"}, {"duptrans"}, {"loadandsave"}, {"createpkt"}, {"canceltransaction"},
    {"deletetransaction"}, {"importintogrid"}, {"csvimporting"}, {"setsystemvar"},
    // definitions
    {"createtstruct"}, {"deletestructure"}, {"deletestructurewithdc"}, {"writetstructdef"},
    {"deletetstructdef"}, {"deleteiviewdef"}, {"dosaveasstructure"}, {"createiview"},
    {"saveiview"}, {"deleteiview"}, {"designfastreport"},
    // sequence numbers
    {"setsequence", 0, 1}, {"setextsequence", 0, 2},
    // files and prints
    {"createfile"}, {"removefile"}, {"clonefile"}, {"clonedir"}, {"xcopyfile"}, {"xcopydir"},
    {"deletedir"}, {"getcsvheader"}, {"convertfile"}, {"convertexceltocsvfile"},
    {"savesqlresult", 1}, {"exportsql", 1}, {"filewrite"}, {"writetofile"}, {"bulkfilewrite", 3},
    {"createworddoc"}, {"saveimage"}, {"copyfile"}, {"copyfilefromtabletofolder"},
    {"downloadattachment"}, {"pdf"}, {"printform"}, {"bulkprinting"},
    // mail, HTTP, Redis, messages
    {"sendmail"}, {"resendworkflowmail"}, {"sendtosign"}, {"executeapi"}, {"settoredis"},
    {"getfromredis"}, {"showmessage"}, {"notify"},
};

const TWithheld* FindWithheld(std::string_view name) {
  for (const TWithheld& w : kWithheld)
    if (name == w.name) return &w;
  return nullptr;
}

// One query and nothing else: a select that writes no table and holds no
// second statement.
bool IsPlainQuery(std::string_view sql) {
  std::string text = Trim(sql);
  while (!text.empty() && text.back() == ';') text = Trim(text.substr(0, text.size() - 1));
  if (text.size() < 7 || !SameText(text.substr(0, 6), "select")) return false;
  if (!std::isspace(static_cast<unsigned char>(text[6]))) return false;
  return !IsSelectIntoStatement(text) && text.find(';') == std::string::npos;
}

}  // namespace

bool TEVAL::WithheldInDesignMode(const std::string& name, const TParamArray& Params) {
  if (!FromDev) return false;
  const TWithheld* w = FindWithheld(name);
  if (!w) return false;
  auto arg = [&](int n) -> std::string {
    return n >= 1 && static_cast<size_t>(n) <= Params.size() ? Params[static_cast<size_t>(n - 1)] : "";
  };
  auto note = [&](const std::string& varName) {
    const int at = VarIndex(Trim(varName));
    if (at >= 0) NoteVarUsed(Varlist[static_cast<size_t>(at)]);
  };
  if (w->fieldArg) NoteVarUsed(LowerCase(arg(w->fieldArg)));
  if (w->sqlArg) {
    const std::string sql = arg(w->sqlArg);
    // A query that runs reports what it reads its own way.
    if (w->runsReads && IsPlainQuery(sql)) return false;
    for (const std::string& braced : SplitAt(TGeneralFunctions::getValueBetweenCurlyBraces(sql), ','))
      note(braced);
    std::vector<std::string> params;
    qv::sql::RewriteNamedParameters(sql, qv::sql::Engine::Postgres, &params);
    for (const std::string& p : params) note(p);
  }
  Trace("   " + name + " does not act in design mode");
  return true;
}

}  // namespace qv
