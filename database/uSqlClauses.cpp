#include "database/uSqlClauses.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "base/uStrUtils.h"

namespace qv {

namespace {

// Stands in the scan mask for every character that is not at the outermost
// level outside quotes; it is neither a word character nor white space.
constexpr char kHidden = '\x01';

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
         c == '@';
}
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class ScanState { Plain, Literal, DoubleQuoted, BackQuoted, Bracketed, LineComment, BlockComment };

// Walks `sql` once, calling visit(position, plain, depth) for every
// character: plain is false inside string literals, quoted names and
// comments, their delimiters included; depth counts open parentheses.
template <typename Visit>
void ScanSql(std::string_view sql, Visit visit) {
  ScanState state = ScanState::Plain;
  int depth = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    bool closes = false;
    switch (state) {
      case ScanState::Plain:
        if (c == '\'') state = ScanState::Literal;
        else if (c == '"') state = ScanState::DoubleQuoted;
        else if (c == '`') state = ScanState::BackQuoted;
        else if (c == '[') state = ScanState::Bracketed;
        else if (c == '-' && next == '-') state = ScanState::LineComment;
        else if (c == '/' && next == '*') state = ScanState::BlockComment;
        else if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        visit(i, state == ScanState::Plain, depth);
        continue;
      case ScanState::Literal: closes = c == '\''; break;
      case ScanState::DoubleQuoted: closes = c == '"'; break;
      case ScanState::BackQuoted: closes = c == '`'; break;
      case ScanState::Bracketed: closes = c == ']'; break;
      case ScanState::LineComment: closes = c == '\n'; break;
      case ScanState::BlockComment:
        if (c == '*' && next == '/') {
          visit(i, false, depth);
          ++i;
          closes = true;
        }
        break;
    }
    visit(i, false, depth);
    if (closes) state = ScanState::Plain;
  }
}

// `sql` with everything but the outermost plain text replaced by kHidden.
std::string TopLevelMask(std::string_view sql) {
  std::string mask(sql);
  ScanSql(sql, [&](size_t i, bool plain, int depth) {
    if (!plain || depth > 0) mask[i] = kHidden;
  });
  return mask;
}

// Length of `phrase` matched at `at` of `mask` as whole words, 0 when not.
size_t PhraseMatch(std::string_view mask, std::string_view phrase, size_t at) {
  if (at > 0 && IsWordChar(mask[at - 1])) return 0;
  size_t m = at;
  for (size_t p = 0; p < phrase.size(); ++p) {
    if (phrase[p] == ' ') {
      if (m >= mask.size() || !IsBlank(mask[m])) return 0;
      while (m < mask.size() && IsBlank(mask[m])) ++m;
      continue;
    }
    if (m >= mask.size() || mask[m] != phrase[p]) return 0;
    ++m;
  }
  if (m < mask.size() && IsWordChar(mask[m])) return 0;
  return m - at;
}

size_t FindInMask(std::string_view mask, std::string_view phrase, size_t from) {
  for (size_t at = from; at < mask.size(); ++at)
    if (mask[at] == phrase[0] && PhraseMatch(mask, phrase, at) > 0) return at;
  return std::string_view::npos;
}

// Where the WHERE clause that starts at or after `from` ends.
size_t WhereClauseEnd(std::string_view mask, size_t from) {
  static constexpr std::string_view kFollowers[] = {
      "group by", "having", "window", "union", "intersect", "except", "minus",
      "order by", "limit", "offset", "fetch", "for update"};
  size_t end = mask.size();
  for (std::string_view word : kFollowers) end = std::min(end, FindInMask(mask, word, from));
  return end;
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

}  // namespace

std::string LowerSqlOutsideQuotes(std::string_view sql) {
  std::string out(sql);
  ScanSql(sql, [&](size_t i, bool plain, int) {
    if (plain) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
  });
  return out;
}

size_t FindTopLevelPhrase(std::string_view sql, std::string_view phrase, size_t from) {
  if (phrase.empty()) return std::string_view::npos;
  return FindInMask(TopLevelMask(sql), phrase, from);
}

namespace {

// The condition into the statement's own where: after the old condition, or
// before it; a new where before the clauses that follow one.
std::string InsertWhere(std::string_view sql, std::string_view condition, bool first) {
  const std::string mask = TopLevelMask(LowerSqlOutsideQuotes(sql));
  const size_t where = FindInMask(mask, "where", 0);
  if (where == std::string::npos) {
    const size_t end = WhereClauseEnd(mask, 0);
    std::string out = TrimRight(sql.substr(0, end)) + " where " + std::string(condition);
    if (end < sql.size()) out += " " + std::string(sql.substr(end));
    return out;
  }
  const size_t bodyStart = where + 5;
  const size_t end = WhereClauseEnd(mask, bodyStart);
  const std::string old = "(" + Trim(sql.substr(bodyStart, end - bodyStart)) + ")";
  std::string out = std::string(sql.substr(0, where)) + "where " +
                    (first ? std::string(condition) + " and " + old : old + " and " + std::string(condition));
  if (end < sql.size()) out += " " + std::string(sql.substr(end));
  return out;
}

}  // namespace

std::string AddWhereCondition(std::string_view sql, std::string_view condition) {
  return InsertWhere(sql, condition, false);
}

namespace {

// One select of a compound statement and the set operator that follows it
// ("" after the last).
struct TBranch {
  std::string text;
  std::string op;
};

// The selects of `sql` joined at its outermost UNION, INTERSECT, EXCEPT or
// MINUS; one branch for a plain select.
std::vector<TBranch> Branches(std::string_view sql) {
  const std::string mask = TopLevelMask(LowerSqlOutsideQuotes(sql));
  std::vector<TBranch> branches;
  size_t start = 0;
  for (;;) {
    size_t next = std::string::npos;
    size_t wordEnd = 0;
    for (std::string_view op : {"union all", "union", "intersect", "except", "minus"}) {
      const size_t at = FindInMask(mask, op, start);
      if (at < next || (at == next && at != std::string::npos && at + op.size() > wordEnd)) {
        next = at;
        wordEnd = at + PhraseMatch(mask, op, at);
      }
    }
    if (next == std::string::npos) break;
    branches.push_back({TrimRight(sql.substr(start, next - start)), std::string(sql.substr(next, wordEnd - next))});
    start = wordEnd;
    while (start < sql.size() && IsBlank(sql[start])) ++start;
  }
  branches.push_back({std::string(sql.substr(start)), ""});
  return branches;
}

// The branches with condition(branch number) first in each one's WHERE.
std::string JoinedWithConditions(const std::vector<TBranch>& branches,
                                 const std::function<std::string(size_t)>& condition) {
  std::string out;
  for (size_t n = 0; n < branches.size(); ++n) {
    out += InsertWhere(branches[n].text, condition(n), true);
    if (!branches[n].op.empty()) out += " " + branches[n].op + " ";
  }
  return out;
}

}  // namespace

std::string AddConditionToEveryBranch(std::string_view sql, std::string_view condition) {
  return JoinedWithConditions(Branches(sql), [&](size_t) { return std::string(condition); });
}

bool IsSingleSelect(std::string_view sql) {
  const std::string text = Trim(std::string(sql));
  if (text.size() < 6 || LowerCase(text.substr(0, 6)) != "select" ||
      (text.size() > 6 && IsWordChar(text[6])))
    return false;
  bool single = true;
  size_t end = std::string::npos;  // the first plain ";"
  ScanSql(text, [&](size_t i, bool plain, int) {
    if (end != std::string::npos) {
      if (!IsBlank(text[i])) single = false;  // something follows the ";"
    } else if (plain && text[i] == ';') {
      end = i;
    }
  });
  return single;
}

bool OddQuotes(std::string_view text) {
  size_t quotes = 0;
  for (char c : text) quotes += c == '\'';
  return quotes % 2 == 1;
}

namespace {

// The name an item of a select list stands under: its last word, when that
// word is the whole item, follows a "." or a blank (an alias), and nothing
// but blanks follows it; "" for an expression that ends otherwise.
std::string_view ItemName(std::string_view item) {
  size_t end = item.size();
  while (end > 0 && IsBlank(item[end - 1])) --end;
  size_t start = end;
  while (start > 0 && IsWordChar(item[start - 1])) --start;
  if (start == end) return {};
  if (start > 0 && item[start - 1] != '.' && !IsBlank(item[start - 1])) return {};
  return item.substr(start, end - start);
}

}  // namespace

namespace {

// The bounds of the items of the outermost select list of `sql` and the
// top-level commas between them; no items when it has no select.
struct TSelectList {
  std::vector<size_t> commas;
  size_t start = 0, end = 0;
  size_t Items() const { return start == end ? 0 : commas.size() + 1; }
  size_t From(size_t n) const { return n == 0 ? start : commas[n - 1] + 1; }
  size_t To(size_t n) const { return n == commas.size() ? end : commas[n]; }
};

TSelectList SelectListOf(std::string_view sql) {
  TSelectList list;
  const std::string mask = TopLevelMask(LowerSqlOutsideQuotes(sql));
  const size_t select = FindInMask(mask, "select", 0);
  if (select == std::string::npos) return list;
  list.start = select + 6;
  // A quantifier belongs to the select, not to its first item.
  size_t word = list.start;
  while (word < mask.size() && IsBlank(mask[word])) ++word;
  for (std::string_view quantifier : {"distinct", "all"})
    if (const size_t length = PhraseMatch(mask, quantifier, word); length > 0) {
      list.start = word + length;
      break;
    }
  list.end = FindInMask(mask, "from", list.start);
  if (list.end == std::string::npos) list.end = sql.size();
  for (size_t i = list.start; i < list.end; ++i)
    if (mask[i] == ',') list.commas.push_back(i);
  return list;
}

// The index of the item named `column`; npos when none.
size_t NamedItem(std::string_view sql, const TSelectList& list, std::string_view column) {
  for (size_t n = 0; n < list.Items(); ++n)
    if (SameText(ItemName(sql.substr(list.From(n), list.To(n) - list.From(n))), column)) return n;
  return std::string::npos;
}

}  // namespace

std::string RemoveSelectListItem(std::string_view sql, std::string_view column) {
  if (column.empty()) return std::string(sql);
  const TSelectList list = SelectListOf(sql);
  const size_t n = NamedItem(sql, list, column);
  // The item goes with the comma before it; the first item with the one
  // after it; a lone item stays, or the statement would have no list.
  if (n == std::string::npos || list.commas.empty()) return std::string(sql);
  const std::vector<size_t>& commas = list.commas;
  const size_t from = list.From(n);
  std::string out(sql);
  if (n == 0) {
    out.erase(from, commas[0] + 1 - from);
    out.insert(from, " ");
  } else {
    // The last item keeps the blanks before the clause that follows it.
    size_t end = list.To(n);
    if (n == commas.size())
      while (end > from && IsBlank(sql[end - 1])) --end;
    out.erase(commas[n - 1], end - commas[n - 1]);
  }
  return out;
}

namespace {

// Item n of `list` over `sql` without its alias, as SelectListItemExpression
// answers it.
std::string ItemExpression(std::string_view sql, const TSelectList& list, size_t n) {
  std::string item = Trim(std::string(sql.substr(list.From(n), list.To(n) - list.From(n))));
  // The alias goes (with an "as" before it); a column named so stays whole.
  const std::string_view name = ItemName(item);
  const size_t nameAt = item.size() - name.size();
  if (nameAt == 0 || item[nameAt - 1] == '.') return item;
  item = Trim(item.substr(0, nameAt));
  if (item.size() > 3 && SameText(std::string_view(item).substr(item.size() - 3), " as"))
    item = Trim(item.substr(0, item.size() - 3));
  return item;
}

}  // namespace

std::string SelectListItemExpression(std::string_view sql, std::string_view column) {
  if (column.empty()) return {};
  const TSelectList list = SelectListOf(sql);
  const size_t n = NamedItem(sql, list, column);
  if (n == std::string::npos) return {};
  return ItemExpression(sql, list, n);
}

std::string AddItemConditionToEveryBranch(std::string_view sql, std::string_view column,
                                          const std::function<std::string(const std::string&)>& condition) {
  if (column.empty()) return {};
  const std::vector<TBranch> branches = Branches(sql);
  const TSelectList first = SelectListOf(branches[0].text);
  // The first select names the columns of the whole; the others give theirs
  // by place.
  const size_t n = NamedItem(branches[0].text, first, column);
  if (n == std::string::npos) return {};
  std::vector<std::string> items;
  for (const TBranch& b : branches) {
    const TSelectList list = SelectListOf(b.text);
    if (n >= list.Items()) return {};
    items.push_back(ItemExpression(b.text, list, n));
  }
  return JoinedWithConditions(branches, [&](size_t branch) { return condition(items[branch]); });
}

}  // namespace qv
