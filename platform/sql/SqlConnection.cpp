#include "platform/sql/SqlConnection.h"

#include "platform/sql/SqlDrivers.h"

namespace qv::sql {

void Connection::ExecuteWithOutputs(const std::string&, Params&) {
  throw SqlError("output parameters are not available on this database client");
}

int64_t Connection::ExecuteText(const std::string&) {
  throw SqlError("raw commands are not available on this database client");
}

std::unique_ptr<Connection> CreateConnection(Engine engine) {
  switch (engine) {
    case Engine::Postgres: return NewPgConnection();
    case Engine::MySql: return NewMyConnection();
    case Engine::Odbc: return NewOdbcConnection();
  }
  throw SqlError("unknown database engine");
}

}  // namespace qv::sql
