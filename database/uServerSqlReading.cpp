/*
 * Starts from the engine's default reading and replaces its settings with the session's own when
 * the backend reports them.
 */
#include "database/uServerSqlReading.h"

#include "database/uDBManager.h"

namespace qv {

TSqlReading ServerSqlReading(const TConnection* connection) {
  if (!connection) return {};
  TSqlReading reading(connection->DbType);
  qv::sql::TextSettings settings;
  // If any check fails, the constructor's defaults stand: "mysql" keeps BackslashEscapes true,
  // "postgre" false.
  if (connection->Backend && connection->dbx() && connection->Backend->ReadTextSettings(settings)) {
    reading.BackslashEscapes = settings.backslashEscapes;
    reading.AnsiQuotes = settings.ansiQuotes;
    reading.MariaDb = settings.mariaDb;
    reading.ServerVersion = settings.version;
  }
  return reading;
}

}  // namespace qv
