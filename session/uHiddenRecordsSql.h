// The SQL side of a user's letter on a form: each condition of a role's
// access row that hides a record ("n"), written as the SQL condition that
// holds on the records it lets through, in the form's table names. Both the
// form service (searches, exports) and the report service (list views) ask
// it, so that a list of records leaves out what the letter hides wherever it
// is listed. Free functions; safe across threads on objects of one call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TEVAL;
class TStructDef;

// One condition element of an access row ("c1" of "tc"): field, data type
// letter, operator, letter and its bounds (a "btw" text split in two).
struct TLetterCondition {
  std::string f, d, op, a, low, high;
};

// The condition elements of every role of an access document, in order.
std::vector<TLetterCondition> ReadLetterConditions(const pugi::xml_document& access);

// The items of a condition's "in"/"notin" list: the text split at commas, up
// to the first empty item.
std::vector<std::string> LetterListItems(const std::string& text);

// The SQL that holds where condition c does not, with "$$field$$" in place
// of its column, for engine dbType: values are quoted as data for the
// engine, a ":" reference stays for FramedHiddenCondition. "" for an
// operator it does not know.
std::string HidingConditionSql(std::string_view dbType, const TLetterCondition& c);

// `sql` (of HidingConditionSql for c) with its field's column of form sd
// ("table.column", the source table for a source key) and each ":" bound
// filled: a field's column, or the value of parser's variable as data.
std::string FramedHiddenCondition(std::string sql, const TLetterCondition& c, TStructDef& sd, TEVAL& parser);

// The conjunction of the framed hiding conditions ("n") of access over form
// sd: it holds on the records the letter lets the user view. "" when no
// condition hides a record.
std::string ViewableRecordsSql(const pugi::xml_document& access, TStructDef& sd, TEVAL& parser,
                               std::string_view dbType);

// The primary table of form sd as a statement names it (with the form's
// schema), the table in which the lists look up the records a letter hides.
std::string RecordsTable(TStructDef& sd);

// True when the stored row of form sd's primary table alone answers
// condition c: its field, and a field it names by ":", are columns of that
// table (not a source key's text, not a grid's or another table's column).
bool OnPrimaryRow(const TLetterCondition& c, TStructDef& sd);

// The select of the stored record whose id is the number `id` (as text) of
// form sd answering, for each of
// `conditions` in order, a column "qvc<n>" (n from 0): 1 where the condition
// holds on the record as the lists judge it (the SQL that ViewableRecordsSql
// takes from it is not true there), else 0; 0 as well for a condition that
// is not OnPrimaryRow or whose operator the SQL does not know. No row when
// the record is not stored.
std::string StoredConditionsSql(const std::vector<TLetterCondition>& conditions, TStructDef& sd, TEVAL& parser,
                                std::string_view dbType, const std::string& id);

}  // namespace qv
