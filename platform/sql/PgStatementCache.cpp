/*
 * Counts how often one connection uses each statement text, decides when a text gets a prepared
 * name, and tells from SQL text when a statement may upset that state. Use hands out a plan; once
 * the caller has prepared the plan's name it calls Prepared, and only then does Use answer by name
 * alone. entries_ and recent_ hold the same keys, while preparedNames_ mirrors the entries that
 * are ready. A ready name dropped by Retire waits in retired_ until TakeRetired collects it.
 */
#include "platform/sql/PgStatementCache.h"

#include <algorithm>
#include <cctype>

namespace qv::sql {

namespace {

// The text after leading blanks and comments.
std::string_view SkipLead(std::string_view sql) {
  for (;;) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    sql.remove_prefix(i);
    if (sql.starts_with("--")) {
      const size_t end = sql.find('\n');
      sql.remove_prefix(end == std::string_view::npos ? sql.size() : end + 1);
    } else if (sql.starts_with("/*")) {
      const size_t end = sql.find("*/");
      sql.remove_prefix(end == std::string_view::npos ? sql.size() : end + 2);
    } else {
      return sql;
    }
  }
}

// The leading word of `sql`, lower-cased.
std::string FirstWord(std::string_view sql) {
  sql = SkipLead(sql);
  std::string word;
  for (char c : sql) {
    // Text that starts with anything but a letter, such as "(select 1)", gives an empty word,
    // which no caller matches.
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return word;
}

// Matches anywhere, even inside a longer word: a column called returning_id counts as "returning".
// `lowerWord` must already be lower case, as only `sql` is folded.
bool HasWord(std::string_view sql, std::string_view lowerWord) {
  for (size_t at = 0; at + lowerWord.size() <= sql.size(); ++at) {
    size_t k = 0;
    while (k < lowerWord.size() &&
           std::tolower(static_cast<unsigned char>(sql[at + k])) == static_cast<unsigned char>(lowerWord[k]))
      ++k;
    if (k == lowerWord.size()) return true;
  }
  return false;
}

}  // namespace

bool PgStatementCache::Eligible(std::string_view sql, bool inTransaction) {
  // One statement only: a ";" anywhere (also one in a literal) keeps it unnamed.
  if (sql.find(';') != std::string_view::npos) return false;
  const std::string word = FirstWord(sql);
  // "with" is left out here because its first word does not tell whether it answers rows.
  if (inTransaction) return (word == "insert" || word == "update" || word == "delete") && !HasWord(sql, "returning");
  return word == "select" || word == "insert" || word == "update" || word == "delete" || word == "with";
}

PgStatementCache::Plan PgStatementCache::Use(const std::string& key, bool eligible) {
  if (!eligible) return {};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kKept) {
      // The least recently used text makes room.
      auto oldest = entries_.find(recent_.back());
      // Retire must run before the erase, as it copies the name out of the entry.
      Retire(oldest->second);
      recent_.pop_back();
      entries_.erase(oldest);
    }
    recent_.push_front(key);
    it = entries_.emplace(key, Entry{}).first;
    it->second.recent = recent_.begin();
  } else {
    // splice moves the node without invalidating the iterator the entry stores.
    recent_.splice(recent_.begin(), recent_, it->second.recent);
  }
  Entry& entry = it->second;
  ++entry.uses;
  // The plan points into the map's entry: a rehash leaves it valid, but erasing the entry ends it
  // and Retire blanks the name.
  if (entry.ready) return {&entry.name, false, &entry.rows};
  if (entry.uses < 2) return {};
  if (preparedNames_.size() >= kMaxPrepared) {
    // The least recently used prepared statement gives way.
    for (auto r = recent_.rbegin(); r != recent_.rend(); ++r) {
      Entry& other = entries_.at(*r);
      if (!other.ready) continue;
      Retire(other);
      break;
    }
  }
  // Clear does not reset the counter, so a new name never collides with one still waiting to be
  // deallocated.
  entry.name = "qv_s" + std::to_string(++nextName_);
  entry.rows = -1;
  return {&entry.name, true, &entry.rows};
}

void PgStatementCache::Prepared(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.name.empty() || it->second.ready) return;
  it->second.ready = true;
  preparedNames_.insert(it->second.name);
  matched_ = false;
}

void PgStatementCache::NoteRows(const std::string& key, const std::string& name, signed char rows) {
  auto it = entries_.find(key);
  // The name check drops an answer that belongs to an earlier preparation of the same text.
  if (it == entries_.end() || it->second.name != name || it->second.rows >= 0) return;
  it->second.rows = rows;
}

void PgStatementCache::Forget(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  Retire(it->second);
  recent_.erase(it->second.recent);
  entries_.erase(it);
}

void PgStatementCache::Clear() {
  entries_.clear();
  recent_.clear();
  retired_.clear();
  preparedNames_.clear();
  matched_ = false;
}

void PgStatementCache::Retire(Entry& entry) {
  // A name handed out but never confirmed by Prepared is not queued for deallocation.
  if (entry.ready) {
    retired_.push_back(entry.name);
    preparedNames_.erase(entry.name);
    matched_ = false;
  }
  entry.name.clear();
  entry.ready = false;
  entry.uses = 0;
  entry.rows = -1;
}

bool RawRowsReadable(const unsigned* types, size_t count) {
  constexpr unsigned kBytea = 17, kName = 19, kText = 25, kBpchar = 1042, kVarchar = 1043;
  bool bytes = false;
  for (size_t c = 0; c < count; ++c) {
    const unsigned t = types[c];
    if (t == kBytea) bytes = true;
    else if (t != kText && t != kVarchar && t != kBpchar && t != kName) return false;
  }
  // Types {25, 17} give true; {25, 1043} and an empty list give false, having no bytea.
  return bytes;
}

bool PgStatementCache::PreparedAre(std::string_view names) const {
  if (matched_ && names == matchedText_) return true;
  const std::string_view whole = names;
  size_t seen = 0;
  while (!names.empty()) {
    const size_t end = std::min(names.find(' '), names.size());
    if (end > 0) {
      if (!preparedNames_.contains(std::string(names.substr(0, end)))) return false;
      ++seen;
    }
    // The last name has no blank after it, so the step is clamped to the end of the text.
    names.remove_prefix(std::min(end + 1, names.size()));
  }
  // Every name read is known by now, so equal counts mean none is absent, provided the text
  // repeats no name.
  if (seen != preparedNames_.size()) return false;
  matchedText_.assign(whole);
  matched_ = true;
  return true;
}

std::vector<std::string> PgStatementCache::TakeRetired() {
  std::vector<std::string> names;
  names.swap(retired_);
  return names;
}

namespace {

// Whether `test` holds for a statement of `sql`: every statement of a text
// sent as written counts (a ";" inside a literal starts a false one, which
// errs on the side of holding).
bool AnyStatement(std::string_view sql, bool (*test)(std::string_view statement)) {
  std::string_view rest = SkipLead(sql);
  for (;;) {
    if (test(rest)) return true;
    const size_t next = rest.find(';');
    if (next == std::string_view::npos) return false;
    // `rest` runs to the end of the whole text, not to the next ";", so a test sees everything
    // after its statement's start.
    rest = SkipLead(rest.substr(next + 1));
    if (rest.empty()) return false;
  }
}

}  // namespace

// Aggregates without GROUP BY answer one row even when nothing is prepared.
const char* const kPreparedCheckSql =
    "SELECT count(*) FILTER (WHERE from_sql), string_agg(name, ' '), pg_advisory_unlock_all() "
    "FROM pg_prepared_statements";

bool DropsPreparedStatements(std::string_view sql) {
  return AnyStatement(sql, [](std::string_view statement) {
    const std::string word = FirstWord(statement);
    // A block's body is a literal, read whole.
    if (word == "do") return HasWord(statement, "deallocate");
    // AnyStatement has stripped the lead, so "discard" fills the first 7 characters and the word
    // after it decides: DISCARD PLANS does not count.
    return word == "deallocate" || (word == "discard" && FirstWord(statement.substr(7)) == "all");
  });
}

bool MayChangeSchema(std::string_view sql) {
  return AnyStatement(sql, [](std::string_view statement) {
    const std::string word = FirstWord(statement);
    return word == "create" || word == "alter" || word == "drop" || word == "comment" || word == "grant" ||
           word == "revoke" || word == "do" || word == "call";
  });
}

}  // namespace qv::sql
