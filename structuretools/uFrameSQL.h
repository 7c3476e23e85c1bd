// TFrameSQL: composes the SELECT that reads a form's records from its tables
// (the primary table "a1", the detail tables of the wanted fields, the source
// tables of source-key fields), in the join style of the connected engine:
// the search statement (FrameSQL) and the list statement (FrameListSQL), and
// fills "{name}" placeholders of an SQL text (FillCompanyParams).
//
// Values never change what a statement does: a search value goes in as one
// SQL literal, a number must read as a number and a date as a date, an export
// condition's values are literals of their field's type, and placeholders
// take their values from `Parser`, which answers a request's value as data.
//
// Ownership: the definition, the wanted list and the condition list are the
// caller's and outlive the builder. One builder serves one statement on one
// thread; a builder call rewrites ViewFields and the conditions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/uStringList.h"

namespace qv {

class TDunmereEVAL;
class TGeneralFunctions;
class TQvProvider;
class TStructDef;
struct TFld;

class TFrameSQL {
 public:
  TFrameSQL(TStructDef* structdef, TStringList* ViewFlds, const std::string& SearchFld, const std::string& SearchVal);

  // The search statement with its placeholders filled; needs Parser.
  std::string FrameSQL();
  // The list statement; placeholders filled only when Parser is set. Empty
  // without a wanted list.
  std::string FrameListSQL();
  // Each "{name}" of sql replaced by the variable's value from Parser, then
  // each "(:name)" by "(value)" ("(' ')" for an empty one). Raises "Invalid
  // SQL" for a "{" without a "}" after it.
  std::string FillCompanyParams(const std::string& sql);
  // The first field with a table whose caption or name is f (case ignored).
  TFld* GetFld(const std::string& f);

  TStringList* ViewFields = nullptr;
  TStructDef* sdef = nullptr;
  std::string SearchCondition;
  std::string TransCondition;
  bool ForListView = false;
  bool isaws = false;
  // The engine whose variables fill the placeholders (borrowed; may be null).
  // A value from outside the definitions goes in as data, never as SQL.
  TDunmereEVAL* Parser = nullptr;
  TQvProvider* Qvp = nullptr;
  // Export conditions: "join$$field$$operator$$value[$$value2]" per line.
  const TStringList* CondStr = nullptr;
  std::string task;  // "listview" adds the audit columns to the list statement
  std::string act;   // "export" merges the export conditions into the list statement

 private:
  struct TWork {
    std::vector<std::string> tables;                           // schema-qualified, alias a<k+1>
    std::vector<std::pair<std::string, std::string>> aliases;  // "table." -> "a<k>."
    std::vector<std::string> selected;                         // alias.column
  };
  void Base(std::string& from, std::string& where, TWork& w, bool transidCondition);
  std::string GetSQL(std::string select, std::string from, std::string where, TWork& w, const std::string& purpose);
  int TableIndex(const TWork& w, const std::string& table) const;
  bool Ansi() const;
  bool IsEngine(const char* name) const;
  std::string Lower() const;
  std::string ConditionWithAliases(const std::string& condition, const TWork& w) const;
  std::string GetConditionString(const TWork& w);
  std::string OperatorCondition(std::string column, const std::string& dataType, const std::string& op,
                                const std::string& value1, const std::string& value2);
  std::string AddExportConditions(const std::string& sql, const TWork& w);
  std::string FillBracketParams(const std::string& sql);
  std::string Var(const std::string& name, bool insideQuotes) const;
  void Trace(const std::string& text) const;
  TGeneralFunctions& G() const;  // the connection's settings, through the provider

  std::string SearchField;
  std::string SearchValue;
  std::string SchemaName;
  std::string TempSearchVal;
  TFld* fld = nullptr;
};

}  // namespace qv
