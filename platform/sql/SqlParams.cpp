#include "platform/sql/SqlParams.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "base/uStrUtils.h"
#include "platform/sql/SqlConnection.h"

namespace qv::sql {
namespace {

std::atomic<uint64_t> textsRewritten{0};

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Index just past the quoted run that starts at `i` with `quote`; a doubled
// quote stays inside, and so does a backslash-escaped one when `backslash`.
size_t SkipQuoted(const std::string& sql, size_t i, char quote, bool backslash) {
  const char close = quote == '[' ? ']' : quote;
  for (++i; i < sql.size(); ++i) {
    if (backslash && sql[i] == '\\') {
      ++i;
    } else if (sql[i] == close) {
      if (i + 1 < sql.size() && sql[i + 1] == close && quote != '[') {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return sql.size();
}

// A PostgreSQL dollar-quoted string "$tag$...$tag$" at `i`, or npos when the
// "$" at `i` does not open one.
size_t SkipDollarQuoted(const std::string& sql, size_t i) {
  if (i > 0 && IsNameChar(sql[i - 1])) return std::string::npos;
  size_t end = i + 1;
  if (end < sql.size() && IsNameStart(sql[end])) {
    while (end < sql.size() && IsNameChar(sql[end])) ++end;
  }
  if (end >= sql.size() || sql[end] != '$') return std::string::npos;
  const std::string tag = sql.substr(i, end - i + 1);
  size_t close = sql.find(tag, end + 1);
  return close == std::string::npos ? sql.size() : close + tag.size();
}

}  // namespace

std::string RewriteNamedParameters(const std::string& sql, Engine engine,
                                   std::vector<std::string>* order) {
  // Only a ":" can start a placeholder; most statements have none.
  if (sql.find(':') == std::string::npos) return sql;
  ++textsRewritten;
  const bool pg = engine == Engine::Postgres;
  const bool my = engine == Engine::MySql;
  std::string out;
  out.reserve(sql.size() + 8);
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    size_t end = i + 1;
    if (c == '\'') {
      // PostgreSQL escapes with backslashes only in E'...' strings.
      bool escapeString = pg && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                          (i == 1 || !IsNameChar(sql[i - 2]));
      end = SkipQuoted(sql, i, c, my || escapeString);
    } else if (c == '"') {
      end = SkipQuoted(sql, i, c, my);
    } else if (c == '`' && my) {
      end = SkipQuoted(sql, i, c, false);
    } else if (c == '[' && engine == Engine::Odbc) {
      end = SkipQuoted(sql, i, c, false);
    } else if ((c == '-' && next == '-') || (c == '#' && my)) {
      end = sql.find('\n', i);
      end = end == std::string::npos ? sql.size() : end;
    } else if (c == '/' && next == '*') {
      end = sql.find("*/", i + 2);
      end = end == std::string::npos ? sql.size() : end + 2;
    } else if (c == '$' && pg) {
      size_t quoted = SkipDollarQuoted(sql, i);
      if (quoted != std::string::npos) end = quoted;
    } else if (c == ':' && next == ':') {
      end = i + 2;
    } else if (c == ':' && IsNameStart(next)) {
      end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      std::string name = sql.substr(i + 1, end - i - 1);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      order->push_back(std::move(name));
      if (pg) {
        out += '$';
        out += std::to_string(order->size());
      } else {
        out += '?';
      }
      i = end;
      continue;
    }
    out.append(sql, i, end - i);
    i = end;
  }
  return out;
}

namespace {

// The kept rewritings, by engine and text: a map for each engine, so that
// a look-up takes the text as it is. Most lookups find one: readers share
// the lock.
struct KeptRewritings {
  std::shared_mutex mutex;
  // One for each engine, Odbc being the last.
  std::array<std::unordered_map<std::string, std::shared_ptr<const RewrittenText>>,
             static_cast<size_t>(Engine::Odbc) + 1>
      byEngine;
  size_t count = 0;  // of every engine's
};

KeptRewritings& Kept() {
  static KeptRewritings* kept = new KeptRewritings;  // outlives every thread's last statement
  return *kept;
}

}  // namespace

uint64_t TextsRewritten() { return textsRewritten.load(); }

std::shared_ptr<const RewrittenText> KeptRewriting(const std::string& sql, Engine engine) {
  if (sql.find(':') == std::string::npos) return std::make_shared<const RewrittenText>(RewrittenText{sql, {}});
  // Texts past this length are mostly built around pasted values: not kept.
  constexpr size_t kLongestKept = 8192, kTextsKept = 2048;
  KeptRewritings& kept = Kept();
  const size_t of = static_cast<size_t>(engine);
  const bool keeps = sql.size() <= kLongestKept && of < kept.byEngine.size();
  if (keeps) {
    const std::shared_lock<std::shared_mutex> lock(kept.mutex);
    const auto& byText = kept.byEngine[of];
    if (const auto it = byText.find(sql); it != byText.end()) return it->second;
  }
  auto rewritten = std::make_shared<RewrittenText>();
  rewritten->sql = RewriteNamedParameters(sql, engine, &rewritten->names);
  std::vector<std::string_view> sorted(rewritten->names.begin(), rewritten->names.end());
  std::sort(sorted.begin(), sorted.end());
  rewritten->distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  if (keeps) {
    const std::unique_lock<std::shared_mutex> lock(kept.mutex);
    if (kept.count >= kTextsKept) {
      for (auto& byText : kept.byEngine) byText.clear();
      kept.count = 0;
    }
    // Another thread may have kept the same text meanwhile: its rewriting stands.
    const auto [it, added] = kept.byEngine[of].emplace(sql, std::move(rewritten));
    if (added) ++kept.count;
    return it->second;
  }
  return rewritten;
}

std::shared_ptr<const std::vector<std::string>> NamedParameterOrder(const std::string& sql, Engine engine) {
  static const auto none = std::make_shared<const std::vector<std::string>>();
  if (sql.find(':') == std::string::npos) return none;
  std::shared_ptr<const RewrittenText> rewritten = KeptRewriting(sql, engine);
  return {rewritten, &rewritten->names};
}

PositionalStatement ToPositional(const std::string& sql, Engine engine, const Params& params) {
  if (sql.find(':') == std::string::npos) return PositionalStatement{sql, {}};
  const std::shared_ptr<const RewrittenText> rewritten = KeptRewriting(sql, engine);
  return BindByName(rewritten->sql, rewritten->names, params, rewritten->distinct);
}

PositionalStatement BindByName(std::string positional, const std::vector<std::string>& order, const Params& params,
                               bool distinctOrder) {
  PositionalStatement statement;
  statement.sql = std::move(positional);
  statement.values.resize(order.size());
  BindValuesByName(order, params, distinctOrder, statement.values.data());
  return statement;
}

namespace {

// True when `given` is `lowered` byte for byte, as most names are given:
// the case-blind compare is left for the rest. In line, a word or two at a
// time, where a name is of eight to sixteen bytes, as the markers mostly are.
inline bool SameBytes(const std::string& given, const std::string& lowered) {
  const size_t n = given.size();
  if (n != lowered.size()) return false;
  const char* a = given.data();
  const char* b = lowered.data();
  if (n < 8 || n > 16) return std::memcmp(a, b, n) == 0;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + n - 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + n - 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

}  // namespace

void BindValuesByName(const std::vector<std::string>& order, const Params& params, bool distinctOrder,
                      const Param** out) {
  // A many-row insert gives its values one per placeholder, in order: when
  // no name is the placeholders' twice, each is then the only value of its
  // name, and found where it stands.
  if (distinctOrder && params.size() == order.size()) {
    size_t i = 0;
    while (i < order.size() && (SameBytes(params[i].name, order[i]) || SameText(params[i].name, order[i]))) ++i;
    if (i == order.size()) {
      for (size_t j = 0; j < params.size(); ++j) out[j] = &params[j];
      return;
    }
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& name = order[i];
    const Param* found = nullptr;
    for (const Param& p : params) {
      if (SameText(p.name, name)) {
        found = &p;
        break;
      }
    }
    if (!found) throw SqlError("no value given for the parameter :" + name);
    out[i] = found;
  }
}

std::optional<std::string> InlinedMySqlText(const PositionalStatement& statement,
                                            const std::function<std::optional<std::string>(const Param&)>& literal) {
  const std::string& sql = statement.sql;
  std::string out;
  out.reserve(sql.size() + 16 * statement.values.size());
  size_t next = 0;  // the next value's place in statement.values
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char after = i + 1 < sql.size() ? sql[i + 1] : '\0';
    size_t end = i + 1;
    if (c == '\'' || c == '"') {
      end = SkipQuoted(sql, i, c, true);
    } else if (c == '`') {
      end = SkipQuoted(sql, i, c, false);
    } else if ((c == '-' && after == '-') || c == '#') {
      end = sql.find('\n', i);
      end = end == std::string::npos ? sql.size() : end;
    } else if (c == '/' && after == '*') {
      end = sql.find("*/", i + 2);
      end = end == std::string::npos ? sql.size() : end + 2;
    } else if (c == '?') {
      if (next >= statement.values.size()) return std::nullopt;
      std::optional<std::string> text = literal(*statement.values[next++]);
      if (!text) return std::nullopt;
      out += *text;
      ++i;
      continue;
    }
    out.append(sql, i, end - i);
    i = end;
  }
  if (next != statement.values.size()) return std::nullopt;
  return out;
}

DateTimeParts DateTimeOf(const Param& param) {
  DateTimeParts parts;
  if (!param.value || !ParseDateTime(*param.value, &parts)) {
    throw SqlError("the parameter :" + param.name + " is not a date-time: \"" + param.value.value_or("") + "\"");
  }
  return parts;
}

}  // namespace qv::sql
