// TQvProvider: the schema primitives: existence tests, tables and columns
// created, changed and dropped in the connection's dialect.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"

namespace qv {

bool TQvProvider::RunTolerated(const std::string& sql, std::string& error) {
  q->close();
  q->SetSqlText(sql);
  const bool done = q->TryExecSql(&error);
  q->close();
  return done;
}

std::string TQvProvider::DdlTableName(const std::string& name) const {
  return IsMySqlFamily(DbType()) ? name : UpperCase(name);
}

bool TQvProvider::TableFound(const TSqlName& Tablename) {
  q->close();
  q->SetSqlText(TableProbeSql(DbType(), DdlTableName(Tablename.String())));
  return dbm->TryUnderSavepoint([&] { q->open(); });
}

bool TQvProvider::FieldFound(const std::string& FldName, const TSqlName& TblName) {
  for (const std::string& column : SplitAt(FldName, ','))
    if (!IsSqlColumnName(Trim(column))) return false;
  std::unique_ptr<TXDS> probe = dbm->GetXDS();
  probe->SetBuffered(true);
  probe->SetSqlText("select " + FldName + " from " + TblName.String() + " where 1=2 ");
  const bool found = dbm->TryUnderSavepoint([&] { probe->open(); });
  probe->close();
  return found;
}

namespace {

// What the catalogue of PostgreSQL, MySQL or MariaDB says of one column.
struct TColumnFacts {
  bool found = false;
  std::string dataType;  // lower-cased, as information_schema names it
  int decimals = -1;     // -1 when the type declares none
};

TColumnFacts ReadColumnFacts(TDBManager& dbm, std::string_view table, const std::string& column) {
  TColumnFacts facts;
  const std::string& type = dbm.Connection ? dbm.Connection->DbType : std::string();
  const bool postgres = type == "postgre";
  if (!postgres && !IsMySqlFamily(type)) return facts;
  const std::string name(table);
  const size_t dot = name.find('.');
  const std::string schema = dot == std::string::npos ? "" : name.substr(0, dot);
  const std::string bare = dot == std::string::npos ? name : name.substr(dot + 1);
  std::unique_ptr<TXDS> probe = dbm.GetXDS();
  probe->SetBuffered(true);
  // By the exact lower-case names, as the tables are made: a lookup, not
  // a scan of every table of every schema.
  probe->SetSqlText(std::string("select data_type, numeric_scale from information_schema.columns where table_schema = ") +
                    (schema.empty() ? (postgres ? "current_schema()" : "database()") : ":pschema") +
                    " and table_name = :ptable and column_name = :pcolumn");
  probe->AssignParams(qv::sql::Params{{"pschema", qv::sql::ParamType::Text, LowerCase(schema)},
                                      {"ptable", qv::sql::ParamType::Text, LowerCase(bare)},
                                      {"pcolumn", qv::sql::ParamType::Text, LowerCase(column)}});
  dbm.TryUnderSavepoint([&] {
    probe->open();
    if (probe->isempty()) return;
    facts.found = true;
    facts.dataType = LowerCase(probe->Fields(0).AsString());
    if (!probe->Fields(1).IsNull()) facts.decimals = std::atoi(probe->Fields(1).AsString().c_str());
  });
  probe->close();
  return facts;
}

// The kinds of value a column holds, by which a conversion is judged.
enum class TValueKind { Text, Number, Date, Binary, Other };

TValueKind KindOfLetter(char letter) {
  switch (letter) {
    case 'C':
    case 'T':
      return TValueKind::Text;
    case 'N':
      return TValueKind::Number;
    case 'D':
      return TValueKind::Date;
    case 'I':
      return TValueKind::Binary;
    default:
      return TValueKind::Other;
  }
}

TValueKind KindOfCatalogueType(const std::string& dataType) {
  static const std::set<std::string> text = {"character varying", "character", "varchar", "char", "text",
                                             "tinytext", "mediumtext", "longtext", "nvarchar", "nchar"};
  static const std::set<std::string> number = {"numeric", "decimal", "integer", "int", "smallint", "bigint",
                                               "tinyint", "mediumint", "double", "double precision", "float",
                                               "real"};
  static const std::set<std::string> date = {"date", "datetime", "timestamp", "timestamp without time zone",
                                             "timestamp with time zone"};
  static const std::set<std::string> binary = {"bytea", "blob", "tinyblob", "mediumblob", "longblob", "binary",
                                               "varbinary"};
  if (text.contains(dataType)) return TValueKind::Text;
  if (number.contains(dataType)) return TValueKind::Number;
  if (date.contains(dataType)) return TValueKind::Date;
  if (binary.contains(dataType)) return TValueKind::Binary;
  return TValueKind::Other;
}

// `value` as text, number or date-time in a form in which two values of the
// kind compare equal exactly when they are the same value (MySQL's text
// comparison ignores case and trailing blanks: its bytes are compared).
std::string Comparable(bool postgres, TValueKind kind, const std::string& value) {
  switch (kind) {
    case TValueKind::Text:
      return postgres ? "cast(" + value + " as text)" : "cast(cast(" + value + " as char) as binary)";
    case TValueKind::Number:
      return postgres ? "cast(" + value + " as numeric)" : "cast(" + value + " as decimal(65,30))";
    default:
      return postgres ? "cast(" + value + " as timestamp)" : "cast(" + value + " as datetime(6))";
  }
}

// The cast of a value to the column type of letter `letter`.
std::string CastTo(const std::string& dbType, char letter, int width, int dec, const std::string& value) {
  const std::string columnType = Trim(ColumnTypeText(dbType, "", std::string(1, letter), width, dec));
  if (dbType == "postgre") return "cast(" + value + " as " + columnType + ")";
  // MySQL's cast takes its own type names.
  switch (letter) {
    case 'N':
      return "cast(" + value + " as decimal(" + std::to_string(width) + "," + std::to_string(dec) + "))";
    case 'C':
      return "cast(" + value + " as char(" + std::to_string(width) + "))";
    case 'T':
      return "cast(" + value + " as char)";
    default:
      return "cast(" + value + " as " + columnType + ")";
  }
}

// A date column's values as the text a load shows them: the date, and
// its time when it is not midnight.
std::string DateText(const std::string& dbType, const std::string& dataType, const std::string& column) {
  if (dbType == "postgre") {
    if (dataType == "date") return "to_char(" + column + ", 'DD/MM/YYYY')";
    return "case when " + column + " = date_trunc('day', " + column + ") then to_char(" + column +
           ", 'DD/MM/YYYY') else to_char(" + column + ", 'DD/MM/YYYY HH24:MI:SS') end";
  }
  return "case when time(" + column + ") = '00:00:00' then date_format(" + column +
         ", '%d/%m/%Y') else date_format(" + column + ", '%d/%m/%Y %H:%i:%s') end";
}

// The engine's length of a text.
std::string TextLength(const std::string& value) { return "char_length(" + value + ")"; }

}  // namespace

int TQvProvider::ColumnDecimals(const TSqlName& table, const std::string& column) {
  return ReadColumnFacts(*dbm, table.Text(), column).decimals;
}

void TQvProvider::CreateTable(const std::string& TableName, const std::string& FName) {
  ErrorStr.clear();
  std::string error;
  if (RunTolerated(CreateTableSql(DbType(), DdlTableName(TableName), TableName, FName), error))
    return;
  ErrorStr = error;
  TGeneralFunctions& g = gf();
  const std::string line = "TablesCreated ~ " + TableName + "  " + error;
  g.DoDebug.Msg(line);
  g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\CreateTable - " + line);
}

void TQvProvider::DropTable(const std::string& TableName) {
  ErrorStr.clear();
  std::string error;
  if (RunTolerated(DropTableSql(DdlTableName(TableName)), error)) return;
  ErrorStr = error;
  TGeneralFunctions& g = gf();
  const std::string line = "Cannot Drop Table  ~ " + TableName + "  " + error;
  g.DoDebug.Msg(line);
  g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\DropTable - " + line);
}

std::string TQvProvider::GetJoinStr(const std::string& Fname, const std::string& DType, int Width,
                                    int Dec, bool ToModify) {
  return ColumnDefinition(DbType(), gf().MsSql_Unicode_Char, Fname, DType, Width, Dec, ToModify);
}

void TQvProvider::CreateField(const std::string& TableName, const std::string& FName,
                              const std::string& DType, int FWidth, int FDec) {
  const std::string definition = GetJoinStr(FName, DType, FWidth, FDec, false);
  ErrorStr.clear();
  std::string error;
  if (RunTolerated(AddColumnSql(DbType(), DdlTableName(TableName), definition), error)) return;
  ErrorStr = error;
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg(error);
  g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\CreateField - " + error);
}

bool TQvProvider::EditingWouldChangeValues(const std::string& TableName, const std::string& column,
                                           const std::string& DType, int width, int dec) {
  const std::string TABLE = DdlTableName(TableName);
  const std::string& type = DbType();
  const bool postgres = type == "postgre";
  if (!postgres && !IsMySqlFamily(type)) return false;  // the others refuse on their own
  if (!IsSqlTableName(TABLE) || !IsSqlColumnName(column)) return false;  // the statement fails on its own
  const std::string name = ColumnNameSql(type, column);
  // A column without a value takes any type.
  bool holdsValues = false;
  {
    std::unique_ptr<TXDS> probe = dbm->GetXDS();
    probe->SetSqlText("select 1 from " + TABLE + " where " + name + " is not null limit 1");
    if (!dbm->TryUnderSavepoint([&] {
          probe->open();
          holdsValues = !probe->isempty();
        }))
      return false;  // no such column: the change fails on its own
  }
  if (!holdsValues) return false;
  const TColumnFacts facts = ReadColumnFacts(*dbm, TABLE, column);
  const char letter = DType.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(DType[0])));
  const TValueKind to = KindOfLetter(letter);
  // A column the catalogue does not show (another schema of the search
  // path) is judged as one of the new kind: its values are not cut or rounded.
  const TValueKind from = facts.found ? KindOfCatalogueType(facts.dataType) : to;
  if (from == TValueKind::Binary || to == TValueKind::Binary || from == TValueKind::Other ||
      to == TValueKind::Other)
    return from != to || from == TValueKind::Other;  // bytes are no text, number or date, nor these bytes
  if (from == TValueKind::Date && to == TValueKind::Text) {
    // A date becomes the text the load showed: kept when that text fits.
    if (letter == 'T') return false;
    std::unique_ptr<TXDS> probe = dbm->GetXDS();
    probe->SetSqlText("select 1 from " + TABLE + " where " + column + " is not null and " +
                      TextLength(DateText(type, facts.dataType, column)) + " > " + std::to_string(width) + " limit 1");
    bool cut = true;
    dbm->TryUnderSavepoint([&] {
      probe->open();
      cut = !probe->isempty();
    });
    return cut;
  }
  // Each value converted to the new type and back must be the value stored.
  const std::string converted = CastTo(type, letter, width, dec, name);
  std::unique_ptr<TXDS> probe = dbm->GetXDS();
  probe->SetSqlText("select 1 from " + TABLE + " where " + name + " is not null and (" + converted +
                    " is null or " + Comparable(postgres, from, converted) + " <> " +
                    Comparable(postgres, from, name) + ") limit 1");
  bool changed = true;
  // A value the engine cannot convert fails the probe: it would not be kept.
  dbm->TryUnderSavepoint([&] {
    probe->open();
    changed = !probe->isempty();
  });
  return changed;
}

std::string TQvProvider::EditField(const std::string& TableName, const std::string& FName,
                                   const std::string& DType, int FWidth, int FDec) {
  TGeneralFunctions& g = gf();
  ErrorStr.clear();
  if (g.RemoteLogin) {
    const std::string answer = RemoteEditField(TableName, FName, DType);
    return LowerCase(Trim(answer)) == "field edited successfully" ? "" : answer;
  }
  const std::string TABLE = DdlTableName(TableName);
  const std::string definition = GetJoinStr(FName, DType, FWidth, FDec, true);
  bool own = false;
  std::string error;
  try {
    own = !dbm->InTransaction();
    if (own) dbm->StartTransaction(g.connectionname);
    if (EditingWouldChangeValues(TableName, FName, DType, FWidth, FDec)) {
      error = ValuesNotKeptText(FName);
    } else if (ChangeDateToText(TABLE, FName, DType, FWidth, error) ||
               (error.empty() && RunTolerated(ModifyColumnSql(DbType(), TABLE, definition), error))) {
      if (own) dbm->Commit(g.connectionname);
      return "";
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  ErrorStr = error;
  g.DoDebug.Msg(error);
  if (own) {
    try {
      dbm->RollBack(g.connectionname);
    } catch (const std::exception& e) {
      g.DoDebug.Msg(std::string("Rollback failed: ") + e.what());
    }
  }
  return ColumnMustBeEmptyText(FName);
}

bool TQvProvider::ChangeDateToText(const std::string& TABLE, const std::string& FName, const std::string& DType,
                                   int FWidth, std::string& error) {
  const std::string& type = DbType();
  const bool postgres = type == "postgre";
  if (!postgres && !IsMySqlFamily(type)) return false;
  const char letter = DType.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(DType[0])));
  if (KindOfLetter(letter) != TValueKind::Text) return false;
  const TColumnFacts facts = ReadColumnFacts(*dbm, TABLE, FName);
  if (!facts.found || KindOfCatalogueType(facts.dataType) != TValueKind::Date) return false;
  const std::string text = DateText(type, facts.dataType, FName);
  const std::string columnType = Trim(ColumnTypeText(type, gf().MsSql_Unicode_Char, DType, FWidth, 0));
  if (postgres)
    return RunTolerated(ModifyColumnSql(type, TABLE, FName + " type " + columnType + " using " + text), error);
  // MySQL changes a column's type without an expression: the dates become
  // their full text first, then the text the load showed, then the width.
  const int full = letter == 'T' ? FWidth : std::max(FWidth, 19);
  const std::string wide = Trim(ColumnTypeText(type, gf().MsSql_Unicode_Char, DType, full, 0));
  return RunTolerated(ModifyColumnSql(type, TABLE, FName + " " + wide), error) &&
         RunTolerated("update " + TABLE + " set " + FName + " = " +
                          DateText(type, "datetime", "cast(" + FName + " as datetime)"),
                      error) &&
         (full == FWidth || RunTolerated(ModifyColumnSql(type, TABLE, FName + " " + columnType), error));
}

std::string TQvProvider::ValuesNotKeptText(const std::string& FName) {
  return "Column " + FName + " holds values that its new type, width or decimals would not keep";
}

std::string TQvProvider::ColumnMustBeEmptyText(const std::string& FName) {
  return "Column[" + FName + "] to be modified must be empty to change datatype or to decrease width or decimal.";
}

void TQvProvider::Deletefields(const std::string& TableName, const std::string& FieldName) {
  ErrorStr.clear();
  std::string error;
  if (RunTolerated(DropColumnSql(DbType(), DdlTableName(TableName), FieldName), error)) return;
  // A table or column that is not there is no failure.
  const std::optional<TSqlName> table = TSqlName::Of(DdlTableName(TableName));
  if (table && TableFound(*table) && FieldFound(FieldName, *table)) ErrorStr = error;
}

}  // namespace qv
