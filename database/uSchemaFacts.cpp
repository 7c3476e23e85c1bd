#include "database/uSchemaFacts.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/uStrUtils.h"
#include "foundation/uInt64Text.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Separators of the expression's text: none can be part of a SQL name.
constexpr char kTable = '\x1e', kField = '\x1f', kColumn = '\x1c', kPart = '\x1d';

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

struct TFormTablesRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const TSchemaFacts::TFormTables>> tables;
};

TFormTablesRegistry& Registry() {
  static TFormTablesRegistry* registry = new TFormTablesRegistry;
  return *registry;
}

// Forms of every project the process serves; past this the list starts again.
constexpr size_t kMaxForms = 4096;

}  // namespace

void TSchemaFacts::Note(const std::string& table, std::optional<std::vector<qv::sql::Column>> columns,
                        TSchemaStamp stamp) {
  std::shared_ptr<const std::vector<qv::sql::Column>> kept;
  if (columns) kept = std::make_shared<const std::vector<qv::sql::Column>>(std::move(*columns));
  tables_[LowerCase(table)] = {std::move(kept), stamp};
}

const TSchemaFacts::Entry* TSchemaFacts::Current(const std::string& table, TSchemaStamp stamp) const {
  const auto it = tables_.find(LowerCase(table));
  return it == tables_.end() || !(it->second.stamp == stamp) ? nullptr : &it->second;
}

TSchemaFacts::TFact TSchemaFacts::Fact(const std::string& table, TSchemaStamp stamp) const {
  const Entry* entry = Current(table, stamp);
  if (!entry) return TFact::Unknown;
  return entry->columns ? TFact::Present : TFact::Missing;
}

std::unique_ptr<qv::sql::Result> TSchemaFacts::EmptyRows(const std::string& table, TSchemaStamp stamp) const {
  const Entry* entry = Current(table, stamp);
  if (!entry || !entry->columns) return nullptr;
  // The columns are shared, not copied: a result copies shared columns
  // before it adds one, so the kept ones never change.
  return std::make_unique<qv::sql::Result>(std::const_pointer_cast<std::vector<qv::sql::Column>>(entry->columns));
}

void TSchemaFacts::Forget(const std::string& table) { tables_.erase(LowerCase(table)); }

std::string TSchemaFacts::CatalogExpression() {
  return "(select string_agg(t.n || chr(31) || case when to_regclass(t.n) is null then '-' else '+' || "
         "coalesce((select string_agg(a.attname || chr(29) || a.atttypid::text || chr(29) || a.atttypmod::text, "
         "chr(28) order by a.attnum) from pg_attribute a where a.attrelid = to_regclass(t.n) and a.attnum > 0 "
         "and not a.attisdropped), '') end, chr(30)) from unnest(cast(:qvtables as text[])) as t(n))";
}

std::string TSchemaFacts::TablesParameter(const std::vector<std::string>& tables) {
  // Checked SQL names: quoting them keeps a dot inside one element.
  std::string text = "{";
  for (size_t i = 0; i < tables.size(); ++i) text += (i ? ",\"" : "\"") + tables[i] + "\"";
  return text + "}";
}

namespace {

using TParsedFacts = std::vector<std::pair<std::string, std::shared_ptr<const std::vector<qv::sql::Column>>>>;
using TDescribe = qv::sql::Column (*)(const std::string& name, unsigned type, int modifier);

// The tables of `text`, null when it does not read.
std::shared_ptr<const TParsedFacts> ParseFacts(std::string_view text, TDescribe describe) {
  auto read = std::make_shared<TParsedFacts>();
  for (std::string_view table : Split(text, kTable)) {
    const std::vector<std::string_view> fields = Split(table, kField);
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) return nullptr;
    if (fields[1] == "-") {
      read->emplace_back(LowerCase(fields[0]), nullptr);
      continue;
    }
    if (fields[1][0] != '+') return nullptr;
    auto columns = std::make_shared<std::vector<qv::sql::Column>>();
    const std::string_view list = fields[1].substr(1);
    if (!list.empty()) {
      for (std::string_view column : Split(list, kColumn)) {
        const std::vector<std::string_view> parts = Split(column, kPart);
        int modifier = 0;
        int64_t type = 0;
        if (parts.size() != 3 || parts[0].empty() || !TryTextToInt(parts[2], modifier) ||
            !TryTextToInt64(parts[1], type) || type < 0)
          return nullptr;
        columns->push_back(describe(std::string(parts[0]), static_cast<unsigned>(type), modifier));
      }
    }
    read->emplace_back(LowerCase(fields[0]), std::move(columns));
  }
  return read;
}

// Texts parsed before, by their exact bytes: the catalogue sends the same
// text while the tables are unchanged, and any change makes another text.
// The describing function is part of what a parse depends on: a text parsed
// with another is parsed again.
struct TParsedText {
  TDescribe describe;
  std::shared_ptr<const TParsedFacts> parsed;
};
struct TParsedTexts {
  std::mutex mutex;
  std::unordered_map<std::string, TParsedText> byText;
};

TParsedTexts& ParsedTexts() {
  static TParsedTexts* texts = new TParsedTexts;
  return *texts;
}

// Texts kept by the process; past this the list starts again.
constexpr size_t kMaxParsedTexts = 256;

std::shared_ptr<const TParsedFacts> KeptParse(const std::string& text, TDescribe describe) {
  TParsedTexts& kept = ParsedTexts();
  {
    // Looked up by the text itself: only a new text is copied.
    std::lock_guard<std::mutex> lock(kept.mutex);
    const auto it = kept.byText.find(text);
    if (it != kept.byText.end() && it->second.describe == describe) return it->second.parsed;
  }
  std::shared_ptr<const TParsedFacts> parsed = ParseFacts(text, describe);
  if (!parsed) return nullptr;
  std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.byText.size() >= kMaxParsedTexts) kept.byText.clear();
  kept.byText[text] = {describe, parsed};
  return parsed;
}

}  // namespace

bool TSchemaFacts::Read(const std::string& text, TSchemaStamp stamp, TDescribe describe) {
  if (text.empty()) return false;
  const std::shared_ptr<const TParsedFacts> parsed = KeptParse(text, describe);
  if (!parsed) return false;
  for (const auto& [table, columns] : *parsed) tables_[table] = {columns, stamp};
  return true;
}

std::shared_ptr<const TSchemaFacts::TFormTables> TSchemaFacts::FormTables(const std::string& project,
                                                                          const std::string& form) {
  const std::string key = project + '\n' + LowerCase(form);
  TFormTablesRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.tables.find(key);
  return it == r.tables.end() ? nullptr : it->second;
}

void TSchemaFacts::NoteFormTables(const std::string& project, const std::string& form,
                                  std::vector<std::string> tables) {
  // The parameter is made once here, not on each read that sends it.
  auto noted = std::make_shared<TFormTables>();
  noted->parameter = TablesParameter(tables);
  noted->tables = std::move(tables);
  std::string key = project + '\n' + LowerCase(form);
  TFormTablesRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.tables.size() >= kMaxForms) r.tables.clear();
  r.tables[std::move(key)] = std::move(noted);
}

}  // namespace qv
