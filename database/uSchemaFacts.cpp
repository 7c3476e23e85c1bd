#include "database/uSchemaFacts.h"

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
  std::unordered_map<std::string, std::vector<std::string>> tables;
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
  tables_[LowerCase(table)] = {std::move(columns), stamp};
}

TSchemaFacts::TFact TSchemaFacts::Fact(const std::string& table, TSchemaStamp stamp) const {
  const auto it = tables_.find(LowerCase(table));
  if (it == tables_.end() || !(it->second.stamp == stamp)) return TFact::Unknown;
  return it->second.columns ? TFact::Present : TFact::Missing;
}

std::unique_ptr<qv::sql::Result> TSchemaFacts::EmptyRows(const std::string& table, TSchemaStamp stamp) const {
  if (Fact(table, stamp) != TFact::Present) return nullptr;
  auto rows = std::make_unique<qv::sql::Result>();
  for (const qv::sql::Column& c : *tables_.at(LowerCase(table)).columns) rows->AddColumn(c);
  return rows;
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

bool TSchemaFacts::Read(const std::string& text, TSchemaStamp stamp,
                        qv::sql::Column (*describe)(const std::string& name, unsigned type, int modifier)) {
  if (text.empty()) return false;
  std::vector<std::pair<std::string, std::optional<std::vector<qv::sql::Column>>>> read;
  for (std::string_view table : Split(text, kTable)) {
    const std::vector<std::string_view> fields = Split(table, kField);
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) return false;
    if (fields[1] == "-") {
      read.emplace_back(std::string(fields[0]), std::nullopt);
      continue;
    }
    if (fields[1][0] != '+') return false;
    std::vector<qv::sql::Column> columns;
    const std::string_view list = fields[1].substr(1);
    if (!list.empty()) {
      for (std::string_view column : Split(list, kColumn)) {
        const std::vector<std::string_view> parts = Split(column, kPart);
        int modifier = 0;
        int64_t type = 0;
        if (parts.size() != 3 || parts[0].empty() || !TryTextToInt(parts[2], modifier) ||
            !TryTextToInt64(parts[1], type) || type < 0)
          return false;
        columns.push_back(describe(std::string(parts[0]), static_cast<unsigned>(type), modifier));
      }
    }
    read.emplace_back(std::string(fields[0]), std::move(columns));
  }
  for (auto& [table, columns] : read) Note(table, std::move(columns), stamp);
  return true;
}

std::vector<std::string> TSchemaFacts::FormTables(const std::string& project, const std::string& form) {
  TFormTablesRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.tables.find(project + '\n' + LowerCase(form));
  return it == r.tables.end() ? std::vector<std::string>() : it->second;
}

void TSchemaFacts::NoteFormTables(const std::string& project, const std::string& form,
                                  std::vector<std::string> tables) {
  TFormTablesRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.tables.size() >= kMaxForms) r.tables.clear();
  r.tables[project + '\n' + LowerCase(form)] = std::move(tables);
}

}  // namespace qv
