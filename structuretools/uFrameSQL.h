// TFrameSQL: composes the SELECT that reads a form's records from its tables
// (the primary table "a1", the detail tables of the wanted fields, the source
// tables of source-key fields), in the join style of the connected engine:
// the search statement (FrameSQL), the list statement (FrameListSQL) and the
// plain select (FrameSelectSQL), and fills "{name}" and "(:name)"
// placeholders of an SQL text (FillCompanyParams).
//
// Values never change what a statement does: a search value goes in as one
// SQL literal, a number must read as a number and a date as a date, an export
// condition's values are literals of their field's type, and placeholders
// take the expression engine's outside-value rule (a request's value is data,
// a definition's SQL stays SQL).
//
// The report service's calls (gf.CallService "NexoIViewRest") get that
// service's builder: no audit columns and no export conditions in the list
// statement, the text cast without the Unicode prefix, the search statement's
// wanted list kept by display name.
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
  // without a wanted list. Without a list-view order column the newest rows
  // ("modifiedon ") come first.
  std::string FrameListSQL();
  // The wanted columns and their joins with the record id last, then OrdBy.
  std::string FrameSelectSQL();
  // Each "{name}" of sql replaced by the variable's value from Parser (the
  // name trimmed), then each "(:name)" by "(value)" ("(' ')" for an empty
  // one). Raises "Invalid SQL" for a "{" without a "}" after it, and the
  // engine's error past its bound of nested placeholders. Without Parser
  // every placeholder is filled empty.
  std::string FillCompanyParams(const std::string& sql);
  // The first field with a table whose caption or name is f (case ignored).
  TFld* GetFld(const std::string& f);

  TStringList* ViewFields = nullptr;
  TStructDef* sdef = nullptr;
  std::string SearchCondition;
  std::string TransCondition;
  bool ForListView = false;
  bool isaws = false;
  std::string block;  // the list view's date window: "Month", "Week", "Day" or empty
  // The engine whose variables fill the placeholders (borrowed; may be null).
  // A value from outside the definitions goes in as data, never as SQL.
  TDunmereEVAL* Parser = nullptr;
  TQvProvider* Qvp = nullptr;
  // Export conditions: "join$$field$$operator$$value[$$value2]" per line.
  const TStringList* CondStr = nullptr;
  std::string task;  // "listview" adds the audit columns to the list statement
  std::string act;   // "export" merges the export conditions into the list statement
  std::string modify_view;  // "yes" adds the audit columns the wanted list names
  std::string OrdBy;        // appended by FrameSelectSQL
  // The list statement's workflow columns after the record id; a caller
  // leaves out those the primary table lacks (a table that never had a
  // workflow attached).
  bool WithWkid = true;
  bool WithAppDesc = true;

 private:
  struct TWork {
    std::vector<std::string> tables;                           // schema-qualified, alias a<k+1>
    std::vector<std::pair<std::string, std::string>> aliases;  // "table." -> "a<k>."
    std::vector<std::string> selected;                         // alias.column
    std::vector<std::pair<std::string, std::string>> sources;  // source-key field -> its source table's alias
  };
  // The alias of the table a field is compared in (its source table's for a
  // source-key field); empty when the statement does not join it.
  std::string ColumnAlias(const TWork& w, const TFld& f) const;
  void Base(std::string& from, std::string& where, TWork& w, bool transidCondition);
  std::string GetSQL(std::string select, std::string from, std::string where, TWork& w, const std::string& purpose,
                     const std::string& idColumn = "");
  std::string SelectHead(const std::string& select, const TWork& w, const std::string& idColumn) const;
  std::string AddBlockCondition(std::string where) const;
  std::string OrderColumn() const;
  std::string Literal(const std::string& text) const;
  // A search value as the literal of a LIKE pattern (LikePatternText).
  std::string PatternLiteral(const std::string& text) const;
  std::string DateLiteral(const std::string& text, const char* routine) const;
  bool ReportVariant() const;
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
  bool DefinitionSql(const std::string& name) const;
  void Trace(const std::string& text) const;
  TGeneralFunctions& G() const;  // the connection's settings, through the provider

  std::string SearchField;
  std::string SearchValue;
  std::string SchemaName;
  std::string TempSearchVal;
  TFld* fld = nullptr;
};

}  // namespace qv
