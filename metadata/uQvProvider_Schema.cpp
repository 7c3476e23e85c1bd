// TQvProvider: the schema primitives: existence tests, tables and columns
// created, changed and dropped in the connection's dialect.
#include <cctype>
#include <cstdlib>
#include <optional>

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

int TQvProvider::ColumnDecimals(const TSqlName& table, const std::string& column) {
  const std::string& type = DbType();
  const bool postgres = type == "postgre";
  if (!postgres && !IsMySqlFamily(type)) return -1;
  const std::string name(table.Text());
  const size_t dot = name.find('.');
  const std::string schema = dot == std::string::npos ? "" : name.substr(0, dot);
  const std::string bare = dot == std::string::npos ? name : name.substr(dot + 1);
  std::unique_ptr<TXDS> probe = dbm->GetXDS();
  probe->SetBuffered(true);
  probe->SetSqlText(std::string("select numeric_scale from information_schema.columns where lower(table_schema) = ") +
                    (schema.empty() ? (postgres ? "lower(current_schema())" : "lower(database())") : ":pschema") +
                    " and lower(table_name) = :ptable and lower(column_name) = :pcolumn");
  probe->AssignParams(qv::sql::Params{{"pschema", qv::sql::ParamType::Text, LowerCase(schema)},
                                      {"ptable", qv::sql::ParamType::Text, LowerCase(bare)},
                                      {"pcolumn", qv::sql::ParamType::Text, LowerCase(column)}});
  int decimals = -1;
  dbm->TryUnderSavepoint([&] {
    probe->open();
    if (!probe->isempty() && !probe->Fields(0).IsNull()) decimals = std::atoi(probe->Fields(0).AsString().c_str());
  });
  probe->close();
  return decimals;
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

bool TQvProvider::EditingWouldChangeValues(const std::string& TABLE, const std::string& column,
                                           const std::string& DType, int width, int dec) {
  const std::string& type = DbType();
  const bool postgres = type == "postgre";
  if (!postgres && !IsMySqlFamily(type)) return false;  // the others refuse on their own
  std::string cut;
  const char letter = DType.empty() ? ' ' : static_cast<char>(std::toupper(DType[0]));
  if (letter == 'C') {
    cut = (postgres ? "length(" + column + "::text)"
                    : "char_length(cast(" + column + " as char))") +
          " > " + std::to_string(width);
  } else if (letter == 'N') {
    cut = column + " <> round(" + column + ", " + std::to_string(dec) + ")";
  } else {
    return false;
  }
  std::unique_ptr<TXDS> probe = dbm->GetXDS();
  probe->SetSqlText("select 1 from " + TABLE + " where " + cut);
  bool found = false;
  // A probe that does not fit the old column type leaves the decision to the engine.
  dbm->TryUnderSavepoint([&] {
    probe->open();
    found = !probe->isempty();
  });
  return found;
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
    if (EditingWouldChangeValues(TABLE, FName, DType, FWidth, FDec)) {
      error = "Column " + FName + " holds values that do not fit the new width or decimals";
    } else if (RunTolerated(ModifyColumnSql(DbType(), TABLE, definition), error)) {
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
  return "Column[" + FName +
         "] to be modified must be empty to change datatype or to decrease width or decimal.";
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
