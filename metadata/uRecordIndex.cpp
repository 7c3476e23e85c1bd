#include "metadata/uRecordIndex.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

std::string_view BareName(std::string_view table) {
  const size_t point = table.find('.');
  return point == std::string_view::npos ? table : table.substr(point + 1);
}

std::string SchemaOf(std::string_view table) {
  const size_t point = table.find('.');
  return point == std::string_view::npos ? std::string() : std::string(table.substr(0, point));
}

}  // namespace

std::string RecordIndexName(std::string_view table, std::string_view column) {
  constexpr size_t kLongest = 30;
  const std::string bare = LowerCase(std::string(BareName(table))), named = LowerCase(std::string(column));
  std::string name = "qvrec_" + bare + "_" + named;
  if (name.size() <= kLongest) return name;
  // FNV-1a: the same name from every build.
  uint32_t digest = 2166136261u;
  for (const char c : bare + "." + named) digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", digest);
  return name.substr(0, kLongest - 9) + "_" + hex;
}

std::string RecordIndexSql(std::string_view table, std::string_view column) {
  return "create index " + RecordIndexName(table, column) + " on " + std::string(table) + " (" + std::string(column) +
         ")";
}

std::string IndexOnColumnSql(std::string_view dbType) {
  if (dbType == "postgre")
    return "select 1 from pg_index i join pg_class t on t.oid = i.indrelid join pg_namespace n on n.oid = "
           "t.relnamespace join pg_attribute a on a.attrelid = t.oid and a.attnum = i.indkey[0] where t.relname = "
           ":tname and a.attname = :cname and n.nspname = coalesce(nullif(:sname, ''), current_schema())";
  if (IsMySqlFamily(dbType))
    return "select 1 from information_schema.statistics where lower(table_name) = :tname and lower(column_name) = "
           ":cname and seq_in_index = 1 and table_schema = coalesce(nullif(:sname, ''), database())";
  if (dbType == "ms sql")
    return "select 1 from sys.indexes i join sys.index_columns ic on ic.object_id = i.object_id and ic.index_id = "
           "i.index_id and ic.key_ordinal = 1 join sys.columns c on c.object_id = ic.object_id and c.column_id = "
           "ic.column_id join sys.tables t on t.object_id = i.object_id join sys.schemas s on s.schema_id = "
           "t.schema_id where lower(t.name) = :tname and lower(c.name) = :cname and lower(s.name) = "
           "coalesce(nullif(:sname, ''), lower(schema_name()))";
  if (dbType == "oracle")
    return "select 1 from all_ind_columns where lower(table_name) = :tname and lower(column_name) = :cname and "
           "column_position = 1 and lower(table_owner) = coalesce(:sname, lower(sys_context('userenv', "
           "'current_schema')))";
  return "";
}

bool HasIndexOn(TQvProvider& qvp, const std::string& table, const std::string& column) {
  const std::string sql = IndexOnColumnSql(qvp.dbm->Connection ? qvp.dbm->Connection->DbType : std::string());
  if (sql.empty()) return true;  // nothing to ask: nothing is made
  std::unique_ptr<TXDS> q = qvp.dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(sql);
  q->AssignParams({TextParam("tname", LowerCase(std::string(BareName(table)))), TextParam("cname", LowerCase(column)),
                   TextParam("sname", LowerCase(SchemaOf(table)))});
  q->open();
  const bool found = !q->isempty();
  q->close();
  return found;
}

bool MakeRecordIndex(TQvProvider& qvp, const std::string& table, const std::string& column) {
  // Both names are pasted into the statement.
  (void)TSqlName::Checked(table);
  (void)TSqlName::Checked(column, "column");
  if (HasIndexOn(qvp, table, column)) return false;
  try {
    std::unique_ptr<TXDS> q = qvp.dbm->GetXDS();
    q->SetSqlText(RecordIndexSql(table, column));
    q->execsql();
  } catch (const std::exception& e) {
    throw QvException("Cannot create the index of table " + table + " on " + column, e.what());
  }
  return true;
}

}  // namespace qv
