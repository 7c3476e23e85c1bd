/*
 * Turns the process engine's stored texts into usable parts and builds the SQL that looks up its
 * tasks. Placeholders in a text are filled through a caller's lookup, while parameter lists, field
 * references and quoted names are taken apart and put together by small scanners. The statement
 * builders only return text with named parameters; running and binding are left to the caller, and
 * the engine name picks the dialect. The return lookups share the helpers NotSkipped and
 * OrderedReturn, so their filter and ordering stay alike. Apart from TRuleLines, whose flags carry
 * over from one rule line to the next, the functions keep no state between calls.
 */
#include "workflow/uQvPEGText.h"

#include <cstdlib>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"

namespace qv::peg {

namespace {
bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Gives the index just past the run of name characters that starts at `from`, or `from` itself
// when there is none, so an empty name shows as a zero-length run.
size_t NameEnd(const std::string& s, size_t from) {
  while (from < s.size() && NameChar(s[from])) ++from;
  return from;
}
// True when `value` holds ":" + name as a whole placeholder.
bool HoldsPlaceholder(const std::string& value, const std::string& name) {
  const std::string p = ":" + name;
  // The name must end exactly where the match ends: for the name "a", the value ":ab" does not
  // count but ":a-b" does. The search moves on by one character, so a later whole match is still
  // found.
  for (size_t at = value.find(p); at != std::string::npos; at = value.find(p, at + 1))
    if (NameEnd(value, at + 1) == at + p.size()) return true;
  return false;
}
}  // namespace

// Empty text passes, as there is no character to reject; IsPlainSqlName adds the test for
// emptiness.
bool IsDynamicParamName(std::string_view text) {
  for (char c : text)
    if (!NameChar(c)) return false;
  return true;
}

// Two copies run side by side: `work` is scanned and loses each colon it has dealt with, `result`
// keeps unfilled placeholders as written. With a = "x" and b empty, ":a-:b" returns "x-:b". Each
// search starts again from the front, so placeholders inside an inserted value are filled too.
std::string FillDynamicParams(const std::string& text,
                              const std::function<std::string(const std::string&)>& lookup,
                              int maxSubstitutions) {
  std::string result = text, work = text;
  int substituted = 0;
  for (size_t at = work.find(':'); at != std::string::npos; at = work.find(':')) {
    const size_t end = NameEnd(work, at + 1);
    const std::string name = work.substr(at + 1, end - at - 1);
    std::string value;
    // Once the limit is reached nothing more is looked up and the remaining colons are only
    // blanked in `work`. This ends the loop even when two values name each other, as a = ":b" and
    // b = ":a" do.
    if (!name.empty() && substituted < maxSubstitutions) {
      value = lookup(name);
      // A value that holds its own placeholder would be expanded again and again, so it is treated
      // as empty and the placeholder stays in the result.
      if (HoldsPlaceholder(value, name)) value.clear();
    }
    if (value.empty()) {
      // The blank takes the place of the colon, so the length does not change and `at` and `end`
      // keep pointing to the same text in both copies.
      work.replace(at, end - at, " " + name);
    } else {
      ++substituted;
      work.replace(at, end - at, value);
      result.replace(at, end - at, value);
    }
  }
  return result;
}

// Splits at commas, with double quotes protecting commas and a doubled quote standing for one. A
// quote opens a quoted part only as the first character of an item. An empty list gives no items,
// but "a," gives "a" and an empty one, because the end is tested after the item is stored.
std::vector<std::string> SplitTaskParams(std::string_view list) {
  std::vector<std::string> items;
  if (list.empty()) return items;
  size_t i = 0;
  while (true) {
    std::string item;
    if (i < list.size() && list[i] == '"') {
      ++i;
      // An unclosed quote runs to the end of the list. Text between a closing quote and the next
      // comma is appended to the item.
      while (i < list.size()) {
        if (list[i] == '"') {
          if (i + 1 < list.size() && list[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += list[i++];
      }
      while (i < list.size() && list[i] != ',') item += list[i++];
    } else {
      while (i < list.size() && list[i] != ',') item += list[i++];
    }
    items.push_back(item);
    if (i >= list.size()) break;
    ++i;  // the comma
  }
  return items;
}

std::string TaskParamName(std::string_view item) {
  return std::string(item.substr(0, item.find('=')));
}

// The value ends at a second "=", so "a=b=c" gives "b"; an item without "=" gives an empty value.
std::string TaskParamValue(std::string_view item) {
  const size_t eq = item.find('=');
  if (eq == std::string_view::npos) return {};
  const size_t next = item.find('=', eq + 1);
  return std::string(item.substr(eq + 1, next == std::string_view::npos ? next : next - eq - 1));
}

std::string SetTaskParamValue(const std::string& list, const std::string& name,
                              const std::string& value) {
  const size_t at = list.find(name);
  if (at == std::string::npos) return name + "=" + value + "," + list;
  const size_t comma = list.find(',', at);
  return list.substr(0, at) + name + "=" + value +
         (comma == std::string::npos ? std::string() : list.substr(comma));
}

// `pos` counts from 1; a position outside the text returns it unchanged.
std::string DeleteCharAt(const std::string& text, int pos) {
  if (pos < 1 || static_cast<size_t>(pos) > text.size()) return text;
  std::string out = text;
  out.erase(static_cast<size_t>(pos) - 1, 1);
  return out;
}

// Groups are parted by "~", only the part of a group before "|" is read, and its entries are
// parted by commas. "g-(f1),(f2)|x~h-(f3)" gives f1, f2 and f3.
std::vector<std::string> DataGroupFieldRefs(std::string_view datagrp) {
  std::vector<std::string> refs;
  size_t start = 0;
  while (start <= datagrp.size()) {
    size_t tilde = datagrp.find('~', start);
    if (tilde == std::string_view::npos) tilde = datagrp.size();
    std::string_view item = datagrp.substr(start, tilde - start);
    item = item.substr(0, item.find('|'));
    size_t e = 0;
    while (e <= item.size() && !item.empty()) {
      size_t comma = item.find(',', e);
      if (comma == std::string_view::npos) comma = item.size();
      const std::string_view entry = item.substr(e, comma - e);
      if (!entry.empty()) {
        const size_t open = entry.find("-(");
        const size_t from = open == std::string_view::npos ? 1 : open + 2;
        // The last character is dropped as the closing bracket without being checked. For
        // "g-(f1)", `from` is 3 and the length 6 - 1 - 3 = 2, giving "f1"; without "-(" only the
        // first character is skipped. An entry too short for this still adds an empty reference,
        // while an empty entry adds none.
        if (entry.size() > from) refs.emplace_back(entry.substr(from, entry.size() - 1 - from));
        else refs.emplace_back();
      }
      e = comma + 1;
    }
    start = tilde + 1;
  }
  return refs;
}

// Writes the form SplitTaskParams reads: items holding a comma or quote are quoted and their
// quotes doubled. A single empty item does not survive the round trip, since it joins to an empty
// list.
std::string JoinTaskParams(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& e = items[i];
    std::string item = e;
    if (e.find_first_of(",\"") != std::string::npos) {
      item = "\"";
      for (char c : e) item += c == '"' ? std::string("\"\"") : std::string(1, c);
      item += "\"";
    }
    out += (i ? "," : "") + item;
  }
  return out;
}

// The swap runs over the joined text, so commas inside quoted entries become "~" as well.
std::string JoinActorFilter(const std::vector<std::string>& entries) {
  std::string out = JoinTaskParams(entries);
  for (char& c : out)
    if (c == ',') c = '~';
  return out;
}

// Inner quotes are doubled, so the names a and O'B give 'a','O''B'. No names give an empty text,
// which a caller placing it between the brackets of an SQL "in" has to allow for.
std::string QuotedNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    out += i ? ",'" : "'";
    for (char c : names[i]) out += c == '\'' ? std::string("''") : std::string(1, c);
    out += "'";
  }
  return out;
}

// Reads back what QuotedNames writes. Whatever stands outside the quotes is skipped, not just
// commas, and an unclosed name runs to the end.
std::vector<std::string> UnquotedNames(std::string_view list) {
  std::vector<std::string> names;
  size_t p = 0;
  while (p < list.size()) {
    if (list[p] != '\'') {
      ++p;
      continue;
    }
    std::string name;
    for (++p; p < list.size(); ++p) {
      if (list[p] == '\'') {
        if (p + 1 < list.size() && list[p + 1] == '\'') {
          name += '\'';
          ++p;
          continue;
        }
        break;
      }
      name += list[p];
    }
    names.push_back(name);
    ++p;  // past the closing quote
  }
  return names;
}

bool IsPlainSqlName(std::string_view name) { return !name.empty() && IsDynamicParamName(name); }

// A table name cannot be bound as a parameter and goes into the statement text itself, so any
// other character in the form id raises before a name is built.
std::string StatusTableName(const std::string& formId) {
  if (!IsPlainSqlName(formId))
    throw QvException("The form id \"" + formId +
                      "\" is not a plain name (letters, digits, underscore); its process status "
                      "table is not written.");
  return "qvpeg_" + formId;
}

std::string StatusTableCreateSql(std::string_view dbType, const std::string& table) {
  if (dbType == "ms sql" || dbType == "mysql" || dbType == "mariadb" || dbType == "postgre")
    return "Create table " + table +
           "(EventDateTime varchar(30),Transid varchar(5),ProcessName varchar(200),KeyValue "
           "varchar(500), Recordid Numeric(16),Status Numeric(1),StatusText "
           "Varchar(4000),WithDrawn Varchar(1))";
  if (dbType == "oracle")
    return "Create table " + table +
           "(EventDateTime varchar2(30),Transid varchar(5),ProcessName varchar2(200),KeyValue "
           "varchar2(500),Recordid Number(16),Status Number(1),StatusText "
           "Varchar2(4000),WithDrawn Varchar2(1))";
  // An engine not listed above gets an empty text instead of a statement.
  return {};
}

// `lower` is the name of the SQL function wrapped around the text columns. The parameters are not
// wrapped, so with a lower-casing function the caller must bind values already in lower case. Rows
// come oldest first, and at equal time and level the highest SubIndexNo leads.
std::string GetTaskIdSql(std::string_view dbType, const std::string& lower) {
  const std::string where =
      " where " + lower + "(t.ProcessName)=:pn and " + lower + "(t.TaskName)=:tn and " + lower +
      "(t.TaskType)=:tt and " + lower + "(t.KeyValue)=:kv and " + lower +
      "(t.Transid)=:tr and t.IndexNo=:ix and not exists (select 1 from QvActiveTaskStatus s "
      "where s.taskid = t.taskid)";
  if (dbType == "oracle")
    return "with opentasks as (select t.TaskId, t.eventdatetime, t.IndexNo, t.SubIndexNo from "
           "QvActiveTasks t" +
           where + ") select TaskId from opentasks order by eventdatetime, IndexNo, SubIndexNo desc";
  return "select t.TaskId from QvActiveTasks t" + where +
         " order by t.eventdatetime, t.IndexNo, t.SubIndexNo desc";
}

namespace {
std::string Lowered(const std::string& lower, const std::string& col) { return lower + "(" + col + ")"; }
// A status row other than "skipped" exists for the task row `t`.
std::string NotSkipped(const std::string& lower) {
  // This asks for a status row to exist, so tasks still open are left out along with the skipped
  // ones.
  return " and exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid and " +
         Lowered(lower, "s.taskstatus") + " <> 'skipped')";
}
// `filtered` (a select from QvActiveTasks t) ordered by `order`, whose
// columns are named without the alias; Oracle orders outside a CTE.
std::string OrderedReturn(std::string_view dbType, const std::string& columns, const std::string& filtered,
                          const std::string& order) {
  if (dbType == "oracle")
    return "with returntasks as (" + filtered + ") select " + columns + " from returntasks order by " + order;
  // Puts the alias before each ordering column: "eventdatetime, indexno" becomes "t.eventdatetime,
  // t.indexno". `columns` plays no part here, as `filtered` already names what it selects.
  std::string prefixed;
  std::istringstream in(order);
  for (std::string part; std::getline(in, part, ',');) {
    part = Trim(part);
    prefixed += (prefixed.empty() ? "t." : ", t.") + part;
  }
  return filtered + " order by " + prefixed;
}
constexpr const char* kReturnOrder = "eventdatetime, indexno, subindexno desc";
}  // namespace

std::string ReturnToInitiatorSql(std::string_view dbType, const std::string& lower) {
  // On Oracle the ordering happens outside the CTE and sees only the columns the CTE selects, so
  // the two further ordering columns must be added to its select list.
  const bool oracle = dbType == "oracle";
  return OrderedReturn(
      dbType, "indexno",
      std::string("select t.indexno") + (oracle ? ", t.eventdatetime, t.subindexno" : "") +
          " from QvActiveTasks t where " + Lowered(lower, "t.processname") + "=:pn and " +
          Lowered(lower, "t.keyvalue") + "=:kv and " + Lowered(lower, "t.tasktype") + "='make' and " +
          Lowered(lower, "t.transid") + "=:tr and " + Lowered(lower, "t.initiator") + "=:ini" + NotSkipped(lower),
      kReturnOrder);
}

std::string ReturnLevelMakesSql(const std::string& lower) {
  return "select t.* from QvActiveTasks t where " + Lowered(lower, "t.processname") + "=:pn and " +
         Lowered(lower, "t.keyvalue") + "=:kv and " + Lowered(lower, "t.tasktype") + "='make' and t.indexno=:ix" +
         NotSkipped(lower) + " order by t.indexno, t.subindexno";
}

// The parameter :tu appears in the statement only when `addressed` is true, so the caller's
// bindings must follow the same flag.
std::string ReturnToPriorIndexSql(std::string_view dbType, const std::string& lower, bool addressed) {
  return OrderedReturn(dbType, "*",
                       "select t.* from QvActiveTasks t where " + Lowered(lower, "t.processname") + "=:pn and " +
                           Lowered(lower, "t.keyvalue") + "=:kv and t.indexno=:ix and " +
                           Lowered(lower, "t.taskname") + "=:tn" +
                           (addressed ? " and " + Lowered(lower, "t.touser") + "=:tu"
                                      : std::string(" and (t.touser is null or t.touser = '')")) +
                           NotSkipped(lower),
                       kReturnOrder);
}

std::string AnyLevelReturnSql(std::string_view dbType, const std::string& lower) {
  // Oracle stores an empty string as null and a comparison with '' is never true there, so its
  // branch tests for null alone.
  const bool oracle = dbType == "oracle";
  // The left join keeps tasks without a status row, with taskacteduser null. The case expression
  // sorts them last, after the acted tasks, newest first.
  return "select t.*, s.username as taskacteduser from QvActiveTasks t left join QvActiveTaskStatus s on "
         "s.taskid = t.taskid where " +
         Lowered(lower, "t.processname") + "=:pn and " + Lowered(lower, "t.keyvalue") + "=:kv and " +
         Lowered(lower, "t.taskname") + "=:tn and (" +
         (oracle ? "t.touser is not null or (t.indexno = 1 and t.touser is null)"
                 : "(t.touser is not null and t.touser <> '') or (t.indexno = 1 and (t.touser is null or "
                   "t.touser = ''))") +
         ") order by case when s.eventdatetime is null then 1 else 0 end, s.eventdatetime desc";
}

std::string OrOne(const std::string& v) { return v.empty() ? "1" : v; }

// Brings mixed line ends to CR LF and ends the last line with one too: "a\nb" becomes
// "a\r\nb\r\n". An empty memo stays empty.
std::string Rejoined(const std::string& memo) {
  std::istringstream in(Trim(memo));
  std::string line, out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\r\n";
  }
  return out;
}

long Level(const std::string& text) {
  // A level column may be read with a scale ("2.00"): a point followed by
  // zeros alone still writes a whole number.
  std::string_view t = TrimView(text);
  // The point must follow a digit and have nothing but zeros behind it, so "2.00" is cut to "2"
  // while "2.50" goes on to the conversion whole.
  if (const size_t point = t.find('.'); point != std::string_view::npos && point > 0 && t[point - 1] >= '0' &&
                                        t[point - 1] <= '9' &&
                                        t.find_first_not_of('0', point + 1) == std::string_view::npos)
    t = t.substr(0, point);
  int level = 0;
  if (!TryTextToInt(t, level)) throw QvException(NotAnIntegerMessage(text));
  return level;
}

// "2" and "2.00" are the same level. If either text is not a whole number, the two are compared as
// plain text and no exception leaves the function.
bool SameLevel(const std::string& a, const std::string& b) {
  try {
    return Level(a) == Level(b);
  } catch (const QvException&) {
    return a == b;
  }
}

// Tracks which branch of a rule block is active: `condition` tells whether the current lines
// apply, `branchTaken` whether a branch has already matched. For a false "if", a true "else if"
// and an "else", `condition` goes false, true, false. One pair of flags serves one block, so an
// inner "if" overwrites the outer one's state.
bool TRuleLines::Step(const std::string& command, const std::function<bool()>& holds) {
  if (command == "if") {
    condition = holds();
    branchTaken = condition;
  } else if (command == "else if") {
    // `holds` is called only if no earlier branch matched, so conditions behind a taken branch are
    // not evaluated.
    condition = branchTaken ? false : !condition;
    if (condition) {
      condition = holds();
      branchTaken = condition;
    }
  } else if (command == "else") {
    if (branchTaken) {
      condition = false;
    } else {
      condition = !condition;
      branchTaken = condition;
    }
  } else if (command == "end") {
    condition = true;
    branchTaken = false;
  } else if (command == "break") {
    stop = true;
    condition = true;
    branchTaken = false;
  } else {
    // False tells the caller that the command is not a control word; the flags are left untouched.
    return false;
  }
  return true;
}

}  // namespace qv::peg
