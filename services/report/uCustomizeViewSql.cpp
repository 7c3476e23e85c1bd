/*
 * Turns a user's conditions and sort into the SQL of a list view by searching and splicing text,
 * without parsing the statement. ConditionSQL writes each condition over short field aliases,
 * BuildViewSQL places the joined text and the sort, and MergeAtViewFilter joins the result to
 * another list SQL at the mark. ReplaceFieldAliases swaps the aliases for real expressions, found
 * in the select list or through the form's field. Writing and replacing both number fields by
 * position, so they need the same fields in the same order. No state is kept between calls.
 */
#include "services/report/uCustomizeViewSql.h"

#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructRecords.h"

namespace qv {

namespace {

constexpr std::string_view kViewFilter = "{viewfilter}";

// `word` must be given in lower case, as only the text is folded. Callers use the offset on the
// original text, which works only while LowerCase keeps the length.
size_t FindLower(const std::string& text, std::string_view word) { return LowerCase(text).find(word); }
// The statement's own "order by", not one of a sub-select or a literal.
size_t FindOrderBy(const std::string& text) { return FindTopLevelPhrase(LowerSqlOutsideQuotes(text), "order by"); }
bool HoldsLower(const std::string& text, std::string_view word) { return FindLower(text, word) != std::string::npos; }

// The text up to and including the mark and the one character after it.
std::string UpToMark(const std::string& text, size_t mark) {
  // The mark is 12 characters long, so a mark at offset 40 keeps the first 53 characters. A mark
  // that ends the text keeps all of it.
  return text.substr(0, std::min(text.size(), mark + kViewFilter.size() + 1));
}

// A number as sent, after checking that it is one.
std::string NumberValue(const std::string& value) {
  double number = 0;
  // The parsed number serves only as the check; the trimmed text itself is returned, so " 1.5"
  // becomes "1.5" and "-2e3" stays as it is. An empty value fails too, which makes both values of
  // a numeric between mandatory.
  if (!TryTextToFloat(value, number)) throw QvException("'" + value + "' is not a valid number");
  return Trim(value);
}

std::string DateValue(const std::string& value, const TConditionContext& context) {
  TDateTime date = 0;
  if (!TryStrToDateTime(Trim(value), TFormatSettings{}, &date))
    throw QvException("'" + value + "' is not a valid date");
  // The date is written anew from its parsed value into the engine's template: with "timestamp
  // ':value'", 31/12/2026 gives timestamp '2026-12-31'.
  return TGeneralFunctions::FindAndReplace(context.dbDateString, ":value",
                                           TGeneralFunctions::ConvertToDBDateValue(context.dbType, date));
}

// Expects the operator trimmed and in lower case. Numeric and date conditions accept just these,
// so "like" or "is null" on them raises.
bool IsComparison(const std::string& op) {
  return op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "between";
}

bool IsSeparator(char c) { return c == ' ' || c == ','; }

}  // namespace

// From 10 on an underscore follows SFLD, so that SFLD1 is no prefix of the alias of field 10,
// SFLD_1_10. ReplaceFieldAliases finds aliases as plain text and would otherwise replace part of
// the longer one.
std::string FieldAlias(int n) {
  if (n < 10) return "SFLD" + std::to_string(n);
  return "SFLD_" + std::to_string(n % 10 + 1) + "_" + std::to_string(n);
}

std::string QuotedValueList(std::string_view dbType, std::string_view text) {
  std::vector<std::string> pieces = SplitAt(text, ';');
  // Drops one empty last piece: "x;" gives 'x', not 'x',''. A lone ";" still leaves one empty
  // piece and gives ''.
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  std::string list;
  for (const std::string& piece : pieces)
    list += (list.empty() ? "" : ",") + QuotedSqlText(dbType, LowerCase(piece));
  return list.empty() ? QuotedSqlText(dbType, "") : list;
}

std::string PadOperator(std::string_view op) { return " " + std::string(op) + " "; }

std::string ConditionSQL(const TConditions& cond, const std::string& lopr, const TConditionContext& context) {
  const std::string lowerLopr = LowerCase(Trim(lopr));
  if (!lowerLopr.empty() && lowerLopr != "and" && lowerLopr != "or")
    throw QvException("The condition on " + cond.fname + " is joined by '" + lopr + "'; use and or or.");
  const std::string prefix = lowerLopr.empty() ? "" : " " + lowerLopr + " ";
  const bool numeric = cond.ftype == "N";
  const bool date = cond.ftype == "d" || cond.ftype == "D";
  int alias = 0;
  // Stops at the first field of that name. `alias` counts from 1, and 0 means the column is no
  // non-hidden field and is written by its own name.
  for (size_t i = 0; i < context.aliasFields.size() && !alias; ++i)
    if (context.aliasFields[i] == cond.fname) alias = static_cast<int>(i) + 1;
  const std::string op = LowerCase(Trim(cond.op));
  const bool between = op == "between";

  if (numeric || date) {
    if (!IsComparison(op))
      throw QvException("The operator '" + cond.op + "' cannot compare " + cond.fname + ".");
    const std::string column = alias ? FieldAlias(alias) : "lower(" + cond.fname + ")";
    auto value = [&](const std::string& v) { return numeric ? NumberValue(v) : DateValue(v, context); };
    std::string text = prefix + column + PadOperator(op) + value(cond.v1);
    if (between) text += " AND " + value(cond.v2);
    return text;
  }
  // Text is compared without regard to case: the column goes through lower() and QuotedValueList
  // lower-cases the values, so the two must stay together.
  const std::string column = "lower(" + (alias ? FieldAlias(alias) : cond.fname) + ")";
  const bool given = !cond.v1.empty();
  auto list = [&](const std::string& v) { return QuotedValueList(context.dbType, v); };
  if (cond.op == "=") return prefix + column + (given ? " in(" + list(cond.v1) + ")" : " is null ");
  if (op == "is null") return prefix + column + (given ? " not in(" + list(cond.v1) + ")" : " is null ");
  // With no value the pattern is '%%', which matches every text but not null.
  if (op == "like") return prefix + column + " Like " + list(given ? "%" + cond.v1 + "%" : "%%");
  if (op == "not like")
    return prefix + column + (given ? " not like " + list("%" + cond.v1 + "%") : " is not null ");
  // Only the first value decides here: when it is empty the second is ignored and the condition
  // becomes "is not null".
  if (between)
    return given ? prefix + "(" + column + " Between " + list(cond.v1) + " and " + list(cond.v2) + ")"
                 : prefix + column + " is not null ";
  if (op == "is not null" || op == "<>")
    return prefix + column + (given ? " not in(" + list(cond.v1) + ")" : " is not null ");
  throw QvException("The operator '" + cond.op + "' cannot compare " + cond.fname + ".");
}

std::string BuildViewSQL(const std::string& sql, const std::string& source, const std::string& orderby,
                         const std::string& ordtype, const std::string& condition) {
  std::string W = sql;
  const std::string& S = source;
  const size_t orderAt = FindOrderBy(S);
  const size_t mark = FindLower(S, kViewFilter);
  if (!condition.empty()) {
    if (HoldsLower(S, "union")) {
      const std::string order = orderAt != std::string::npos ? " " + S.substr(orderAt) + " " : "";
      // The order by is cut off first, since it belongs to the whole union and not to its last
      // branch. The added " union" gives the last branch a closing keyword as well, so the loop
      // can treat it like the others; it is not written to the result.
      std::string rest = (orderAt != std::string::npos ? S.substr(0, orderAt) : S) + " union";
      std::string result;
      while (!rest.empty()) {
        const std::string keyword = HoldsLower(rest, "union all") ? "union all" : "union";
        const size_t at = FindLower(rest, keyword);
        std::string part = rest.substr(0, at);
        rest = Trim(rest.substr(at + keyword.size()));
        std::string group;
        const size_t groupAt = FindLower(part, "group by");
        // The branch's group by is set aside so that the condition lands in front of it, then put
        // back behind the condition.
        if (groupAt != std::string::npos) {
          group = " " + part.substr(groupAt) + " ";
          part = part.substr(0, groupAt);
        }
        // Decided for each branch on its own: one branch may need " where " while the next, which
        // has a where already, needs " AND ".
        part += (HoldsLower(part, "where") ? " AND " : " where ") + condition + group;
        result += part;
        if (!rest.empty()) result += " " + keyword + " ";
      }
      W = result + order;
    } else {
      std::string group, order;
      const size_t groupAt = FindLower(S, "group by");
      if (groupAt != std::string::npos) {
        W = S.substr(0, groupAt);
        group = " " + S.substr(groupAt) + " ";
      }
      // A group by tail runs to the end of the text and so already carries the order by; taking it
      // again here would write it twice.
      if (orderAt != std::string::npos && group.empty()) {
        W = mark != std::string::npos ? UpToMark(S, mark) : S.substr(0, orderAt);
        order = " " + S.substr(orderAt) + " ";
      }
      W += (HoldsLower(S, "where") ? " AND " : " where ") + condition + group + order;
    }
  } else {
    std::string order;
    if (orderAt != std::string::npos) {
      W = mark != std::string::npos ? UpToMark(S, mark) : S.substr(0, orderAt);
      order = " " + S.substr(orderAt) + " ";
    }
    // The blank is added even when there is no order by, so "select a from t" comes back as
    // "select a from t ".
    W += " " + order;
  }
  if (!orderby.empty()) {
    const size_t at = FindOrderBy(W);
    // Searching for "by" from just past "order" copes with any number of blanks between the two
    // words. All that follows "by" is dropped, the old direction included: "order by b desc" with
    // c and asc ends as "order by c asc".
    if (at != std::string::npos)
      W = W.substr(0, LowerCase(W).find("by", at + 5) + 2) + " " + orderby + " " + ordtype;
    else
      W += " order by " + orderby + " " + ordtype;
  }
  return W;
}

std::string MergeAtViewFilter(const std::string& listSql, const std::string& viewSql) {
  const size_t viewMark = FindLower(viewSql, kViewFilter);
  const size_t listMark = FindLower(listSql, kViewFilter);
  // Without the mark in the view SQL there is no tail to join: the list's
  // head alone would drop the view's conditions and sort, so the view SQL
  // stands.
  if (viewMark == std::string::npos) return viewSql;
  const std::string tail = viewSql.substr(viewMark + kViewFilter.size());
  // The head keeps the character after its mark and the tail starts right behind the other mark,
  // so the blank there can appear twice; that is harmless in SQL.
  const std::string head = listMark != std::string::npos ? UpToMark(listSql, listMark) : UpToMark(viewSql, viewMark);
  return head + tail;
}

namespace {

std::string GetTableFieldName(const TAliasSource& source, const std::string& col) {
  const TFld* field = source.findField ? source.findField(col) : nullptr;
  if (!field) return col;
  std::string table = field->Tablename, name = field->FieldName;
  // A field with a source key is selected from its source table, so both table and field name
  // change to that side.
  if (field->SourceKey) {
    table = field->Sourcetable;
    name = field->SourceField;
  }
  const size_t from = source.sql.find("from");
  const std::string tail = from == std::string::npos ? "" : source.sql.substr(from);
  const size_t at = table.empty() ? std::string::npos : tail.find(table);
  std::string alias;
  if (at != std::string::npos) {
    // Looks only at as many characters behind the table name as the name itself has. For salesdtl
    // in "salesdtl b2, customers c3" that is " b2, cus", and the scan stops at the comma with b2.
    const std::string after = Trim(tail.substr(at + table.size(), table.size()));
    for (char c : after) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') break;
      alias += c;
    }
  }
  return alias.empty() ? name : Trim(alias + "." + name);
}

}  // namespace

std::string GetSQLFieldName(const TAliasSource& source, const std::string& col) {
  std::string D = LowerCase(source.sql);
  // Cuts the sort off, so that a name found there is not taken for a select-list entry.
  D = D.substr(0, D.find("order by"));
  const std::string wanted = LowerCase(col);
  std::string N;
  for (pugi::xml_node child : source.listRoot.children()) {
    if (std::string_view(child.attribute("cat").value()) != "querycol") continue;
    if (LowerCase(child.child("a2").text().get()) != wanted && LowerCase(child.child("a3").text().get()) != wanted)
      continue;
    N = LowerCase(child.name());
    // The workflow status column is called wkstatus in the list but app_desc in the SQL.
    if (N == "wkstatus") N = "app_desc";
    break;
  }
  std::string result;
  if (!N.empty()) {
    // Goes from the strictest match to the loosest: ".name,", "name,", "name " and last the bare
    // name. The increment moves past the dot, so that p points at the name in each case.
    size_t p = D.find("." + N + ",");
    if (p != std::string::npos) ++p;
    if (p == std::string::npos) p = D.find(N + ",");
    if (p == std::string::npos) p = D.find(N + " ");
    if (p == std::string::npos) p = D.find(N);
    if (p != std::string::npos && p > 0 && D[p - 1] == '.') {
      size_t start = p - 1;
      while (start > 0 && !IsSeparator(D[start - 1])) --start;
      // Walks back from the dot to a blank or comma: in "select a1.custname," this yields a1, and
      // the result is a1.custname.
      result = D.substr(start, p - 1 - start) + "." + N;
    } else if (p != std::string::npos && p >= 5 && Trim(D.substr(p - 3, 2)) == "as") {
      // For "a2.descr as itemname" p is at itemname, p - 3 at "as" and p - 4 at the blank before
      // it, so walking back from there gives a2.descr.
      const size_t end = p - 4;  // one past the expression's last character
      size_t start = end;
      while (start > 0 && !IsSeparator(D[start - 1])) --start;
      result = D.substr(start, end - start);
    }
  }
  if (result.empty()) result = col;
  // A result without a dot names no table, so the form's field is asked for the table alias.
  if (result.find('.') == std::string::npos) result = GetTableFieldName(source, col);
  return result;
}

std::string ReplaceFieldAliases(const TAliasSource& source, const std::vector<std::string>& aliasFields) {
  std::string result = source.sql;
  for (size_t i = 0; i < aliasFields.size(); ++i) {
    const std::string alias = FieldAlias(static_cast<int>(i) + 1);
    // Both this test and the lookup read the unreplaced SQL, so an earlier replacement cannot
    // influence a later one.
    if (source.sql.find(alias) == std::string::npos) continue;
    // An entry may carry further text after a comma; "custname," is looked up as custname. Without
    // a comma the whole entry is the name.
    const std::string name = aliasFields[i].substr(0, aliasFields[i].find(','));
    result = TGeneralFunctions::FindAndReplace(result, alias, GetSQLFieldName(source, name));
  }
  return result;
}

}  // namespace qv
