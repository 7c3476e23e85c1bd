// TQvProvider: table constraints, NOT NULL rules and column defaults in the
// connection's dialect.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"

namespace qv {

void TQvProvider::AddConstraint(const std::string& TableName, const std::string& Constraints) {
  if (gf().RemoteLogin) return RemoteAddConstraint(TableName, Constraints);
  ErrorStr.clear();
  std::string error;
  if (RunTolerated(AddConstraintSql(DbType(), DdlTableName(TableName), Constraints), error)) return;
  ErrorStr = error;
  gf().DoDebug.Msg("Error in AddConstraint " + error);
}

void TQvProvider::DropConstraint(const std::string& TableName, const std::string& Constraints) {
  if (gf().RemoteLogin) return RemoteDropConstraint(TableName, Constraints);
  ErrorStr.clear();
  RunTolerated(DropConstraintSql(DbType(), DdlTableName(TableName), Constraints), ErrorStr);
}

std::string TQvProvider::GetConstraintName(const std::string& Tablenm) {
  const std::string sql = ConstraintNameSql(DbType(), gf().SQLLower, Quoted(LowerCase(Tablenm)));
  if (sql.empty()) return "";
  std::unique_ptr<TXDS> names = dbm->GetXDS();
  names->SetBuffered(true);
  names->SetSqlText(sql);
  names->open();
  std::string name;
  for (names->first(); !names->eof(); names->next())
    name = names->fieldbyname("constraint_name").AsString();
  return name;
}

void TQvProvider::AlterNOTNULLConstraint(const std::string& sTableName,
                                         const std::string& sColumnName,
                                         const std::string& sDataType, int iWidth, int iDec,
                                         bool bToModify, bool bIsNullable) {
  const std::string sql =
      NotNullSql(DbType(), sTableName, sColumnName,
                 GetJoinStr(sColumnName, sDataType, iWidth, iDec, bToModify), bIsNullable);
  ErrorStr.clear();
  // An engine without a form ("access") changes nothing.
  if (sql.empty()) return;
  if (!RunTolerated(sql, ErrorStr)) gf().DoDebug.Msg("Error in AlterNOTNULLConstraint " + ErrorStr);
}

void TQvProvider::AlterDEFAULTConstraint(const std::string& sTableName,
                                         const std::string& sColumnName,
                                         const std::string& sDataType, int iWidth, int iDec,
                                         bool bToModify, bool bIsNullable,
                                         const std::string& sDefaultValue) {
  std::string definition = GetJoinStr(sColumnName, sDataType, iWidth, iDec, bToModify);
  if (IsMySqlFamily(DbType()) && !bIsNullable) definition += " NOT NULL ";
  const std::string sql =
      DefaultSql(DbType(), sTableName, sColumnName, definition, sDefaultValue);
  ErrorStr.clear();
  if (sql.empty()) return;
  if (DbType() == "ms sql") {
    // A column keeps one named default: the old one goes first, if there is one.
    try {
      ExecSQL("ALTER TABLE " + sTableName + " DROP CONSTRAINT " +
                  MsSqlDefaultName(sTableName, sColumnName),
              "", "", false);
    } catch (const std::exception& e) {
      gf().DoDebug.Msg(std::string("No default constraint dropped: ") + e.what());
    }
  }
  if (!RunTolerated(sql, ErrorStr)) gf().DoDebug.Msg("Error in AlterDEFAULTConstraint " + ErrorStr);
}

}  // namespace qv
