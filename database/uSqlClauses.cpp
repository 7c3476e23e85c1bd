#include "database/uSqlClauses.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <vector>

#include "base/uQvException.h"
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

// The string forms of the engine that runs a statement: its own literals,
// quoted names and comments, so that a quote or keyword inside them is never
// taken for the statement's own.
enum class TDialect {
  Neutral,   // '' doubled in literals, "x", `x` and [x] names, -- and /* */
  Postgres,  // and E'' with backslash escapes, $tag$ texts, nested /* */
  MySql,     // '' and "" literals with backslash escapes, `x` names, # and "-- "
};

TDialect DialectOf(std::string_view dbType) {
  if (dbType == "postgre") return TDialect::Postgres;
  if (dbType == "mysql" || dbType == "mariadb") return TDialect::MySql;
  return TDialect::Neutral;
}

enum class ScanState { Plain, Literal, DoubleQuoted, BackQuoted, Bracketed, LineComment, BlockComment, Dollar };

// The tag of a dollar quote opening at `at` ("$$" or "$name$"); "" when none
// opens there.
std::string_view DollarTag(std::string_view sql, size_t at) {
  if (at > 0 && IsWordChar(sql[at - 1])) return {};
  size_t end = at + 1;
  if (end < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[end])) != 0)) return {};
  while (end < sql.size() && sql[end] != '$' &&
         (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
    ++end;
  if (end >= sql.size() || sql[end] != '$') return {};
  return sql.substr(at, end + 1 - at);
}

// Walks `sql` once in the string forms of `dialect`, calling visit(position,
// plain, depth) for every character: plain is false inside string literals,
// quoted names and comments, their delimiters included; depth counts open
// parentheses. Answers the state it ended in and whether it was sure where
// it stood throughout: not with a literal, quoted name or block comment left
// open at the end, nor with MySQL's executable comment ("/*!"), whose text
// runs.
struct TScanEnd {
  bool certain = true;
  ScanState end = ScanState::Plain;
};
template <typename Visit>
TScanEnd ScanSql(std::string_view sql, TDialect dialect, Visit visit) {
  ScanState state = ScanState::Plain;
  bool escapes = false;  // a backslash escapes the next character of the literal
  bool certain = true;
  int depth = 0, comments = 0;
  std::string_view tag;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    bool closes = false;
    switch (state) {
      case ScanState::Plain:
        if (c == '\'') {
          state = ScanState::Literal;
          escapes = dialect == TDialect::MySql ||
                    (dialect == TDialect::Postgres && i > 0 && (sql[i - 1] == 'e' || sql[i - 1] == 'E') &&
                     (i < 2 || !IsWordChar(sql[i - 2])));
        } else if (c == '"') {
          state = ScanState::DoubleQuoted;
          escapes = dialect == TDialect::MySql;
        } else if (c == '`' && dialect != TDialect::Postgres) {
          state = ScanState::BackQuoted;
        } else if (c == '[' && dialect == TDialect::Neutral) {
          state = ScanState::Bracketed;
        } else if (c == '-' && next == '-' &&
                   (dialect != TDialect::MySql || i + 2 >= sql.size() || IsBlank(sql[i + 2]))) {
          state = ScanState::LineComment;
        } else if (c == '#' && dialect == TDialect::MySql) {
          state = ScanState::LineComment;
        } else if (c == '/' && next == '*') {
          state = ScanState::BlockComment;
          comments = 1;
          if (dialect == TDialect::MySql && i + 2 < sql.size() && sql[i + 2] == '!') certain = false;
          visit(i, false, depth);
          ++i;  // the "*" opens, it does not close
        } else if (c == '$' && dialect == TDialect::Postgres && !(tag = DollarTag(sql, i)).empty()) {
          state = ScanState::Dollar;
          for (size_t k = 0; k + 1 < tag.size(); ++k) visit(i + k, false, depth);
          i += tag.size() - 1;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')' && depth > 0) {
          --depth;
        }
        visit(i, state == ScanState::Plain, depth);
        continue;
      case ScanState::Literal:
      case ScanState::DoubleQuoted:
        if (escapes && c == '\\' && i + 1 < sql.size()) {
          visit(i, false, depth);
          ++i;
        } else {
          closes = c == (state == ScanState::Literal ? '\'' : '"');
        }
        break;
      case ScanState::BackQuoted: closes = c == '`'; break;
      case ScanState::Bracketed: closes = c == ']'; break;
      case ScanState::LineComment: closes = c == '\n'; break;
      case ScanState::BlockComment:
        if (c == '/' && next == '*' && dialect == TDialect::Postgres) {
          ++comments;
          visit(i, false, depth);
          ++i;
        } else if (c == '*' && next == '/') {
          visit(i, false, depth);
          ++i;
          closes = --comments == 0;
        }
        break;
      case ScanState::Dollar:
        if (c == '$' && sql.substr(i, tag.size()) == tag) {
          for (size_t k = 0; k + 1 < tag.size(); ++k) visit(i + k, false, depth);
          i += tag.size() - 1;
          closes = true;
        }
        break;
    }
    visit(i, false, depth);
    if (closes) state = ScanState::Plain;
  }
  return {certain && (state == ScanState::Plain || state == ScanState::LineComment), state};
}

// True when `sql` ends inside a line comment: what is appended to it needs a
// line of its own.
bool EndsInLineComment(std::string_view sql, TDialect dialect) {
  return ScanSql(sql, dialect, [](size_t, bool, int) {}).end == ScanState::LineComment;
}

// `sql` with everything but the outermost plain text replaced by kHidden.
std::string TopLevelMask(std::string_view sql, TDialect dialect) {
  std::string mask(sql);
  ScanSql(sql, dialect, [&](size_t i, bool plain, int depth) {
    if (!plain || depth > 0) mask[i] = kHidden;
  });
  return mask;
}

std::string LoweredOutsideQuotes(std::string_view sql, TDialect dialect) {
  std::string out(sql);
  ScanSql(sql, dialect, [&](size_t i, bool plain, int) {
    if (plain) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
  });
  return out;
}

// The mask of the statement's outermost words, lower-cased.
std::string WordMask(std::string_view sql, TDialect dialect) {
  return TopLevelMask(LoweredOutsideQuotes(sql, dialect), dialect);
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

// `text` with a line break after it when it ends in a line comment, so that
// what follows it is not commented out.
std::string EndedLine(std::string text, TDialect dialect) {
  if (EndsInLineComment(text, dialect)) text += "\n";
  return text;
}

}  // namespace

std::string LowerSqlOutsideQuotes(std::string_view sql, std::string_view dbType) {
  return LoweredOutsideQuotes(sql, DialectOf(dbType));
}

bool ReadsWithCertainty(std::string_view sql, std::string_view dbType) {
  return ScanSql(sql, DialectOf(dbType), [](size_t, bool, int) {}).certain;
}

size_t FindTopLevelPhrase(std::string_view sql, std::string_view phrase, size_t from, std::string_view dbType) {
  if (phrase.empty()) return std::string_view::npos;
  return FindInMask(TopLevelMask(sql, DialectOf(dbType)), phrase, from);
}

namespace {

// The condition into the statement's own where: after the old condition, or
// before it; a new where before the clauses that follow one.
std::string InsertWhere(std::string_view sql, std::string_view condition, bool first, TDialect dialect) {
  const std::string mask = WordMask(sql, dialect);
  const size_t where = FindInMask(mask, "where", 0);
  if (where == std::string::npos) {
    const size_t end = WhereClauseEnd(mask, 0);
    std::string out = EndedLine(TrimRight(sql.substr(0, end)), dialect) + " where " + std::string(condition);
    if (end < sql.size()) out += " " + std::string(sql.substr(end));
    return out;
  }
  const size_t bodyStart = where + 5;
  const size_t end = WhereClauseEnd(mask, bodyStart);
  const std::string old = "(" + EndedLine(Trim(sql.substr(bodyStart, end - bodyStart)), dialect) + ")";
  std::string out = std::string(sql.substr(0, where)) + "where " +
                    (first ? std::string(condition) + " and " + old : old + " and " + std::string(condition));
  if (end < sql.size()) out += " " + std::string(sql.substr(end));
  return out;
}

}  // namespace

std::string AddWhereCondition(std::string_view sql, std::string_view condition, std::string_view dbType) {
  return InsertWhere(sql, condition, false, DialectOf(dbType));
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
std::vector<TBranch> Branches(std::string_view sql, TDialect dialect) {
  const std::string mask = WordMask(sql, dialect);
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

// A branch written in parentheses, "(<inner>)<rest>": its inner statement
// and what follows the parentheses (an order or limit clause of the whole).
struct TWrapped {
  std::string lead, inner, rest;
};
std::optional<TWrapped> Wrapped(const std::string& text, TDialect dialect) {
  size_t open = 0;
  while (open < text.size() && IsBlank(text[open])) ++open;
  if (open >= text.size() || text[open] != '(') return std::nullopt;
  size_t close = std::string::npos;
  ScanSql(text, dialect, [&](size_t i, bool plain, int depth) {
    if (close == std::string::npos && i > open && plain && depth == 0 && text[i] == ')') close = i;
  });
  if (close == std::string::npos) return std::nullopt;
  return TWrapped{text.substr(0, open), text.substr(open + 1, close - open - 1), text.substr(close + 1)};
}

// `sql` with each of its selects (each branch of a set operator, looking
// into a branch in parentheses) replaced by apply(select); the selects are
// numbered in order from 0.
std::string EachSelect(std::string_view sql, TDialect dialect,
                       const std::function<std::string(const std::string&, size_t)>& apply, size_t& number) {
  std::string out;
  for (const TBranch& b : Branches(sql, dialect)) {
    std::string piece;
    if (const std::optional<TWrapped> w = Wrapped(b.text, dialect))
      piece = w->lead + "(" + EndedLine(EachSelect(w->inner, dialect, apply, number), dialect) + ")" + w->rest;
    else
      piece = apply(b.text, number++);
    out += piece;
    if (!b.op.empty()) out += (EndsInLineComment(piece, dialect) ? "\n" : " ") + b.op + " ";
  }
  return out;
}

std::string EachSelect(std::string_view sql, TDialect dialect,
                       const std::function<std::string(const std::string&, size_t)>& apply) {
  size_t number = 0;
  return EachSelect(sql, dialect, apply, number);
}

// The selects of `sql` as EachSelect numbers them.
std::vector<std::string> Selects(std::string_view sql, TDialect dialect) {
  std::vector<std::string> selects;
  EachSelect(sql, dialect, [&](const std::string& select, size_t) {
    selects.push_back(select);
    return select;
  });
  return selects;
}

}  // namespace

size_t SelectBranchCount(std::string_view sql, std::string_view dbType) {
  return Branches(sql, DialectOf(dbType)).size();
}

std::string AddConditionToEveryBranch(std::string_view sql, std::string_view condition, std::string_view dbType) {
  const TDialect dialect = DialectOf(dbType);
  if (!ReadsWithCertainty(sql, dbType))
    throw QvException("The statement's selects cannot be found with certainty: a quote or comment is left open");
  return EachSelect(sql, dialect, [&](const std::string& select, size_t) {
    return InsertWhere(select, condition, true, dialect);
  });
}

bool IsSingleSelect(std::string_view sql, std::string_view dbType) {
  const std::string text = Trim(std::string(sql));
  if (text.size() < 6 || LowerCase(text.substr(0, 6)) != "select" ||
      (text.size() > 6 && IsWordChar(text[6])))
    return false;
  bool single = true;
  size_t end = std::string::npos;  // the first plain ";"
  const TScanEnd scan = ScanSql(text, DialectOf(dbType), [&](size_t i, bool plain, int) {
    if (end != std::string::npos) {
      if (!IsBlank(text[i])) single = false;  // something follows the ";"
    } else if (plain && text[i] == ';') {
      end = i;
    }
  });
  return single && scan.certain;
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

// The bounds of the items of the outermost select list of `sql` and the
// top-level commas between them; no items when it has no select.
struct TSelectList {
  std::vector<size_t> commas;
  size_t start = 0, end = 0;
  size_t Items() const { return start == end ? 0 : commas.size() + 1; }
  size_t From(size_t n) const { return n == 0 ? start : commas[n - 1] + 1; }
  size_t To(size_t n) const { return n == commas.size() ? end : commas[n]; }
};

TSelectList SelectListOf(std::string_view sql, TDialect dialect) {
  TSelectList list;
  const std::string mask = WordMask(sql, dialect);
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

std::string RemoveSelectListItem(std::string_view sql, std::string_view column, std::string_view dbType) {
  if (column.empty()) return std::string(sql);
  const TSelectList list = SelectListOf(sql, DialectOf(dbType));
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

std::string SelectListItemExpression(std::string_view sql, std::string_view column, std::string_view dbType) {
  if (column.empty()) return {};
  const TSelectList list = SelectListOf(sql, DialectOf(dbType));
  const size_t n = NamedItem(sql, list, column);
  if (n == std::string::npos) return {};
  return ItemExpression(sql, list, n);
}

std::string AddItemConditionToEveryBranch(std::string_view sql, std::string_view column,
                                          const std::function<std::string(const std::string&)>& condition,
                                          std::string_view dbType) {
  if (column.empty() || !ReadsWithCertainty(sql, dbType)) return {};
  const TDialect dialect = DialectOf(dbType);
  const std::vector<std::string> selects = Selects(sql, dialect);
  // The first select names the columns of the whole; the others give theirs
  // by place.
  const TSelectList first = SelectListOf(selects[0], dialect);
  const size_t n = NamedItem(selects[0], first, column);
  if (n == std::string::npos) return {};
  std::vector<std::string> items;
  for (const std::string& select : selects) {
    const TSelectList list = SelectListOf(select, dialect);
    if (n >= list.Items()) return {};
    items.push_back(ItemExpression(select, list, n));
  }
  return EachSelect(sql, dialect, [&](const std::string& select, size_t number) {
    return InsertWhere(select, condition(items[number]), true, dialect);
  });
}

}  // namespace qv
