// Text rules of the process engine that both of its sides share: display-text
// placeholders, task-parameter lists, actor filters from data groups, the
// form status table's name and statements, and the open-task lookup's text.
// Free functions; safe across threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::peg {

// True when every character is a letter, a digit or "_" (true for "").
bool IsDynamicParamName(std::string_view text);
// `text` with each placeholder (":" and a name) that `lookup` gives a value
// replaced by it; a resolved value is scanned again. A value that holds its
// own placeholder counts as none, and after `maxSubstitutions` replacements
// the rest stays as written, so a text that keeps bringing placeholders back
// still ends.
std::string FillDynamicParams(const std::string& text,
                              const std::function<std::string(const std::string&)>& lookup,
                              int maxSubstitutions = 256);

// The items of a task-parameter list, split at "," (an item that starts with a
// double quote runs to its closing quote; doubled quotes stand for one).
std::vector<std::string> SplitTaskParams(std::string_view list);
// The item's name (before its first "=") and value (between the first and the
// second "=").
std::string TaskParamName(std::string_view item);
std::string TaskParamValue(std::string_view item);
// `list` with the first occurrence of `name` given `value`, or a new first
// item when the name does not occur.
std::string SetTaskParamValue(const std::string& list, const std::string& name,
                              const std::string& value);
// `text` without its character at 1-based `pos`; unchanged when out of range.
std::string DeleteCharAt(const std::string& text, int pos);

// The field references of a data-group text: items at "~", the part before
// "|", entries at ",", the text after "-(" without the entry's last character.
std::vector<std::string> DataGroupFieldRefs(std::string_view datagrp);
// Items joined by ",", an item with "," or a double quote quoted (inner
// quotes doubled): the reverse of SplitTaskParams.
std::string JoinTaskParams(const std::vector<std::string>& items);
// Filter entries joined as the task rows keep them: entries with "," or a
// double quote quoted, joined by ",", then every "," turned into "~".
std::string JoinActorFilter(const std::vector<std::string>& entries);

// Task names as the parallel and sub-task checks pass them on: each in single
// quotes (inner quotes doubled), joined by ","; and back.
std::string QuotedNames(const std::vector<std::string>& names);
std::vector<std::string> UnquotedNames(std::string_view list);

// True when `name` is a plain SQL name: letters, digits and "_", not empty.
bool IsPlainSqlName(std::string_view name);
// "qvpeg_" and the form id; raises QvException for a form id that is not a
// plain SQL name.
std::string StatusTableName(const std::string& formId);
// The CREATE statement of the status table on the engine `dbType`; "" for
// an engine that has none.
std::string StatusTableCreateSql(std::string_view dbType, const std::string& table);
// The open-task lookup by process, task, type, key value, form and level;
// `lower` is the engine's lower-case function. Parameters :pn :tn :tt :kv :tr :ix.
std::string GetTaskIdSql(std::string_view dbType, const std::string& lower);
// The return lookups' statements on the engine `dbType`; `lower` is the
// engine's lower-case function. Oracle orders outside a common table
// expression and, holding the empty text as null, tests ToUser for null only.
// The make tasks' levels of a record's initiator: :pn :kv :tr :ini.
std::string ReturnToInitiatorSql(std::string_view dbType, const std::string& lower);
// Every engine: the make tasks of a record's level, any form: :pn :kv :ix.
std::string ReturnLevelMakesSql(const std::string& lower);
// A level's tasks of one user (`addressed`: :tu) or of none: :pn :kv :ix :tn.
std::string ReturnToPriorIndexSql(std::string_view dbType, const std::string& lower, bool addressed);
// A named task's rows with the user who acted on each: :pn :kv :tn.
std::string AnyLevelReturnSql(std::string_view dbType, const std::string& lower);

// "1" for an empty sub-index, else the value.
std::string OrOne(const std::string& v);
// A memo's lines trimmed as a whole and each ended by CR-LF.
std::string Rejoined(const std::string& memo);
// A level read from a column: a whole number, written as integers are or
// with a point and zeros after it ("2", "+2", "2.00"); raises "'<text>' is
// not a valid integer value" for any other text ("2.5", "2e0", "", "x").
long Level(const std::string& text);
// Two levels equal as numbers (as texts when either is no number).
bool SameLevel(const std::string& a, const std::string& b);

// The rule lines of a process walk ("if", "else if", "else", "end",
// "break") over the rows in order: the current condition and whether a
// branch of the open block was taken.
struct TRuleLines {
  bool condition = true, branchTaken = false, stop = false;
  // Takes one row's lower-cased command; `holds` evaluates the row's
  // condition when the rule needs it. False for a row that is no rule line.
  bool Step(const std::string& command, const std::function<bool()>& holds);
};

}  // namespace qv::peg
