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
  const unsigned char u = static_cast<unsigned char>(c);
  // The bytes of a non-ASCII letter stand in names on every engine.
  return std::isalnum(u) || u >= 0x80 || c == '_' || c == '$' || c == '#' || c == '@';
}
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// PostgreSQL's letters of names and dollar-quote tags: a name goes on with
// digits and "$", a tag with digits.
bool IsPgNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 || c == '_';
}

// The string forms of the engine that runs a statement: its own literals,
// quoted names and comments, so that a quote or keyword inside them is never
// taken for the statement's own.
enum class TDialect {
  Neutral,   // '' doubled in literals, "x", `x` and [x] names, -- and /* */
  Postgres,  // and E'' with backslash escapes, $tag$ texts, nested /* */
  MySql,     // '' and "" literals with backslash escapes, `x` names, # and "-- ", /*! */
};

TDialect DialectOf(std::string_view dbType) {
  if (dbType == "postgre") return TDialect::Postgres;
  if (dbType == "mysql" || dbType == "mariadb") return TDialect::MySql;
  return TDialect::Neutral;
}

// A reading as the scan uses it.
struct TRules {
  explicit TRules(const TSqlReading& reading)
      : dialect(DialectOf(reading.DbType)),
        backslash(reading.BackslashEscapes),
        ansiQuotes(reading.AnsiQuotes),
        mariaDb(reading.MariaDb),
        version(reading.ServerVersion) {}
  TDialect dialect;
  bool backslash, ansiQuotes, mariaDb;
  unsigned long version;
};

enum class ScanState { Plain, Literal, DoubleQuoted, BackQuoted, Bracketed, LineComment, BlockComment, Dollar };

// The tag of a dollar quote opening at `at` ("$$" or "$name$"); "" when none
// opens there.
std::string_view DollarTag(std::string_view sql, size_t at) {
  size_t end = at + 1;
  if (end < sql.size() && !IsPgNameStart(sql[end]) && sql[end] != '$') return {};
  while (end < sql.size() && (IsPgNameStart(sql[end]) || IsDigit(sql[end]))) ++end;
  if (end >= sql.size() || sql[end] != '$') return {};
  return sql.substr(at, end + 1 - at);
}

// The length of the number that begins at `at`, after no letter of a name:
// digits with a fraction or an exponent, or plain digits but where the
// engine reads what follows them as the same name (MySQL's "1abc"); 0 when
// none begins there. A word right after a number is a word of its own
// ("1.5union" is 1.5 and union).
size_t NumberLength(std::string_view sql, size_t at, TDialect dialect) {
  size_t end = at;
  bool fraction = false, exponent = false;
  while (end < sql.size() && IsDigit(sql[end])) ++end;
  if (end < sql.size() && sql[end] == '.') {
    fraction = true;
    ++end;
    while (end < sql.size() && IsDigit(sql[end])) ++end;
  }
  if (end == at || (fraction && end == at + 1)) return 0;
  if (end < sql.size() && (sql[end] == 'e' || sql[end] == 'E')) {
    size_t digits = end + 1;
    if (digits < sql.size() && (sql[digits] == '+' || sql[digits] == '-')) ++digits;
    if (digits < sql.size() && IsDigit(sql[digits])) {
      exponent = true;
      end = digits;
      while (end < sql.size() && IsDigit(sql[end])) ++end;
    }
  }
  if (dialect == TDialect::MySql && !fraction && !exponent && end < sql.size() && IsWordChar(sql[end])) return 0;
  return end - at;
}

// An executable comment that opens at `at` ("/*!", MariaDB's "/*M!", either
// with a version of five or six digits), and whether its text runs.
struct TExecutable {
  enum Kind { None, Runs, Skipped, Unknown } kind = None;
  size_t length = 0;  // of its opening, the version included
};
TExecutable ExecutableComment(std::string_view sql, size_t at, const TRules& rules) {
  size_t p = at + 2;
  const bool mariaDbs = p + 1 < sql.size() && sql[p] == 'M' && sql[p + 1] == '!';
  if (mariaDbs) ++p;
  if (p >= sql.size() || sql[p] != '!') return {};
  ++p;
  size_t digits = 0;
  while (digits < 6 && p + digits < sql.size() && IsDigit(sql[p + digits])) ++digits;
  if (digits < 5) digits = 0;  // fewer digits are the comment's text, which runs
  // How MySQL itself reads versions and "/*M!" is not known here.
  if (!rules.mariaDb)
    return mariaDbs || digits > 0 ? TExecutable{TExecutable::Unknown, 0} : TExecutable{TExecutable::Runs, p - at};
  if (digits == 0) return {TExecutable::Runs, p - at};
  if (rules.version == 0) return {TExecutable::Unknown, 0};
  const unsigned long version = std::stoul(std::string(sql.substr(p, digits)));
  // MariaDB passes over MySQL's versions from 5.7 on, but in its own comments.
  const bool runs = version <= rules.version && (version < 50700 || version > 99999 || mariaDbs);
  return {runs ? TExecutable::Runs : TExecutable::Skipped, p + digits - at};
}

// Walks `sql` once as `rules` read it, calling visit(position, plain,
// depth) for every character: plain is false inside string literals,
// numbers, quoted names and comments, their delimiters included (and the
// marks of an executable comment whose text runs); depth counts open
// parentheses. Answers the state it ended in and whether it was sure where
// it stood throughout: not with a literal, quoted name, block comment or
// executable comment left open at the end, nor with an executable comment
// whose running it cannot tell or that stands in another.
struct TScanEnd {
  bool certain = true;
  ScanState end = ScanState::Plain;
};
template <typename Visit>
TScanEnd ScanSql(std::string_view sql, const TRules& rules, Visit visit) {
  const TDialect dialect = rules.dialect;
  ScanState state = ScanState::Plain;
  bool escapes = false;  // a backslash escapes the next character of the literal
  bool certain = true;
  bool inName = false;      // PostgreSQL: the plain text before is a name, which a "$" goes on
  bool executing = false;   // inside an executable comment whose text runs
  bool skipping = false;    // the block comment is an executable one that does not run
  int depth = 0, comments = 0;
  std::string_view tag;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    bool closes = false;
    switch (state) {
      case ScanState::Plain: {
        const bool afterWord = i > 0 && (IsWordChar(sql[i - 1]) || sql[i - 1] == '.');
        if (c == '\'') {
          state = ScanState::Literal;
          escapes = (dialect == TDialect::MySql && rules.backslash) ||
                    (dialect == TDialect::Postgres &&
                     (rules.backslash || (i > 0 && (sql[i - 1] == 'e' || sql[i - 1] == 'E') &&
                                          (i < 2 || !IsWordChar(sql[i - 2])))));
        } else if (c == '"') {
          state = ScanState::DoubleQuoted;
          escapes = dialect == TDialect::MySql && !rules.ansiQuotes && rules.backslash;
        } else if (c == '`' && dialect != TDialect::Postgres) {
          state = ScanState::BackQuoted;
        } else if (c == '[' && dialect == TDialect::Neutral) {
          state = ScanState::Bracketed;
        } else if (c == '-' && next == '-' &&
                   (dialect != TDialect::MySql || i + 2 >= sql.size() || IsBlank(sql[i + 2]) ||
                    std::iscntrl(static_cast<unsigned char>(sql[i + 2])))) {
          state = ScanState::LineComment;
        } else if (c == '#' && dialect == TDialect::MySql) {
          state = ScanState::LineComment;
        } else if (c == '/' && next == '*') {
          const TExecutable run =
              dialect == TDialect::MySql ? ExecutableComment(sql, i, rules) : TExecutable{};
          if (run.kind != TExecutable::None && executing) certain = false;  // the server refuses one in another
          if (run.kind == TExecutable::Runs) {
            executing = true;
            for (size_t k = 0; k < run.length; ++k) visit(i + k, false, depth);
            i += run.length - 1;
            inName = false;
            continue;
          }
          if (run.kind == TExecutable::Unknown) certain = false;
          state = ScanState::BlockComment;
          skipping = run.kind == TExecutable::Skipped;
          comments = 1;
          visit(i, false, depth);
          ++i;  // the "*" opens, it does not close
        } else if (c == '*' && next == '/' && executing) {
          // A select cut there is read on its own, where "*/*" would open a comment.
          if (i + 2 < sql.size() && sql[i + 2] == '*') certain = false;
          executing = false;
          visit(i, false, depth);
          visit(++i, false, depth);
          inName = false;
          continue;
        } else if (c == '$' && dialect == TDialect::Postgres && !inName && !(tag = DollarTag(sql, i)).empty()) {
          state = ScanState::Dollar;
          for (size_t k = 0; k + 1 < tag.size(); ++k) visit(i + k, false, depth);
          i += tag.size() - 1;
        } else if (const size_t number = afterWord ? 0 : NumberLength(sql, i, dialect); number > 0) {
          for (size_t k = 0; k < number; ++k) visit(i + k, false, depth);
          i += number - 1;
          inName = false;
          continue;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')' && depth > 0) {
          --depth;
        }
        inName = state == ScanState::Plain && (inName ? IsPgNameStart(c) || IsDigit(c) || c == '$' : IsPgNameStart(c));
        visit(i, state == ScanState::Plain, depth);
        continue;
      }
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
        // PostgreSQL nests comments; MariaDB one level in an executable
        // comment it passes over.
        if (c == '/' && next == '*' && (dialect == TDialect::Postgres || (skipping && comments == 1))) {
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
    if (closes) {
      state = ScanState::Plain;
      inName = false;
    }
  }
  return {certain && !executing && (state == ScanState::Plain || state == ScanState::LineComment), state};
}

// True when `sql` ends inside a line comment: what is appended to it needs a
// line of its own.
bool EndsInLineComment(std::string_view sql, const TRules& rules) {
  return ScanSql(sql, rules, [](size_t, bool, int) {}).end == ScanState::LineComment;
}

// `sql` with everything but the outermost plain text replaced by kHidden.
std::string TopLevelMask(std::string_view sql, const TRules& rules) {
  std::string mask(sql);
  ScanSql(sql, rules, [&](size_t i, bool plain, int depth) {
    if (!plain || depth > 0) mask[i] = kHidden;
  });
  return mask;
}

std::string LoweredOutsideQuotes(std::string_view sql, const TRules& rules) {
  std::string out(sql);
  ScanSql(sql, rules, [&](size_t i, bool plain, int) {
    if (plain) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
  });
  return out;
}

// The mask of the statement's outermost words, lower-cased.
std::string WordMask(std::string_view sql, const TRules& rules) {
  return TopLevelMask(LoweredOutsideQuotes(sql, rules), rules);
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
std::string EndedLine(std::string text, const TRules& rules) {
  if (EndsInLineComment(text, rules)) text += "\n";
  return text;
}

}  // namespace

TSqlReading::TSqlReading(std::string_view dbType)
    : DbType(dbType), BackslashEscapes(dbType == "mysql" || dbType == "mariadb"), MariaDb(dbType == "mariadb") {}

std::string LowerSqlOutsideQuotes(std::string_view sql, const TSqlReading& reading) {
  return LoweredOutsideQuotes(sql, TRules(reading));
}

bool ReadsWithCertainty(std::string_view sql, const TSqlReading& reading) {
  return ScanSql(sql, TRules(reading), [](size_t, bool, int) {}).certain;
}

size_t FindTopLevelPhrase(std::string_view sql, std::string_view phrase, size_t from, const TSqlReading& reading) {
  if (phrase.empty()) return std::string_view::npos;
  return FindInMask(TopLevelMask(sql, TRules(reading)), phrase, from);
}

namespace {

// The condition into the statement's own where: after the old condition, or
// before it; a new where before the clauses that follow one.
std::string InsertWhere(std::string_view sql, std::string_view condition, bool first, const TRules& rules) {
  const std::string mask = WordMask(sql, rules);
  const size_t where = FindInMask(mask, "where", 0);
  if (where == std::string::npos) {
    const size_t end = WhereClauseEnd(mask, 0);
    std::string out = EndedLine(TrimRight(sql.substr(0, end)), rules) + " where " + std::string(condition);
    if (end < sql.size()) out += " " + std::string(sql.substr(end));
    return out;
  }
  const size_t bodyStart = where + 5;
  const size_t end = WhereClauseEnd(mask, bodyStart);
  const std::string old = "(" + EndedLine(Trim(sql.substr(bodyStart, end - bodyStart)), rules) + ")";
  std::string out = std::string(sql.substr(0, where)) + "where " +
                    (first ? std::string(condition) + " and " + old : old + " and " + std::string(condition));
  if (end < sql.size()) out += " " + std::string(sql.substr(end));
  return out;
}

}  // namespace

std::string AddWhereCondition(std::string_view sql, std::string_view condition, const TSqlReading& reading) {
  return InsertWhere(sql, condition, false, TRules(reading));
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
std::vector<TBranch> Branches(std::string_view sql, const TRules& rules) {
  const std::string mask = WordMask(sql, rules);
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
std::optional<TWrapped> Wrapped(const std::string& text, const TRules& rules) {
  size_t open = 0;
  while (open < text.size() && IsBlank(text[open])) ++open;
  if (open >= text.size() || text[open] != '(') return std::nullopt;
  size_t close = std::string::npos;
  ScanSql(text, rules, [&](size_t i, bool plain, int depth) {
    if (close == std::string::npos && i > open && plain && depth == 0 && text[i] == ')') close = i;
  });
  if (close == std::string::npos) return std::nullopt;
  return TWrapped{text.substr(0, open), text.substr(open + 1, close - open - 1), text.substr(close + 1)};
}

// `sql` with each of its selects (each branch of a set operator, looking
// into a branch in parentheses) replaced by apply(select); the selects are
// numbered in order from 0.
std::string EachSelect(std::string_view sql, const TRules& rules,
                       const std::function<std::string(const std::string&, size_t)>& apply, size_t& number) {
  std::string out;
  for (const TBranch& b : Branches(sql, rules)) {
    std::string piece;
    if (const std::optional<TWrapped> w = Wrapped(b.text, rules))
      piece = w->lead + "(" + EndedLine(EachSelect(w->inner, rules, apply, number), rules) + ")" + w->rest;
    else
      piece = apply(b.text, number++);
    out += piece;
    if (!b.op.empty()) out += (EndsInLineComment(piece, rules) ? "\n" : " ") + b.op + " ";
  }
  return out;
}

std::string EachSelect(std::string_view sql, const TRules& rules,
                       const std::function<std::string(const std::string&, size_t)>& apply) {
  size_t number = 0;
  return EachSelect(sql, rules, apply, number);
}

// The selects of `sql` as EachSelect numbers them.
std::vector<std::string> Selects(std::string_view sql, const TRules& rules) {
  std::vector<std::string> selects;
  EachSelect(sql, rules, [&](const std::string& select, size_t) {
    selects.push_back(select);
    return select;
  });
  return selects;
}

}  // namespace

size_t SelectBranchCount(std::string_view sql, const TSqlReading& reading) {
  return Branches(sql, TRules(reading)).size();
}

std::string AddConditionToEveryBranch(std::string_view sql, std::string_view condition, const TSqlReading& reading) {
  const TRules rules(reading);
  if (!ReadsWithCertainty(sql, reading))
    throw QvException("The statement's selects cannot be found with certainty: a quote or comment is left open");
  return EachSelect(sql, rules, [&](const std::string& select, size_t) {
    return InsertWhere(select, condition, true, rules);
  });
}

bool IsSingleSelect(std::string_view sql, const TSqlReading& reading) {
  const std::string text = Trim(std::string(sql));
  if (text.size() < 6 || LowerCase(text.substr(0, 6)) != "select" ||
      (text.size() > 6 && IsWordChar(text[6])))
    return false;
  bool single = true;
  size_t end = std::string::npos;  // the first plain ";"
  const TScanEnd scan = ScanSql(text, TRules(reading), [&](size_t i, bool plain, int) {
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

TSelectList SelectListOf(std::string_view sql, const TRules& rules) {
  TSelectList list;
  const std::string mask = WordMask(sql, rules);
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

std::string RemoveSelectListItem(std::string_view sql, std::string_view column, const TSqlReading& reading) {
  if (column.empty()) return std::string(sql);
  const TSelectList list = SelectListOf(sql, TRules(reading));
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

std::string SelectListItemExpression(std::string_view sql, std::string_view column, const TSqlReading& reading) {
  if (column.empty()) return {};
  const TSelectList list = SelectListOf(sql, TRules(reading));
  const size_t n = NamedItem(sql, list, column);
  if (n == std::string::npos) return {};
  return ItemExpression(sql, list, n);
}

std::string AddItemConditionToEveryBranch(std::string_view sql, std::string_view column,
                                          const std::function<std::string(const std::string&)>& condition,
                                          const TSqlReading& reading) {
  if (column.empty() || !ReadsWithCertainty(sql, reading)) return {};
  const TRules rules(reading);
  const std::vector<std::string> selects = Selects(sql, rules);
  // The first select names the columns of the whole; the others give theirs
  // by place.
  const TSelectList first = SelectListOf(selects[0], rules);
  const size_t n = NamedItem(selects[0], first, column);
  if (n == std::string::npos) return {};
  std::vector<std::string> items;
  for (const std::string& select : selects) {
    const TSelectList list = SelectListOf(select, rules);
    if (n >= list.Items()) return {};
    items.push_back(ItemExpression(select, list, n));
  }
  return EachSelect(sql, rules, [&](const std::string& select, size_t number) {
    return InsertWhere(select, condition(items[number]), true, rules);
  });
}

}  // namespace qv
