// The SQL of a user's customised list view: one condition's text over the
// form's field aliases (SFLD1 ... SFLD9, SFLD_1_10 ...), the conditions and
// the sort placed into the list view's SQL, the join with the form's list
// SQL at "{viewfilter}", and the aliases replaced by the select-list
// expressions. No request text becomes SQL structure: operators come from a
// fixed set, numbers and dates are read and written back, texts are quoted
// literals, and the caller checks column names. Free functions; safe across
// threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

struct TFld;

// One condition of the request.
struct TConditions {
  std::string fcaption;  // the column's caption as the client shows it
  std::string op;        // comparison operator as sent
  std::string v1, v2;    // values; v2 for between
  std::string ftype;     // "N" numeric, "d"/"D" date, else text
  std::string fname;     // the column's name
  std::string opr;       // "and"/"or" joining it to the ones before; empty for none
};

// The alias of the n-th (from 1) non-hidden field: "SFLD" + n below 10,
// else "SFLD_" + (n mod 10 + 1) + "_" + n.
std::string FieldAlias(int n);
// `text` split at ";" (a final ";" makes no extra piece), each piece
// lower-cased and written as the engine's string literal, joined by ",";
// "''" for an empty text.
std::string QuotedValueList(std::string_view dbType, std::string_view text);
// `op` with one blank before and after.
std::string PadOperator(std::string_view op);

// What a condition's text needs of the call.
struct TConditionContext {
  std::vector<std::string> aliasFields;  // the non-hidden fields' names, in order
  std::string dbType;                    // the connection's engine
  std::string dbDateString;              // the engine's date template (":value")
};

// The text of one condition: the column (an alias for a non-hidden field),
// the operator and the values, after " " + lopr + " " when `lopr` is not
// empty. Raises QvException for an operator outside the fixed set, a
// numeric value that is no number, a date value that is no "dd/mm/yyyy"
// date, or a `lopr` other than "and"/"or". The caller has checked that
// `fname` is a field of the form or a column of the list.
std::string ConditionSQL(const TConditions& cond, const std::string& lopr, const TConditionContext& context);

// The list view's SQL (`sql`, and `source`, the same text) with `condition`
// placed in its where clause of every union branch, before its group by or
// order by (after "{viewfilter}" when it holds the mark), and the sort
// `orderby` `ordtype` replacing or adding its order by. The caller has
// checked `orderby` and `ordtype`.
std::string BuildViewSQL(const std::string& sql, const std::string& source, const std::string& orderby,
                         const std::string& ordtype, const std::string& condition);
// The form's list SQL `listSql` up to its "{viewfilter}" mark and one
// character (`viewSql` up to its own mark when the list has none), followed
// by `viewSql` from right after its mark; the view SQL itself when it holds
// no mark.
std::string MergeAtViewFilter(const std::string& listSql, const std::string& viewSql);

// What the alias replacement reads: the view SQL before replacement, the
// list view's root (its query columns) and the form's field lookup by
// caption or name.
struct TAliasSource {
  std::string sql;
  pugi::xml_node listRoot;
  std::function<const TFld*(const std::string&)> findField;
};
// The select-list expression of column `col` in the view SQL
// ("a1.custname", the expression before " as "), else the table alias and
// field found from the form's field; `col` when neither is found.
std::string GetSQLFieldName(const TAliasSource& source, const std::string& col);
// `source.sql` with each field's alias (entry i of `aliasFields` has the
// alias of i + 1) replaced by its select-list expression.
std::string ReplaceFieldAliases(const TAliasSource& source, const std::vector<std::string>& aliasFields);

}  // namespace qv
