/*
 * Builds connection specs for the test servers and derives variants of them. An ODBC spec carries
 * its whole address in one text, the other engines use separate fields, so the variant functions
 * change both forms and the caller need not know the engine.
 */
#include "platform/sql/SqlTestServers.h"

#include <regex>

#include "testsupport/TestEnv.h"

namespace qv::sql {

std::optional<ConnectionSpec> TestServerSpec(Engine engine) {
  ConnectionSpec spec;
  spec.engine = engine;
  if (engine == Engine::Odbc) {
    std::optional<std::string> text = testing::OdbcConnection();
    // Only an absent text gives nothing; a present but empty one still yields a spec.
    if (!text) return std::nullopt;
    // PostgreSQL's ODBC driver reports booleans as text unless told otherwise.
    spec.odbcConnection = *text + (text->empty() || text->back() == ';' ? "" : ";") + "BoolsAsChar=0;";
    return spec;
  }
  std::optional<testing::ServerAddress> server =
      engine == Engine::Postgres ? testing::PgServer() : testing::MyServer();
  if (!server) return std::nullopt;
  spec.host = server->host;
  spec.port = server->port;
  spec.user = server->user;
  spec.password = server->password;
  spec.database = server->database;
  return spec;
}

ConnectionSpec WithPassword(ConnectionSpec spec, const std::string& password) {
  spec.password = password;
  spec.odbcConnection = std::regex_replace(spec.odbcConnection, std::regex("Pwd=[^;]*", std::regex::icase),
                                           "Pwd=" + password);
  return spec;
}

ConnectionSpec WithPort(ConnectionSpec spec, int port) {
  spec.port = port;
  // Replaces the value up to the next ";": with port 1, "Port=5432;Uid=x" becomes "Port=1;Uid=x".
  // A text without "Port=" stays as it is.
  spec.odbcConnection = std::regex_replace(spec.odbcConnection, std::regex("Port=[^;]*", std::regex::icase),
                                           "Port=" + std::to_string(port));
  return spec;
}

std::string EngineLabel(Engine engine) {
  switch (engine) {
    case Engine::Postgres: return "Postgres";
    case Engine::MySql: return "MariaDB";
    case Engine::Odbc: return "OdbcPostgres";
  }
  return "unknown";
}

}  // namespace qv::sql
