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

class TGeneralFunctions;

// One condition element of an access row ("c1" of "tc"): field, data type
// letter, operator, letter and its bounds (a "btw" text split in two), and
// where it stands: its element's name and the role whose row holds it.
struct TLetterCondition {
  std::string f, d, op, a, low, high;
  std::string name, role;
};

// The condition elements of every role of an access document, in order.
std::vector<TLetterCondition> ReadLetterConditions(const pugi::xml_document& access);

// The items of a condition's "in"/"notin" list: the text split at commas, up
// to the first empty item.
std::vector<std::string> LetterListItems(const std::string& text);

// Why condition c cannot be applied as written on form sd, "" when it can:
// its operator is none the letters know; its field is no field of the form
// with a column of plain SQL names; a "btw" lacks a bound, an "in" or
// "notin" its items; or a number's or date's value does not read as one. A
// condition that cannot be applied and whose letter restricts ("n", "v" or
// "e") hides every record of the form on every road, as if it held with
// "n": a rule that cannot be applied never lifts.
std::string LetterFault(const TLetterCondition& c, TStructDef& sd);

// True for a letter that restricts a record: "n", "v" or "e".
bool RestrictingLetter(const std::string& letter);

// Writes the host's failed-call line for condition c of form `form`, which
// cannot be applied (`fault`, LetterFault's), once per call of `gf`: the
// operator learns which letter hides the form's records and why. Never
// raises.
void ReportUnappliedLetter(TGeneralFunctions& gf, const std::string& form, const TLetterCondition& c,
                           const std::string& fault);

// The value of variable `name` (any case) as the login of the call's user
// sets it, where a condition names it by ":" and it is no field of the form:
// a system variable of the session (its user, group, roles, years, ...) or
// an application variable the login works out for him (the project's, his
// global variables, the configuration parameters); "" of type "c" for a name
// the login sets not. Never a value the request sent. Read on parser's
// provider once a call; raises when they cannot be read.
struct TLetterValue {
  std::string value;
  char type = 'c';
};
TLetterValue LetterVariable(TEVAL& parser, const std::string& name);

// The ":" names condition c reads that are no field of form sd (every one
// without a form): the names whose values are LetterVariable's.
std::vector<std::string> LetterVariableNames(const TLetterCondition& c, TStructDef* sd);

// The SQL that holds where condition c does not, with "$$field$$" in place
// of its column, for engine dbType: values are quoted as data for the
// engine, a ":" reference stays for FramedHiddenCondition. "" for an
// operator it does not know.
std::string HidingConditionSql(std::string_view dbType, const TLetterCondition& c);

// `sql` (of HidingConditionSql for c) with its field's column of form sd
// ("table.column", the source table for a source key) and each ":" bound
// filled: a field's column, or the LetterVariable of that name as data. ""
// when c's field has no column (LetterFault).
std::string FramedHiddenCondition(std::string sql, const TLetterCondition& c, TStructDef& sd, TEVAL& parser);

// The conjunction of the framed hiding conditions ("n") of access over form
// sd: it holds on the records the letter lets the user view; one that holds
// on none ("1 = 0") for a restricting condition that cannot be applied
// (reported through parser's call). "" when no condition hides a record.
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
// takes from it is not true there), else 0; 1 for a condition that cannot
// be applied (LetterFault), 0 for any other that is not OnPrimaryRow. No row
// when the record is not stored.
std::string StoredConditionsSql(const std::vector<TLetterCondition>& conditions, TStructDef& sd, TEVAL& parser,
                                std::string_view dbType, const std::string& id);

}  // namespace qv
